#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDraft.h"
#include "QuarryCore/Monitor/MonitorDraftSource.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"

namespace quarry {

// The answer of the draft operation.
struct MonitorDraftResult {
    bool success;
    std::optional<MonitorDraft> draft;
    // Ready for the create operation.
    std::optional<MonitorCreateRequest> createRequest;
    MonitorDraftSource source;
    std::optional<std::string> rawAnswer;
    std::optional<ErrorEnvelope> error;
    std::optional<MonitorValidateResult> validation;

    // Keeps a given create request unchanged; without one, derives it from the draft (no id).
    // Decoding derives nothing.
    static MonitorDraftResult make(bool success, std::optional<MonitorDraft> draft,
                                   std::optional<MonitorCreateRequest> createRequest,
                                   MonitorDraftSource source,
                                   std::optional<std::string> rawAnswer = std::nullopt,
                                   std::optional<ErrorEnvelope> error = std::nullopt,
                                   std::optional<MonitorValidateResult> validation = std::nullopt);

    bool operator==(const MonitorDraftResult&) const = default;
};
QY_RECORD(MonitorDraftResult, success, draft, createRequest, source, rawAnswer, error, validation)

} // namespace quarry
