// Monitors, runs and client mutation records of the lead store.

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::assignIfChanged;
using leadstore::normalizedTextLess;
using leadstore::storedForm;
using leadstore::valueAt;

std::vector<Monitor> LeadStore::monitors() {
    std::lock_guard guard(lock_);
    refreshLocked();
    std::vector<Monitor> out;
    out.reserve(payload_.monitors.size());
    for (const auto& [key, monitor] : payload_.monitors) out.push_back(monitor);
    std::stable_sort(out.begin(), out.end(), [](const Monitor& a, const Monitor& b) {
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return normalizedTextLess(a.id, b.id);
    });
    return out;
}

std::optional<Monitor> LeadStore::monitor(const std::string& id) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return valueAt(payload_.monitors, id);
}

std::map<std::string, std::string> LeadStore::monitorNames() {
    std::lock_guard guard(lock_);
    refreshLocked();
    std::map<std::string, std::string> out;
    // A hand-edited file may hold one id under two keys; the later key's name wins.
    for (const auto& [key, monitor] : payload_.monitors) out[monitor.id] = monitor.name;
    return out;
}

std::vector<MonitorRun> LeadStore::runs(const std::optional<std::string>& monitorId) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return runsLocked(monitorId);
}

std::vector<MonitorRun> LeadStore::runsLocked(const std::optional<std::string>& monitorId) const {
    std::vector<MonitorRun> out;
    for (const auto& [key, run] : payload_.runs)
        if (!monitorId || run.monitorId == *monitorId) out.push_back(run);
    std::stable_sort(out.begin(), out.end(), [](const MonitorRun& a, const MonitorRun& b) {
        if (a.startedAt != b.startedAt) return a.startedAt > b.startedAt;
        return normalizedTextLess(a.id, b.id);
    });
    return out;
}

LeadStore::MonitorOverview LeadStore::monitorOverview(const std::string& id) {
    std::lock_guard guard(lock_);
    refreshLocked();
    MonitorOverview out;
    out.monitor = valueAt(payload_.monitors, id);
    if (!out.monitor) return out;
    out.runs = runsLocked(out.monitor->id);
    out.caughtCount = caughtPostCountLocked(out.monitor->id, MonitorFeedMatch::all, false, false);
    out.unseenCount = caughtPostCountLocked(out.monitor->id, MonitorFeedMatch::strong, false, true);
    return out;
}

std::optional<MonitorRun> LeadStore::run(const std::string& id) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return valueAt(payload_.runs, id);
}

std::optional<MonitorClientMutationRecord> LeadStore::clientMutationRecord(const std::string& id) {
    std::lock_guard guard(lock_);
    refreshLocked();
    return valueAt(payload_.clientMutations, id);
}

Result<void> LeadStore::saveMonitor(const Monitor& monitor) {
    return saveEntry([&](LeadStorePayload& p) {
        if (!assignIfChanged(p.monitors, monitor.id, storedForm(monitor))) return false;
        touched_.monitors.insert(monitor.id);
        return true;
    });
}

Result<void> LeadStore::saveRun(const MonitorRun& run) {
    return saveEntry([&](LeadStorePayload& p) {
        if (!assignIfChanged(p.runs, run.id, storedForm(run))) return false;
        touched_.runs.insert(run.id);
        return true;
    });
}

Result<void> LeadStore::saveClientMutation(const std::string& id,
                                           const MonitorClientMutationRecord& record) {
    return saveEntry([&](LeadStorePayload& p) {
        if (!assignIfChanged(p.clientMutations, id, storedForm(record))) return false;
        touched_.clientMutations.insert(id);
        return true;
    });
}

Result<std::optional<Monitor>> LeadStore::deleteMonitor(const std::string& id) {
    using Outcome = Result<std::optional<Monitor>>;
    return mutation<Outcome>([&]() -> Outcome {
        auto it = payload_.monitors.find(id);
        if (it == payload_.monitors.end()) return std::optional<Monitor>();
        LeadStorePayload& p = mutablePayloadLocked();
        Monitor removed = std::move(it->second);
        p.monitors.erase(it);
        touched_.monitors.insert(id);
        for (auto& [key, post] : p.caughtPosts)
            if (std::erase(post.monitorIds, id) > 0) touched_.caughtPosts.insert(key);
        QY_TRY(persistLocked());
        return std::optional<Monitor>(std::move(removed));
    });
}

Result<std::optional<Monitor>>
LeadStore::updateMonitor(const std::string& id, const std::function<bool(Monitor&)>& change) {
    using Outcome = Result<std::optional<Monitor>>;
    return mutation<Outcome>([&]() -> Outcome {
        auto it = payload_.monitors.find(id);
        if (it == payload_.monitors.end()) return std::optional<Monitor>();
        Monitor updated = it->second;
        if (!change(updated)) return std::optional<Monitor>(std::move(updated));
        updated = storedForm(updated);
        LeadStorePayload& p = mutablePayloadLocked();
        p.monitors[id] = updated;
        touched_.monitors.insert(id);
        QY_TRY(persistLocked());
        return std::optional<Monitor>(std::move(updated));
    });
}

} // namespace quarry
