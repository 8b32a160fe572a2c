#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccountSort.h"
#include "QuarryCore/Lead/LeadReplyFilter.h"

namespace quarry {

// The query of the account list; no defaults of its own.
struct LeadAccountListFilter {
    std::optional<std::string> tag;
    std::optional<bool> hasActiveLeads;
    LeadReplyFilter reply;
    LeadAccountSort sort;
    std::int64_t limit;
    std::optional<std::string> cursor;

    // What a front end asks for when no word narrows it: every account, last seen first, 50 to a
    // page.
    static LeadAccountListFilter defaults() {
        LeadAccountListFilter filter{};
        filter.reply = LeadReplyFilter::all;
        filter.sort = LeadAccountSort::lastSeen;
        filter.limit = 50;
        return filter;
    }

    bool operator==(const LeadAccountListFilter&) const = default;
};
QY_RECORD(LeadAccountListFilter, tag, hasActiveLeads, reply, sort, limit, cursor)

} // namespace quarry
