// A monitor run's writes: its catches, the monitor's own fields and the run record in one
// rewrite, so that the file never holds a mark past posts it does not hold.

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::assignIfChanged;
using leadstore::storedForm;

LeadStoreMutationResult<std::vector<CaughtPostUpsertResult>>
LeadStore::recordRun(const std::string& monitorId, const std::vector<CaughtPostUpsert>& items,
                     Timestamp caughtAt, MonitorRun& run, const RunRecordFinish& finish) {
    using Result = LeadStoreMutationResult<std::vector<CaughtPostUpsertResult>>;
    auto refused = [&](const LeadStoreWriteResult& failure) {
        Result out{{}, failure};
        for (const auto& item : items)
            out.value.push_back(CaughtPostUpsertResult{
                firstCatch(monitorId, item, item.caughtAt.value_or(caughtAt)), false, false,
                failure.errorMessage, failure.errorCode});
        return out;
    };
    return withWriteFileLock(refused, [&]() -> Result {
        refreshLocked();
        Result out;
        bool changed = false;
        for (const auto& item : items) {
            CaughtPostChange c =
                applyCaughtPostLocked(monitorId, item, item.caughtAt.value_or(caughtAt));
            changed = changed || c.changed;
            out.value.push_back(
                CaughtPostUpsertResult{std::move(c.record), c.created, true, {}, {}});
        }
        MonitorRun completed = run;
        std::optional<Monitor> monitor;
        if (auto it = payload_.monitors.find(monitorId); it != payload_.monitors.end())
            monitor = it->second;
        if (finish(out.value, monitor ? &*monitor : nullptr, completed) && monitor &&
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
            LeadStoreWriteResult written = persistLocked();
            if (!written.persisted) {
                // The next operation re-reads the file, which holds none of this change.
                for (auto& r : out.value) {
                    r.persisted = false;
                    r.errorMessage = written.errorMessage;
                    r.errorCode = written.errorCode;
                }
                out.failure = written;
                return out;
            }
        }
        run = std::move(completed);
        return out;
    });
}

} // namespace quarry
