#include "QuarryCore/Error/ErrorEnvelope.h"

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Error/ErrorExplainResult.h"

namespace quarry {

ErrorEnvelope ErrorEnvelope::fromCatalog(const std::string& code,
                                         const std::optional<std::string>& message) {
    if (auto row = ContractRegistry::error(code)) {
        return ErrorEnvelope{row->code,          message.value_or(row->messageTemplate),
                             row->agentAction,   row->fixCommand,
                             row->requiresManual, row->retryable,
                             row->helpRef,       std::nullopt};
    }
    return ErrorEnvelope{code,  message.value_or(code), std::nullopt, std::nullopt,
                         false, false,                  std::nullopt, std::nullopt};
}

ErrorExplainResult ErrorExplainResult::make(const ErrorSpec& spec) {
    return ErrorExplainResult{spec.code,           spec.messageTemplate,
                              spec.agentAction,    spec.fixCommand,
                              spec.requiresManual, spec.retryable,
                              spec.helpRef,        std::string(ContractRegistry::contractVersion)};
}

} // namespace quarry
