/*
 * Reads treat a file that is missing or cannot be used as holding no records. Changes go through
 * changeLocked, where an edit function alters the list while the file's lock is held. lock_ makes
 * threads of this process take turns, and the file lock does the same between processes.
 * Invalidated records stay in the file with a new status.
 */
#include "QuarryEngine/Grok/GrokSessionStore.h"

#include <algorithm>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

// Gives an empty list for a missing file, and nullopt for one that cannot be read or decoded. Only
// a decoding failure sets `unreadable`, which tells damaged content from a failed read.
std::optional<std::vector<GrokSessionRecord>> decodeFile(const std::filesystem::path& path,
                                                         bool& unreadable) {
    unreadable = false;
    auto read = Files::read(path);
    if (read.status == FileReadResult::Status::missing) return std::vector<GrokSessionRecord>{};
    if (!read.ok()) return std::nullopt;
    auto decoded = CoreJSON::tryDecode<std::vector<GrokSessionRecord>>(read.bytes);
    if (!decoded) unreadable = true;
    return decoded;
}

} // namespace

std::filesystem::path GrokSessionStore::fileFor(const std::string& contextId) const {
    return root_ / (QuarryPaths::fileName(contextId) + ".json");
}

std::vector<GrokSessionRecord> GrokSessionStore::readLocked(const std::string& contextId) const {
    bool unreadable = false;
    return decodeFile(fileFor(contextId), unreadable).value_or(std::vector<GrokSessionRecord>{});
}

// The caller must hold lock_. `edit` must not call the public methods that take lock_, because the
// mutex is not recursive.
void GrokSessionStore::changeLocked(
    const std::string& contextId,
    const std::function<bool(std::vector<GrokSessionRecord>&)>& edit) {
    QuarryPaths::ensureDirectory(root_);
    const auto path = fileFor(contextId);
    // Another process keeps sessions of the same context: the list is read again under the
    // file's lock and changed there.
    (void)LockedFileUpdate::apply(
        path, [&](const FileReadResult& current) -> std::optional<std::string> {
            std::vector<GrokSessionRecord> records;
            if (current.ok()) {
                if (auto decoded =
                        CoreJSON::tryDecode<std::vector<GrokSessionRecord>>(current.bytes)) {
                    records = std::move(*decoded);
                } else {
                    // The suffix follows .json, so all() no longer picks the file up: a.json
                    // becomes a.json.unreadable-1000, whose extension is .unreadable-1000.
                    auto aside = path;
                    aside += ".unreadable-" + std::to_string(Timestamp::now().floorSeconds());
                    std::error_code ec;
                    std::filesystem::rename(path, aside, ec);
                }
            }
            if (!edit(records)) return std::nullopt;
            return CoreJSON::encode(records);
        });
}

std::vector<GrokSessionRecord> GrokSessionStore::all(const std::optional<std::string>& contextId) {
    std::lock_guard guard(lock_);
    if (contextId) return readLocked(*contextId);
    std::vector<GrokSessionRecord> out;
    std::error_code ec;
    // The error_code overloads end the loop instead of throwing, so a root folder that does not
    // exist yet gives an empty result.
    for (std::filesystem::directory_iterator it(root_, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        bool unreadable = false;
        if (auto list = decodeFile(it->path(), unreadable))
            out.insert(out.end(), list->begin(), list->end());
    }
    // Latest use first across contexts; the list of a single context, returned above, keeps its
    // file order.
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return b.lastUsedAt < a.lastUsedAt; });
    return out;
}

std::optional<GrokSessionRecord> GrokSessionStore::get(const GrokSessionRecord::Key& key) {
    // all() takes lock_ itself, so it must not be held here.
    for (auto& r : all(key.contextId))
        if (r.matches(key)) return r;
    return std::nullopt;
}

std::optional<GrokSessionRecord> GrokSessionStore::resumable(const GrokSessionRecord::Key& key) {
    auto r = get(key);
    if (r && r->isResumable()) return r;
    return std::nullopt;
}

GrokSessionRecord GrokSessionStore::upsert(const GrokSessionRecord& record) {
    std::lock_guard guard(lock_);
    changeLocked(record.contextId, [&](std::vector<GrokSessionRecord>& list) {
        auto key = record.key();
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.matches(key); });
        // A match is overwritten in place, so a second upsert of the same key adds no duplicate.
        if (it != list.end())
            *it = record;
        else
            list.push_back(record);
        return true;
    });
    return record;
}

void GrokSessionStore::invalidate(const GrokSessionRecord::Key& key) {
    std::lock_guard guard(lock_);
    changeLocked(key.contextId, [&](std::vector<GrokSessionRecord>& list) {
        auto it =
            std::find_if(list.begin(), list.end(), [&](const auto& r) { return r.matches(key); });
        if (it == list.end()) return false;
        it->status = GrokSessionStatus::invalidated;
        return true;
    });
}

// An absent filter lets every record through: with only a model given, its records in all working
// folders are invalidated, and with neither given the whole context is.
std::vector<GrokSessionRecord>
GrokSessionStore::forget(const std::string& contextId, const std::optional<std::string>& model,
                         const std::optional<std::string>& workingDir) {
    std::lock_guard guard(lock_);
    std::vector<GrokSessionRecord> changed;
    changeLocked(contextId, [&](std::vector<GrokSessionRecord>& list) {
        for (auto& r : list) {
            if (model && r.modelId != *model) continue;
            if (workingDir && r.workingDir != *workingDir) continue;
            r.status = GrokSessionStatus::invalidated;
            // Copied after the status is set, so the caller sees the records as invalidated.
            changed.push_back(r);
        }
        return true;
    });
    return changed;
}

} // namespace quarry
