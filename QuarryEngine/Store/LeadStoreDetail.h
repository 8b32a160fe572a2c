#pragma once

// Shared by the LeadStore*.cpp files only.

#include <algorithm>
#include <cerrno>
#include <chrono>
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
