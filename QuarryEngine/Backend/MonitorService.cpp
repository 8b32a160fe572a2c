/*
 * Creates, updates and deletes monitors, one at a time or, for creates, as a batch. A create or
 * update first looks for a stored record of its client mutation id and may replay the earlier
 * outcome; otherwise it validates, saves the monitor and only then records the mutation id. Most
 * refusals come back as a normal result with `persisted` false, an error and the monitor
 * concerned, while an update of an unknown monitor is a not-found error. The batch passes each
 * valid item through the single create, so both follow the same rules.
 */
#include <utility>

#include "QuarryCore/Error/NotFound.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorCreateManyItemResult.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Workflow/AgentValidationIntegration.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "QuarryEngine/Backend/MonitorMutationRules.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Store/ImportedRecordRules.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

using namespace MonitorMutationRules;

// The monitor a refused create reports when none is stored under its id; never saved.
Monitor placeholder(const MonitorCreateRequest& request, const std::string& id, Timestamp clock) {
    // The members are set by position, so this list must follow the order of Monitor's fields. The
    // live flag, equal times and revision 1 match what a first save would hold.
    return Monitor{id,
                   request.name,
                   request.find,
                   request.filters,
                   request.operators,
                   request.schedule,
                   request.notify,
                   request.emailDelivery,
                   true,
                   clock,
                   clock,
                   1,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt,
                   std::nullopt};
}

// Also echoes the request and its template id, which updateResult leaves empty.
MonitorMutationResult createResult(Monitor monitor, bool persisted,
                                   std::optional<ErrorEnvelope> error,
                                   const MonitorCreateRequest& request, bool created,
                                   std::optional<std::string> clientMutationId, bool replay) {
    return MonitorMutationResult{std::move(monitor),          persisted, std::move(error),
                                 request.templateId,          request,   created,
                                 std::move(clientMutationId), replay};
}

// The two empty values and the false stand where createResult puts the template id, the request
// and the created flag; an update never reports a creation.
MonitorMutationResult updateResult(Monitor monitor, bool persisted,
                                   std::optional<ErrorEnvelope> error,
                                   std::optional<std::string> clientMutationId, bool replay) {
    return MonitorMutationResult{
        std::move(monitor),          persisted, std::move(error), std::nullopt, std::nullopt, false,
        std::move(clientMutationId), replay};
}

} // namespace

MonitorMutationResult MonitorService::monitorCreate(const MonitorCreateRequest& request,
                                                    Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    // A create under an id already stored is no error: it saves over that monitor, keeping some of
    // its state and raising its revision.
    const std::string id = monitorId(request);
    const std::optional<Monitor> existing = store.monitor(id);
    const bool created = !existing.has_value();

    const std::optional<std::string> mutationId = normalizedMutationId(request.clientMutationId);
    if (mutationId) {
        // Looked up before validation and before any write, so a repeated request does not raise
        // the revision a second time.
        if (auto record = store.clientMutationRecord(*mutationId)) {
            if (record->requestFingerprint == createRequestFingerprint(request)) {
                // If the recorded monitor has since been deleted, there is nothing to replay and
                // the request goes on as a fresh create. On a replay `created` reflects the store
                // as it is now, so a plain repeat reports false although the first call reported
                // true.
                if (auto recorded = store.monitor(record->monitorId))
                    return createResult(*recorded, true, std::nullopt, request, created, mutationId,
                                        true);
            } else {
                auto conflict =
                    ErrorEnvelope::plain("MONITOR_MUTATION_CONFLICT",
                                         "clientMutationId " + *mutationId +
                                             " was already used with a different payload.",
                                         false);
                // The parameter `now` hides the member function of that name, hence `this->now()`.
                // The placeholder takes this clock reading, while a saved monitor takes the `now`
                // passed in.
                return createResult(existing ? *existing : placeholder(request, id, this->now()),
                                    false, std::move(conflict), request, false,
                                    request.clientMutationId, false);
            }
        }
    }

    const MonitorValidateResult validation =
        AgentWorkflowSurface::validateCreateRequest(request, templateExists(request.templateId));
    if (auto blocking = AgentValidationIntegration::blockingError(validation)) {
        return createResult(existing ? *existing : placeholder(request, id, this->now()), false,
                            std::move(blocking), request, false, request.clientMutationId, false);
    }
    // Only a new monitor is held to the id rules and the limit. Saving over a stored one adds no
    // row, so it still works when the store is full. The count is compared with >= because the new
    // monitor would come on top of it.
    if (created) {
        std::optional<ErrorEnvelope> refused;
        if (auto bad = ImportedRecordRules::idRefusal(id)) {
            // Quoted as JSON text, so that a line break or escape in it shows as such.
            std::string shown = CoreJSON::encode(id);
            // Drops the backslash from each escaped slash, so an id shown as "a\/b" reads "a/b".
            // After the erase `at` points at the slash itself, and the search goes on from there.
            for (auto at = shown.find("\\/"); at != std::string::npos; at = shown.find("\\/", at))
                shown.erase(at, 1);
            refused = ErrorEnvelope::fromCatalog(
                "MONITOR_ID_INVALID", "Monitor id " + shown + " " + *bad + "; nothing created.");
        } else if (store.monitors().size() >= ImportedRecordRules::monitorLimit)
            refused = ErrorEnvelope::fromCatalog(
                "MONITOR_LIMIT_REACHED",
                "The store holds " + std::to_string(ImportedRecordRules::monitorLimit) +
                    " monitors, the most it may; nothing created. Delete monitors no longer "
                    "needed first.");
        if (refused)
            return createResult(placeholder(request, id, this->now()), false, std::move(refused),
                                request, false, request.clientMutationId, false);
    }

    // The name, find text, filters, operators, schedule and notify flag come from the request
    // alone, so operators left out of a repeated create are removed. Email delivery and breadth
    // fall back to the stored values when not given, and the live flag and creation time are kept.
    // A stored revision 4 becomes 5, and a new monitor starts at 1.
    Monitor monitor{id,
                    request.name,
                    request.find,
                    request.filters,
                    request.operators,
                    request.schedule,
                    request.notify,
                    request.emailDelivery ? request.emailDelivery
                                          : (existing ? existing->emailDelivery : std::nullopt),
                    existing ? existing->live : true,
                    existing ? existing->createdAt : now,
                    now,
                    existing ? existing->revision + 1 : 1,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt,
                    request.breadth ? request.breadth
                                    : (existing ? existing->breadth : std::nullopt)};
    // Saved before the mutation record, so a failed save leaves no record behind that would make a
    // retry look like a replay.
    const Result<void> write = store.saveMonitor(monitor);
    if (write.ok() && mutationId) {
        // A failed record write leaves the monitor saved; a repeat then acts as a first request.
        (void)store.saveClientMutation(
            *mutationId, MonitorClientMutationRecord{id, createRequestFingerprint(request), now});
    }
    // Nothing saved is nothing created, whatever the store held before.
    return createResult(std::move(monitor), write.ok(), write.failure(), request,
                        created && write.ok(), request.clientMutationId, false);
}

Result<MonitorMutationResult> MonitorService::monitorUpdate(const MonitorUpdateRequest& request,
                                                            Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    // This first look serves the existence check, the replay check and the fallback in error
    // results. The patch does not start from it.
    std::optional<Monitor> stored = store.monitor(request.id);
    if (!stored) return NotFound::monitor(request.id);

    const std::optional<std::string> mutationId = normalizedMutationId(request.clientMutationId);
    if (mutationId) {
        // One mutation id names one change of a monitor: a repeat replays whatever its payload.
        auto record = store.clientMutationRecord(*mutationId);
        if (record && record->monitorId == stored->id) {
            // Replays the monitor as it stands now, including changes made after the recorded
            // update. If it has vanished meanwhile, the update goes on and ends at the deletion
            // check below.
            if (auto current = store.monitor(stored->id))
                return updateResult(*current, true, std::nullopt, mutationId, true);
        }
    }

    // Checked only when the request carries a name, and before the store's update is entered. The
    // single finding is wrapped in a validation result so that blockingError can turn it into the
    // same kind of error as the other checks.
    if (request.name) {
        if (auto finding = AgentWorkflowSurface::nameTextFinding(*request.name)) {
            const MonitorValidateResult refused{false, 1, {std::move(*finding)}, ""};
            return updateResult(std::move(*stored), false,
                                AgentValidationIntegration::blockingError(refused),
                                request.clientMutationId, false);
        }
    }

    // The check, the patch and the write run on the copy re-read under the store's write lock,
    // so that a run in another process that moved the harvest state meanwhile keeps it.
    std::optional<Monitor> attempted;
    // The callback can only return true or false, so it hands its outcome out through these two.
    // An empty `attempted` means it never ran, and a set `refusal` means it declined to save.
    std::optional<ErrorEnvelope> refusal;
    auto written = store.updateMonitor(request.id, [&](Monitor& patched) {
        // Compared with the re-read copy, so a change made after the look-up above is noticed:
        // with 3 expected and 4 stored, the update is refused before any field is patched.
        if (request.expectedRevision && *request.expectedRevision != patched.revision) {
            refusal = ErrorEnvelope::fromCatalog(
                "MONITOR_VERSION_CONFLICT", "Monitor " + patched.id + " revision is " +
                                                std::to_string(patched.revision) + "; expected " +
                                                std::to_string(*request.expectedRevision) + ".");
            attempted = patched;
            return false;
        }
        if (request.name) patched.name = *request.name;
        if (request.find) patched.find = *request.find;
        if (request.filters) patched.filters = *request.filters;
        if (request.live) patched.live = *request.live;
        if (request.schedule) patched.schedule = *request.schedule;
        if (request.notify) patched.notify = *request.notify;
        if (request.emailDelivery) patched.emailDelivery = request.emailDelivery;
        if (request.breadth) patched.breadth = request.breadth;
        // A missing `operators` means leave them alone, so removing them needs its own flag, which
        // wins when both are given.
        if (request.clearOperators)
            patched.operators.reset();
        else if (request.operators)
            patched.operators = request.operators;

        // The patched monitor is checked as a whole, so a change can be refused because of how it
        // combines with fields the request did not touch.
        const MonitorValidateResult validation = AgentWorkflowSurface::validateMonitor(patched);
        refusal = AgentValidationIntegration::blockingError(validation);
        // Copied before the refusal returns, so a refused update shows the patched fields with the
        // old revision and update time.
        attempted = patched;
        if (refusal) return false;
        patched.updatedAt = now;
        patched.revision += 1;
        // Copied again, so that if the save fails the result shows what was to be stored, new
        // revision included.
        attempted = patched;
        return true;
    });
    // Deleted between the look-up and the write.
    if (!attempted && written.ok()) return NotFound::monitor(request.id);
    // Both refusals in the callback come with `attempted` set, which the dereference relies on.
    // This test must precede the use of the written value, because nothing was saved.
    if (refusal)
        return updateResult(std::move(*attempted), false, std::move(refusal),
                            request.clientMutationId, false);
    // When the store fails before the callback runs there is no attempted copy, and the monitor
    // from the first look-up is reported instead.
    if (!written.ok())
        return updateResult(attempted ? std::move(*attempted) : std::move(*stored), false,
                            written.error(), request.clientMutationId, false);
    Monitor saved = std::move(*written.value());
    if (mutationId) {
        // As for a create: a failed record write leaves the change saved, and a repeat of the
        // request then acts as a first one.
        (void)store.saveClientMutation(
            *mutationId,
            MonitorClientMutationRecord{saved.id, updateRequestFingerprint(request), now});
    }
    return updateResult(std::move(saved), true, std::nullopt, request.clientMutationId, false);
}

// Has three outcomes: a storage error, a successful call that found nothing (`deleted` false and
// no error), and a deletion that returns the removed monitor.
MonitorDeleteResult MonitorService::monitorDelete(const std::string& id) const {
    auto removed = parts_->leadStore->deleteMonitor(id);
    if (!removed.ok()) return MonitorDeleteResult{false, std::nullopt, removed.error()};
    // Read before the next line moves the value out.
    const bool deleted = removed.value().has_value();
    return MonitorDeleteResult{deleted, std::move(removed).value(), std::nullopt};
}

// Items are handled in request order and saved one by one, and a refused item does not stop those
// after it. Two differing items with the same new id both succeed: the first creates revision 1
// and the second saves over it as revision 2.
MonitorCreateManyResult MonitorService::monitorCreateMany(const MonitorCreateManyRequest& request,
                                                          Timestamp now) const {
    std::vector<MonitorCreateManyItemResult> items;
    items.reserve(request.monitors.size());
    for (std::size_t index = 0; index < request.monitors.size(); ++index) {
        const MonitorCreateRequest& item = request.monitors[index];
        // monitorCreate validates again, but its result does not carry the validation, which each
        // item here reports whether it passes or not.
        MonitorValidateResult validation =
            AgentWorkflowSurface::validateCreateRequest(item, templateExists(item.templateId));
        if (auto blocking = AgentValidationIntegration::blockingError(validation)) {
            items.push_back({static_cast<std::int64_t>(index), false, std::nullopt,
                             std::move(validation), std::move(blocking)});
            continue;
        }
        if (request.dryRun) {
            // A preview reads and writes nothing, so it never reports a replay or a conflict.
            const std::string id = item.id ? *item.id : "monitor-" + slug(item.name);
            // Says created without looking at the store, so an id that already exists is not
            // noticed in a preview. `persisted` stays false, since nothing is saved.
            MonitorMutationResult preview{placeholder(item, id, this->now()),
                                          false,
                                          std::nullopt,
                                          std::nullopt,
                                          item,
                                          true,
                                          std::nullopt,
                                          false};
            items.push_back({static_cast<std::int64_t>(index), true, std::move(preview),
                             std::move(validation), std::nullopt});
            continue;
        }
        MonitorMutationResult result = monitorCreate(item, now);
        // monitorCreate reports a refusal or failed save inside its result, so an item counts as
        // done only when it was persisted without an error. A replay counts as done too.
        const bool ok = result.persisted && !result.error;
        // Copied out before the result is moved into the item, so the error appears both on the
        // item and inside its result.
        std::optional<ErrorEnvelope> error = result.error;
        items.push_back({static_cast<std::int64_t>(index), ok, std::move(result),
                         std::move(validation), std::move(error)});
    }
    // Each request item has added exactly one entry by now, so entry positions match request
    // positions.
    return MonitorCreateManyResult::make(request.dryRun, std::move(items));
}

} // namespace quarry
