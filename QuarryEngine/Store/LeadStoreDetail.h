#pragma once

// Shared by the LeadStore*.cpp files only.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

// One catch applied to the payload: the record as stored, and whether the payload changed.
struct LeadStore::CaughtPostChange {
    CaughtPost record;
    bool created = false;
    bool changed = false;
};

struct LeadStore::LoadOutcome {
    MonitorStoreLoadState state = MonitorStoreLoadState::missingNewStore;
    LeadStorePayload payload;
    std::optional<ExchangeFileStamp> file;
    // The decoder ran (over a file it may have refused).
    bool decoded = false;
};

// Who wrote what, derived from the payload once per change of it.
struct LeadStore::AccountIndex {
    std::unordered_map<std::string, std::int64_t> postCount;
    // Oldest caught first.
    std::map<std::string, std::vector<const CaughtPost*>> postsByAccount;
    std::map<std::string, std::vector<const HarvestedLead*>> leadsByAccount;
};

// The indexes and orderings the queries need, each built on first use from one payload and
// dropped with it; they point into the payload.
struct LeadStore::Derived {
    struct FeedKey {
        std::optional<std::string> monitorId;
        MonitorFeedMatch match;
        bool includeHidden;
        bool unseenOnly;
        MonitorFeedSort sort;
        auto tied() const { return std::tie(monitorId, match, includeHidden, unseenOnly, sort); }
        bool operator<(const FeedKey& other) const { return tied() < other.tied(); }
    };

    std::unique_ptr<AccountIndex> accounts;
    std::map<std::string, std::optional<LeadAccount>> materializedAccounts;
    // Every account's current and prior handles, each naming the first account (by id) with it.
    std::optional<std::map<std::string, std::string>> accountByHandle;
    // `accounts()` in its order.
    std::optional<std::vector<const LeadAccount*>> accountList;
    std::map<FeedKey, std::vector<const CaughtPost*>> feeds;
    // Counts by the same criteria, sort ignored.
    std::map<FeedKey, std::int64_t> counts;
    std::map<MonitorFeedMatch, MonitorUnseenCountsResult> unseenCounts;
    std::unique_ptr<LeadInboxBase> inbox;
};

template <class Body, class Fallback>
auto LeadStore::withWriteFileLock(Fallback fallback, Body body) {
    using Outcome = decltype(body());
    auto refuse = [&](const ErrorEnvelope& failure) -> Outcome {
        std::lock_guard guard(lock_);
        lastWriteFailure_ = failure;
        return fallback(failure);
    };
    // Waited for before the in-process lock, so that readers of this object keep answering
    // from the file while another process holds it.
    auto acquired = acquireWriteFileLock();
    if (!acquired) return refuse(acquired.error());
    FileLock held = std::move(acquired).value();
    std::lock_guard guard(lock_);
    lastWriteFailure_.reset();
    touched_ = LeadStoreChanges{};
    // No writer of the file is at work while the lock is held here: what is left beside it
    // was left by writers that died.
    Files::removeStaleTemporaries(filePath_);
    importWaitingExchangeFileLocked();
    return body();
}

template <class Outcome, class Body> Outcome LeadStore::mutation(Body body) {
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Outcome { return failure; },
                             [&]() -> Outcome {
                                 refreshLocked();
                                 return body();
                             });
}

namespace leadstore {

inline bool isEmptyPayload(const LeadStorePayload& p) {
    return p.schemaVersion == LeadStorePayload::currentSchemaVersion && p.monitors.empty() &&
           p.runs.empty() && p.caughtPosts.empty() && p.leads.empty() &&
           p.accountOverlays.empty() && p.clientMutations.empty();
}

// Reads an open file in pieces at any offset, so that a decode never holds all of its bytes.
class FileChunks {
public:
    explicit FileChunks(int fd) : fd_(fd), buffer_(size) {}

    std::string_view operator()(std::uint64_t offset) {
        for (;;) {
            ssize_t n = ::pread(fd_, buffer_.data(), size, static_cast<off_t>(offset));
            if (n >= 0) return {buffer_.data(), static_cast<std::size_t>(n)};
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
        }
    }

private:
    static constexpr std::size_t size = 1 << 16;
    int fd_;
    std::vector<char> buffer_;
};

// Closes the descriptor when it goes.
struct CloseFile {
    int fd;
    ~CloseFile() { ::close(fd); }
};

// The note an import keeps while it runs beside the store's lock file: locked by the import,
// its text the share done, so that a writer waiting for the store can say what it waits on.
class ImportNote {
public:
    explicit ImportNote(std::filesystem::path path) : path_(std::move(path)) {
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Another import's note stays theirs; this one then runs without.
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        progress(0);
    }
    ~ImportNote() {
        if (fd_ < 0) return;
        // Removed while still locked, so that no waiting writer reads it as another import's.
        ::unlink(path_.c_str());
        ::close(fd_);
    }
    ImportNote(const ImportNote&) = delete;
    ImportNote& operator=(const ImportNote&) = delete;
    void progress(std::int64_t percent) {
        if (fd_ < 0) return;
        const std::string text = std::to_string(percent) + "\n";
        if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
    }
    // The share done of the import running now, none when none is.
    static std::optional<std::int64_t> running(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return std::nullopt;
        CloseFile close{fd};
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return std::nullopt;
        char text[32] = {};
        const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
        return n > 0 ? std::strtoll(text, nullptr, 10) : 0;
    }

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace leadstore

namespace leadstore {

// A post's record as its first catch by `monitorId` makes it.
CaughtPost firstCatch(const std::string& monitorId, const CaughtPostUpsert& item,
                      Timestamp caughtAt);
// The runs of the monitor (all without one) in the order LeadStore's `runs` gives.
std::vector<MonitorRun> runsOf(const LeadStorePayload& payload,
                               const std::optional<std::string>& monitorId);
// The account from its posts (in the store's key order), its leads and its overlay.
std::optional<LeadAccount> builtAccount(const std::string& accountId,
                                        std::vector<const CaughtPost*> posts,
                                        const std::vector<const HarvestedLead*>& leads,
                                        const AccountOverlay* overlay);
// The records a batch of catches reads: the posts, and the overlays of the accounts a catch
// may add a prior handle to.
LeadStoreChanges catchRows(const std::vector<CaughtPostUpsert>& items);
LeadStoreChanges catchOverlays(const std::vector<CaughtPostUpsert>& items,
                               const LeadStorePayload& rows);

inline bool isFailedState(MonitorStoreLoadState s) {
    return isFailed(s);
}

// The record exactly as the file will give it back (whole-second timestamps and so on), so
// that the in-memory copy stays equal to the file after a write.
template <class T> T storedForm(const T& value) {
    try {
        return CoreJSON::fromValue<T>(CoreJSON::toValue(value));
    } catch (...) {
        // The write itself will refuse it.
        return value;
    }
}

// Stores `value` under `key` unless an equal record is there already; true when it changed.
template <class Map, class T> bool assignIfChanged(Map& map, const std::string& key, T value) {
    auto it = map.find(key);
    if (it != map.end() && it->second == value) return false;
    map.insert_or_assign(key, std::move(value));
    return true;
}

template <class Map>
std::optional<typename Map::mapped_type> valueAt(const Map& map, const std::string& key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

// Ids compared as text, code point by code point (UTF-8 byte order is code point order).
inline bool textLess(const std::string& a, const std::string& b) {
    return a < b;
}
// Whole-string order after canonical normalisation.
bool normalizedTextLess(const std::string& a, const std::string& b);
std::vector<std::string> sortedUnique(const std::vector<std::string>& values);

} // namespace leadstore
} // namespace quarry

namespace quarry::leadstore {
bool newestPostFirst(const HarvestedLead& a, const HarvestedLead& b);
std::string slugify(std::string_view text);
} // namespace quarry::leadstore
