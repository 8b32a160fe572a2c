#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Grok/GrokSessionRecord.h"

namespace quarry {

// The saved Grok vendor sessions, one JSON file per context (a list of records) in `root`.
// Every operation reads its file anew; writes replace the file atomically. A file that does not
// decode reads as an empty list, and is kept aside (renamed with a time in its name) before a
// write replaces it, so its other records are not lost silently.
class GrokSessionStore {
public:
    explicit GrokSessionStore(std::filesystem::path root) : root_(std::move(root)) {}

    std::vector<GrokSessionRecord> all(const std::optional<std::string>& contextId = std::nullopt);
    std::optional<GrokSessionRecord> get(const GrokSessionRecord::Key& key);
    std::optional<GrokSessionRecord> resumable(const GrokSessionRecord::Key& key);
    GrokSessionRecord upsert(const GrokSessionRecord& record);
    void invalidate(const GrokSessionRecord::Key& key);
    std::vector<GrokSessionRecord> forget(const std::string& contextId,
                                          const std::optional<std::string>& model,
                                          const std::optional<std::string>& workingDir);

    std::filesystem::path fileFor(const std::string& contextId) const;

private:
    std::vector<GrokSessionRecord> readLocked(const std::string& contextId) const;
    // `edit` returns false when nothing needs writing.
    void changeLocked(const std::string& contextId,
                      const std::function<bool(std::vector<GrokSessionRecord>&)>& edit);

    std::filesystem::path root_;
    std::mutex lock_;
};

} // namespace quarry
