// Monitors, runs and client mutation records of the lead store.

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::assignIfChanged;
using leadstore::normalizedTextLess;
using leadstore::storedForm;
using leadstore::valueAt;

// Reads the settings records straight from the database for a store that has not loaded its copy.
// An empty result means "not answered here", whether a copy is already held, the database did not
// open or the read failed; callers then run refreshLocked and use payload_. The caller holds
// lock_.
std::optional<LeadStorePayload> LeadStore::settingsInPlaceLocked() {
    if (firstLoadDone_) return std::nullopt;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    auto read = opened.database->settingsRecords();
    if (!read.ok()) return std::nullopt;
    return std::move(read).value();
}

std::vector<Monitor> LeadStore::monitors() {
    std::lock_guard guard(lock_);
    // A store holding no copy yet reads the monitors alone.
    const auto settings = settingsInPlaceLocked();
    if (!settings) refreshLocked();
    // Refers to whichever source answered, so settings has to stay alive as long as p is used.
    const LeadStorePayload& p = settings ? *settings : payload_;
    std::vector<Monitor> out;
    out.reserve(p.monitors.size());
    for (const auto& [key, monitor] : p.monitors) out.push_back(monitor);
    // Oldest monitor first, with equal creation times ordered by id. The stable sort leaves
    // entries that tie on both in the map's key order.
    std::stable_sort(out.begin(), out.end(), [](const Monitor& a, const Monitor& b) {
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return normalizedTextLess(a.id, b.id);
    });
    return out;
}

std::optional<Monitor> LeadStore::monitor(const std::string& id) {
    std::lock_guard guard(lock_);
    // Once the settings were read their answer is final: an id they lack is reported as absent
    // without loading the store.
    if (auto settings = settingsInPlaceLocked()) return valueAt(settings->monitors, id);
    refreshLocked();
    return valueAt(payload_.monitors, id);
}

// Names are keyed by the id inside each monitor, not by the map key it is stored under.
std::map<std::string, std::string> LeadStore::monitorNames() {
    std::lock_guard guard(lock_);
    const auto settings = settingsInPlaceLocked();
    if (!settings) refreshLocked();
    std::map<std::string, std::string> out;
    // A hand-edited file may hold one id under two keys; the later key's name wins.
    for (const auto& [key, monitor] : (settings ? *settings : payload_).monitors)
        out[monitor.id] = monitor.name;
    return out;
}

std::vector<MonitorRun> LeadStore::runs(const std::optional<std::string>& monitorId) {
    std::lock_guard guard(lock_);
    if (auto settings = settingsInPlaceLocked()) return leadstore::runsOf(*settings, monitorId);
    refreshLocked();
    return runsLocked(monitorId);
}

// Reads payload_ as it stands, so the caller must hold lock_ and have refreshed first.
std::vector<MonitorRun> LeadStore::runsLocked(const std::optional<std::string>& monitorId) const {
    return leadstore::runsOf(payload_, monitorId);
}

// Works on a payload passed in, so settings read in place and the loaded copy are filtered and
// sorted alike. Without a monitorId the runs of all monitors are returned.
std::vector<MonitorRun> leadstore::runsOf(const LeadStorePayload& payload,
                                          const std::optional<std::string>& monitorId) {
    std::vector<MonitorRun> out;
    for (const auto& [key, run] : payload.runs)
        if (!monitorId || run.monitorId == *monitorId) out.push_back(run);
    std::stable_sort(out.begin(), out.end(), [](const MonitorRun& a, const MonitorRun& b) {
        // Latest start first: a run started at 12:00 comes before one started at 10:00. This is
        // the reverse of the order used for monitors.
        if (a.startedAt != b.startedAt) return a.startedAt > b.startedAt;
        return normalizedTextLess(a.id, b.id);
    });
    return out;
}

// Two kinds of emptiness matter here. An absent result tells monitorOverview to load the store and
// answer from there, while a present overview without a monitor is a finished answer: there is no
// monitor with this id.
std::optional<LeadStore::MonitorOverview>
LeadStore::monitorOverviewInPlaceLocked(const std::string& id) {
    if (firstLoadDone_) return std::nullopt;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    // Begun before the settings and kept until both counts are done, so the whole overview is read
    // under one Reading. Being declared after opened, it is destroyed before the database it
    // refers to.
    LeadStoreDatabase::Reading reading(database);
    if (!reading.begun()) return std::nullopt;
    auto settings = database.settingsRecords();
    if (!settings.ok()) return std::nullopt;
    MonitorOverview out;
    out.monitor = valueAt(settings.value().monitors, id);
    if (!out.monitor) return out;
    out.runs = leadstore::runsOf(settings.value(), out.monitor->id);
    // The two counts filter differently: caught posts are counted with MonitorFeedMatch::all,
    // unseen ones with strong. Their difference is therefore not the number of seen posts. The
    // same arguments appear in monitorOverview and must be changed in both places, or the answer
    // would depend on whether a copy is loaded.
    auto caught = database.postCount({out.monitor->id, MonitorFeedMatch::all, false, false});
    auto unseen = database.postCount({out.monitor->id, MonitorFeedMatch::strong, false, true});
    // If either count fails the whole overview is given up, so a half-filled one is not returned.
    if (!caught.ok() || !unseen.ok()) return std::nullopt;
    out.caughtCount = caught.value();
    out.unseenCount = unseen.value();
    return out;
}

LeadStore::MonitorOverview LeadStore::monitorOverview(const std::string& id) {
    std::lock_guard guard(lock_);
    if (auto answered = monitorOverviewInPlaceLocked(id)) return std::move(*answered);
    refreshLocked();
    MonitorOverview out;
    out.monitor = valueAt(payload_.monitors, id);
    // For an unknown id the runs and counts keep their defaults.
    if (!out.monitor) return out;
    out.runs = runsLocked(out.monitor->id);
    out.caughtCount = caughtPostCountLocked(out.monitor->id, MonitorFeedMatch::all, false, false);
    out.unseenCount = caughtPostCountLocked(out.monitor->id, MonitorFeedMatch::strong, false, true);
    return out;
}

std::optional<MonitorRun> LeadStore::run(const std::string& id) {
    std::lock_guard guard(lock_);
    if (auto settings = settingsInPlaceLocked()) return valueAt(settings->runs, id);
    refreshLocked();
    return valueAt(payload_.runs, id);
}

std::optional<MonitorClientMutationRecord> LeadStore::clientMutationRecord(const std::string& id) {
    std::lock_guard guard(lock_);
    if (auto settings = settingsInPlaceLocked()) return valueAt(settings->clientMutations, id);
    refreshLocked();
    return valueAt(payload_.clientMutations, id);
}

Result<void> LeadStore::saveMonitor(const Monitor& monitor) {
    // The callback returns false when the stored form equals what is already there. saveEntry then
    // reports success without writing, so saving an unchanged monitor does not raise the revision
    // or notify anyone.
    return saveEntry([&](LeadStorePayload& p) {
        if (!assignIfChanged(p.monitors, monitor.id, storedForm(monitor))) return false;
        // Marks the row for persistLocked, which passes the touched keys to the database write. It
        // comes after the comparison so that an unchanged record leaves no mark behind.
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
    // The record is stored under the id the caller passes; the other two savers take the key from
    // the record itself.
    return saveEntry([&](LeadStorePayload& p) {
        if (!assignIfChanged(p.clientMutations, id, storedForm(record))) return false;
        touched_.clientMutations.insert(id);
        return true;
    });
}

// Returns the removed monitor, or a successful empty optional without a write when the id is
// unknown. The file lock is taken before the refresh, so no other writer can change the store
// between reading and saving.
Result<std::optional<Monitor>> LeadStore::deleteMonitor(const std::string& id) {
    using Outcome = Result<std::optional<Monitor>>;
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Outcome { return failure; },
                             [&]() -> Outcome {
                                 // A store holding no copy yet changes the monitor's rows and its
                                 // posts' alone.
                                 if (!firstLoadDone_)
                                     if (auto done = deleteMonitorInPlaceLocked(id))
                                         return std::move(*done);
                                 refreshLocked();
                                 auto it = payload_.monitors.find(id);
                                 if (it == payload_.monitors.end()) return std::optional<Monitor>();
                                 // The iterator found in payload_ is used below, which relies on
                                 // mutablePayloadLocked handing back that same object.
                                 LeadStorePayload& p = mutablePayloadLocked();
                                 // Moved out before the erase, which destroys the map's element
                                 // and invalidates the iterator.
                                 Monitor removed = std::move(it->second);
                                 p.monitors.erase(it);
                                 // A touched key that is no longer in the payload stands for a
                                 // removal.
                                 touched_.monitors.insert(id);
                                 // Takes the monitor off its posts but keeps the posts: one caught
                                 // by monitors a and b is left with b when a is deleted, and one
                                 // caught by a alone stays with an empty list. Posts that did not
                                 // name the monitor are not marked, so their rows are not
                                 // rewritten.
                                 for (auto& [key, post] : p.caughtPosts)
                                     if (std::erase(post.monitorIds, id) > 0)
                                         touched_.caughtPosts.insert(key);
                                 QY_TRY(persistLocked());
                                 return std::optional<Monitor>(std::move(removed));
                             });
}

// Reads, changes and saves a monitor under one hold of the write lock, so the callback starts from
// the stored state and no other writer's update is lost in between.
Result<std::optional<Monitor>>
LeadStore::updateMonitor(const std::string& id, const std::function<bool(Monitor&)>& change) {
    using Outcome = Result<std::optional<Monitor>>;
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Outcome { return failure; },
                             [&]() -> Outcome {
                                 if (!firstLoadDone_)
                                     if (auto done = updateMonitorInPlaceLocked(id, change))
                                         return std::move(*done);
                                 refreshLocked();
                                 auto it = payload_.monitors.find(id);
                                 if (it == payload_.monitors.end()) return std::optional<Monitor>();
                                 // The callback gets a copy, so a change it declines leaves
                                 // payload_ untouched.
                                 Monitor updated = it->second;
                                 // On false nothing is written, yet the caller still receives the
                                 // copy, including whatever the callback did to it.
                                 if (!change(updated))
                                     return std::optional<Monitor>(std::move(updated));
                                 // Converted before storing, so the monitor returned equals the
                                 // one saved.
                                 updated = storedForm(updated);
                                 LeadStorePayload& p = mutablePayloadLocked();
                                 // Stored under the id that was looked up, even if the callback
                                 // altered the monitor's own id.
                                 p.monitors[id] = updated;
                                 touched_.monitors.insert(id);
                                 // A failed write returns its error here; persistLocked has then
                                 // marked the copy stale, so the next operation reads the store
                                 // afresh.
                                 QY_TRY(persistLocked());
                                 return std::optional<Monitor>(std::move(updated));
                             });
}

} // namespace quarry
