/*
 * Assembles the draft operation's answer, filling in a create request from the draft when the
 * caller passed none.
 */
#include "QuarryCore/Monitor/MonitorDraftResult.h"

#include <utility>

namespace quarry {

MonitorDraftResult MonitorDraftResult::make(bool success, std::optional<MonitorDraft> draft,
                                            std::optional<MonitorCreateRequest> createRequest,
                                            MonitorDraftSource source,
                                            std::optional<std::string> rawAnswer,
                                            std::optional<ErrorEnvelope> error,
                                            std::optional<MonitorValidateResult> validation) {
    // Must run before the moves below, because it reads the draft. With neither a request nor a
    // draft the field stays absent. `success` plays no part here.
    if (!createRequest && draft) createRequest = draft->createRequest();
    return MonitorDraftResult{success,
                              std::move(draft),
                              std::move(createRequest),
                              source,
                              std::move(rawAnswer),
                              std::move(error),
                              std::move(validation)};
}

} // namespace quarry
