#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAgeWindow.h"
#include "QuarryCore/Lead/LeadInboxSort.h"
#include "QuarryCore/Lead/LeadInboxState.h"
#include "QuarryCore/Lead/LeadReplyFilter.h"

namespace quarry {

// The one query of the lead inbox. It has no defaults of its own: front ends fill what their
// input leaves out before they build one.
struct LeadInboxFilter {
    std::optional<std::string> query;
    LeadInboxState state;
    LeadReplyFilter reply;
    std::optional<std::string> sourceMonitorId;
    std::optional<std::string> tag;
    std::optional<std::string> accountTag;
    LeadAgeWindow age;
    std::optional<Timestamp> postedAfter;
    std::optional<Timestamp> postedBefore;
    LeadInboxSort sort;
    std::int64_t limit;
    std::optional<std::string> cursor;

    // What a front end asks for when no word narrows it: active leads of any reply state and
    // age, newest post first, 50 to a page.
    static LeadInboxFilter defaults() {
        LeadInboxFilter filter{};
        filter.state = LeadInboxState::active;
        filter.reply = LeadReplyFilter::all;
        filter.age = LeadAgeWindow::any;
        filter.sort = LeadInboxSort::newestPost;
        filter.limit = 50;
        return filter;
    }

    bool operator==(const LeadInboxFilter&) const = default;
};
QY_RECORD(LeadInboxFilter, query, state, reply, sourceMonitorId, tag, accountTag, age, postedAfter,
          postedBefore, sort, limit, cursor)

} // namespace quarry
