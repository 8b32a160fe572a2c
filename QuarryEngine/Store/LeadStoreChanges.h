#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace quarry {

// The records that moved between two revisions of the lead store: saved, changed or removed,
// by their ids as the store keys them.
struct LeadStoreChanges {
    // The revision asked about, and the one the store holds now.
    std::int64_t since = 0;
    std::int64_t revision = 0;
    std::set<std::string> monitors;
    std::set<std::string> runs;
    // Normalised post ids.
    std::set<std::string> caughtPosts;
    // Leads are keyed by their post's id.
    std::set<std::string> leads;
    // Accounts whose overlay (tags, note) moved.
    std::set<std::string> accounts;
    std::set<std::string> clientMutations;

    bool empty() const {
        return monitors.empty() && runs.empty() && caughtPosts.empty() && leads.empty() &&
               accounts.empty() && clientMutations.empty();
    }
    bool operator==(const LeadStoreChanges&) const = default;
};

} // namespace quarry
