/*
 * Checks what a caller wants a monitor to look for, and turns a loose request into operators or a
 * whole create request. Both generating methods validate the request first, so a blocking finding
 * ends the call before the composer or drafter is asked, and then validate what comes back as a
 * create request. The findings travel in the result beside any error.
 */
#include <utility>

#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryCore/Workflow/AgentValidationIntegration.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/MonitorMutationRules.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"

namespace quarry {

MonitorValidateResult
MonitorService::monitorValidateCreate(const MonitorCreateRequest& request) const {
    // The template lookup is done here and handed to the check as a yes or no, just as
    // monitorDraft does for a drafted request.
    return AgentWorkflowSurface::validateCreateRequest(
        request, MonitorMutationRules::templateExists(request.templateId));
}

MonitorValidateResult
MonitorService::monitorValidateDraft(const MonitorDraftRequest& request) const {
    return AgentWorkflowSurface::validateDraftRequest(request);
}

MonitorOperatorSuggestResult
MonitorService::monitorOperatorsSuggest(const MonitorOperatorSuggestRequest& request) const {
    // The request is checked as a balanced draft with the same find text and filters, so it meets
    // the same draft check as monitorDraft.
    const MonitorDraftRequest draft{request.find, MonitorDraftBreadth::balanced, request.filters,
                                    std::nullopt, std::nullopt};
    MonitorValidateResult draftValidation = AgentWorkflowSurface::validateDraftRequest(draft);
    if (auto blocking = AgentValidationIntegration::blockingError(draftValidation))
        return {false, std::nullopt, std::nullopt, std::move(blocking), std::move(draftValidation)};
    if (auto refused = GrokModelId::refusal(request.model))
        return {false, std::nullopt, std::nullopt, std::move(refused), std::move(draftValidation)};

    MonitorOperatorSuggestResult result = parts_->operatorComposer.suggest(request);
    if (result.success && result.operators) {
        // The operators are checked as part of a create request, so they are wrapped in one with a
        // placeholder name and a manual schedule. It serves this check alone and is not stored.
        MonitorCreateRequest synthetic{};
        synthetic.name = "Operator Suggest";
        synthetic.find = request.find;
        synthetic.filters = request.filters;
        synthetic.operators = result.operators;
        synthetic.schedule = MonitorSchedule{MonitorScheduleKind::manual,
                                             currentTimeZoneIdentifier(environment()),
                                             std::nullopt,
                                             std::nullopt,
                                             true,
                                             std::nullopt,
                                             std::nullopt};
        synthetic.notify = true;
        // No template id is set above, hence the fixed true. A blocking finding is only reported
        // here: success and the operators stay as the composer gave them, whereas monitorDraft
        // turns such a finding into a failure.
        result.validation = AgentWorkflowSurface::validateCreateRequest(synthetic, true);
    }
    return result;
}

MonitorDraftResult MonitorService::monitorDraft(const MonitorDraftRequest& request) const {
    MonitorValidateResult draftValidation = AgentWorkflowSurface::validateDraftRequest(request);
    if (auto blocking = AgentValidationIntegration::blockingError(draftValidation)) {
        return MonitorDraftResult::make(false, std::nullopt, std::nullopt,
                                        MonitorDraftSource::deterministic, std::nullopt,
                                        std::move(blocking), std::move(draftValidation));
    }
    MonitorDraftResult result = parts_->monitorDrafter(request);
    if (result.success && result.createRequest) {
        MonitorValidateResult validation = AgentWorkflowSurface::validateCreateRequest(
            *result.createRequest,
            MonitorMutationRules::templateExists(result.createRequest->templateId));
        // A draft with a blocking finding is no success, but its createRequest stays in the result
        // so that the caller can still see what was drafted.
        if (auto blocking = AgentValidationIntegration::blockingError(validation)) {
            result.success = false;
            result.error = std::move(blocking);
        }
        result.validation = std::move(validation);
    }
    return result;
}

} // namespace quarry
