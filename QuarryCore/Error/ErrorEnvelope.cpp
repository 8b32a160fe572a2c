/*
 * Turns an error code into the envelope that results carry, taking the advice from the catalogue
 * when the code has a row there and otherwise leaving it empty.
 */
#include "QuarryCore/Error/ErrorEnvelope.h"

#include "QuarryCore/Error/ErrorCatalog.h"

namespace quarry {

ErrorEnvelope ErrorEnvelope::fromCatalog(const std::string& code,
                                         const std::optional<std::string>& message) {
    // The caller's message replaces only the catalogue text; advice and flags still come from the
    // row. An empty string counts as given, so it is kept.
    if (auto row = ErrorCatalog::find(code)) {
        return ErrorEnvelope{row->code,           message.value_or(row->messageTemplate),
                             row->agentAction,    row->fixCommand,
                             row->requiresManual, row->retryable,
                             row->helpRef,        std::nullopt};
    }
    return ErrorEnvelope{code,  message.value_or(code), std::nullopt, std::nullopt, false,
                         false, std::nullopt,           std::nullopt};
}

} // namespace quarry
