// Writes of monitors, runs and client mutation records made on their own rows, for a store that
// holds no copy of the records yet: a monitor saved or changed reads the monitors, runs and
// client mutations alone (none of them grows with the posts), a monitor deleted also the posts
// it caught, and an exchange file merged the rows under its keys, so that no such write reads
// the whole store.

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::storedForm;

Result<void> LeadStore::writeRowsInPlaceLocked(LeadStoreDatabase& database,
                                               LeadStorePayload& rows) {
    LeadStoreChanges moved = std::exchange(touched_, LeadStoreChanges{});
    auto fail = [&](ErrorEnvelope error) -> Result<void> {
        lastWriteFailure_ = error;
        return error;
    };
    if (preRewriteHook_) {
        if (auto code = preRewriteHook_())
            return fail(
                ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted."));
    }
    rows.revision = rows.revision.value_or(0) + 1;
    if (auto written = database.write(rows, moved); !written.ok())
        return fail(storageWriteFailed(written.error().message));
    keepRowWriteLocked(std::move(moved), *rows.revision);
    return Result<void>::success();
}

std::optional<Result<void>>
LeadStore::saveEntryInPlaceLocked(const std::function<bool(LeadStorePayload&)>& store) {
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    auto settings = opened.database->settingsRecords();
    if (!settings.ok()) return std::nullopt;
    LeadStorePayload& rows = settings.value();
    if (!store(rows)) return Result<void>::success();
    return writeRowsInPlaceLocked(*opened.database, rows);
}

std::optional<Result<std::optional<Monitor>>>
LeadStore::updateMonitorInPlaceLocked(const std::string& id,
                                      const std::function<bool(Monitor&)>& change) {
    using Outcome = Result<std::optional<Monitor>>;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    auto settings = opened.database->settingsRecords();
    if (!settings.ok()) return std::nullopt;
    LeadStorePayload& rows = settings.value();
    auto it = rows.monitors.find(id);
    if (it == rows.monitors.end()) return Outcome(std::optional<Monitor>());
    Monitor updated = it->second;
    if (!change(updated)) return Outcome(std::optional<Monitor>(std::move(updated)));
    updated = storedForm(updated);
    it->second = updated;
    touched_.monitors.insert(id);
    if (auto written = writeRowsInPlaceLocked(*opened.database, rows); !written.ok())
        return Outcome(written.error());
    return Outcome(std::optional<Monitor>(std::move(updated)));
}

std::optional<Result<std::optional<Monitor>>>
LeadStore::deleteMonitorInPlaceLocked(const std::string& id) {
    using Outcome = Result<std::optional<Monitor>>;
    auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
    if (opened.status != LeadStoreDatabase::Status::ok) return std::nullopt;
    LeadStoreDatabase& database = *opened.database;
    LeadStorePayload rows;
    {
        // The monitors and its posts at one revision (no other writer is at work meanwhile).
        LeadStoreDatabase::Reading reading(database);
        if (!reading.begun()) return std::nullopt;
        auto settings = database.settingsRecords();
        if (!settings.ok()) return std::nullopt;
        rows = std::move(settings).value();
        if (!rows.monitors.contains(id)) return Outcome(std::optional<Monitor>());
        auto keys = database.monitorPostKeys(id);
        if (!keys.ok()) return std::nullopt;
        LeadStoreChanges posts;
        posts.caughtPosts.insert(keys.value().begin(), keys.value().end());
        if (!database.readRows(rows, posts).ok()) return std::nullopt;
    }
    auto it = rows.monitors.find(id);
    Monitor removed = std::move(it->second);
    rows.monitors.erase(it);
    touched_.monitors.insert(id);
    for (auto& [key, post] : rows.caughtPosts)
        if (std::erase(post.monitorIds, id) > 0) touched_.caughtPosts.insert(key);
    if (auto written = writeRowsInPlaceLocked(database, rows); !written.ok())
        return Outcome(written.error());
    return Outcome(std::optional<Monitor>(std::move(removed)));
}

} // namespace quarry
