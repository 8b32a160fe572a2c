// A monitor run's writes: its catches, the monitor's own fields and the run record in one
// rewrite, so that the file never holds a mark past posts it does not hold.

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::assignIfChanged;
using leadstore::storedForm;

Result<std::vector<CaughtPostUpsertResult>>
LeadStore::recordRun(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
                     Timestamp caughtAt, MonitorRun& run, const RunRecordFinish& finish) {
    using Outcome = Result<std::vector<CaughtPostUpsertResult>>;
    // On a failure nothing of the run is stored, so there are no catches to give back.
    auto refused = [](const ErrorEnvelope& failure) -> Outcome { return failure; };
    return withWriteFileLock(refused, [&]() -> Outcome {
        // A store holding no copy yet reads and writes only the rows the run touches.
        if (!firstLoadDone_)
            if (auto done = recordRunInPlaceLocked(monitorId, items, caughtAt, run, finish))
                return std::move(*done);
        refreshLocked();
        return recordRunLocked(monitorId, items, caughtAt, run, finish);
    });
}

std::optional<Result<std::vector<CaughtPostUpsertResult>>>
LeadStore::recordRunInPlaceLocked(const std::string& monitorId,
                                  const std::vector<CaughtPostUpsert>& items, Timestamp caughtAt,
                                  MonitorRun& run, const RunRecordFinish& finish) {
    // The run's posts, its monitor and record, and the overlays of the accounts a catch may
    // add a prior handle to: read at one revision, under the write lock.
    LeadStoreChanges wanted = leadstore::catchRows(items);
    wanted.monitors.insert(monitorId);
    wanted.runs.insert(run.id);
    if (!adoptRowCopyLocked(wanted, [&](const LeadStorePayload& rows) {
            return leadstore::catchOverlays(items, rows);
        }))
        return std::nullopt;
    auto outcome = recordRunLocked(monitorId, items, caughtAt, run, finish);
    dropRowCopyLocked();
    return outcome;
}

Result<std::vector<CaughtPostUpsertResult>>
LeadStore::recordRunLocked(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
                           Timestamp caughtAt, MonitorRun& run, const RunRecordFinish& finish) {
    {
        std::vector<CaughtPostUpsertResult> catches;
        bool changed = false;
        for (const auto& item : items) {
            CaughtPostChange c =
                applyCaughtPostLocked(monitorId, item, item.caughtAt.value_or(caughtAt));
            changed = changed || c.changed;
            catches.push_back(
                CaughtPostUpsertResult{std::move(c.record), c.created, Result<void>::success()});
        }
        MonitorRun completed = run;
        std::optional<Monitor> monitor;
        if (auto it = payload_.monitors.find(monitorId); it != payload_.monitors.end())
            monitor = it->second;
        if (finish(catches, monitor ? &*monitor : nullptr, completed) && monitor &&
            assignIfChanged(payload_.monitors, monitorId, storedForm(*monitor))) {
            changed = true;
            touched_.monitors.insert(monitorId);
        }
        if (assignIfChanged(payload_.runs, completed.id, storedForm(completed))) {
            changed = true;
            touched_.runs.insert(completed.id);
        }
        if (changed) {
            // What is derived from the payload is rebuilt after this change.
            mutablePayloadLocked();
            // The next operation re-reads the file, which holds none of this change.
            QY_TRY(persistLocked());
        }
        run = std::move(completed);
        return catches;
    }
}

} // namespace quarry
