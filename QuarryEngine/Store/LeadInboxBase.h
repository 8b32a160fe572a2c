#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contact/ContactReplyIndex.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadInboxAvailableFilters.h"
#include "QuarryCore/Lead/LeadInboxSort.h"

namespace quarry {

// One lead as the inbox finds it in the store, pointing into the decoded payload and the
// accounts built from it.
struct LeadInboxEntry {
    const HarvestedLead* lead = nullptr;
    const LeadAccount* account = nullptr;
    Timestamp postTime;
    std::vector<std::string> sourceMonitorNames;
    std::int64_t activeStarredCount = 0;
    std::int64_t archivedStarredCount = 0;
    // The account's handle and prior handles: the names its contacts may be filed under.
    std::vector<std::string> aliases;
    // Where the post-time orders place the lead (LeadInboxRules::orderTime).
    Timestamp orderTime;
};

// The lead inbox's view of one decoded store: every lead (in the store's key order) with its
// account, each order the inbox offers, and what the inbox says of all leads whatever the
// filter. Built once per decode and dropped with it, so that reads of an unchanged file only
// filter and page. Its caches fill on first use: only the store's lock guards them.
class LeadInboxBase {
public:
    std::vector<LeadInboxEntry> entries;
    // The accounts of leads whose author the store cannot build from its memory.
    std::map<std::string, LeadAccount> standByAccounts;
    LeadInboxAvailableFilters availableFilters;
    std::int64_t activeCount = 0;
    std::int64_t archivedCount = 0;
    // The active leads' post times, earliest first.
    std::vector<Timestamp> activePostTimes;

    // Entry positions in `sort`'s order, equal leads in the store's order.
    const std::vector<std::uint32_t>& order(LeadInboxSort sort) const;

    // Whether each entry's post was replied to, by `replies`, and how many active ones were;
    // kept while the same index is asked.
    struct ReplyState {
        std::vector<bool> postReplied;
        std::int64_t activeReplied = 0;
    };
    const ReplyState& replies(const std::shared_ptr<const ContactReplyIndex>& index) const;

private:
    mutable std::map<LeadInboxSort, std::vector<std::uint32_t>> orders_;
    mutable std::shared_ptr<const ContactReplyIndex> repliesFrom_;
    mutable ReplyState replies_;
};

// A page of the lead inbox read from the database's indexed rows alone: its entries (which own
// the leads and accounts they point to) and what the inbox says of all leads.
struct LeadInboxPage {
    std::deque<HarvestedLead> leads;
    std::deque<LeadAccount> accounts;
    // The page, in list order.
    std::vector<LeadInboxEntry> entries;
    std::optional<std::string> nextCursor;
    LeadInboxAvailableFilters availableFilters;
    std::int64_t activeCount = 0;
    std::int64_t archivedCount = 0;
    std::int64_t activeReplied = 0;
    std::int64_t freshCount = 0;
    // How many leads the filter lists in all, when asked for.
    std::optional<std::int64_t> listed;
};

} // namespace quarry
