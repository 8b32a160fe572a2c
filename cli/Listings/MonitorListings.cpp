#include "cli/Listings/MonitorListings.h"

#include "QuarryCore/JSON/Enum.h"
#include "cli/Listings/ListingWords.h"

namespace quarry {

namespace {

using Row = ListingText::Row;
using Role = ListingText::Role;

TextStyle runStyle(MonitorRunStatus status) {
    switch (status) {
    case MonitorRunStatus::succeeded:
        return TextStyle::green;
    case MonitorRunStatus::failed:
        return TextStyle::red;
    // Statuses other than succeeded and failed share yellow, including ones added to the enum
    // later.
    default:
        return TextStyle::yellow;
    }
}

// Missing counts become "-": 12 likes, no reply count and 300 views read "12♥ -↩ 300 views".
std::string counts(const AgentCardEngagement& e) {
    return ListingWords::count(e.likes) + "\u2665 " + ListingWords::count(e.replies) + "\u21A9 " +
           ListingWords::count(e.views) + " views";
}

// A starred post is marked apart from a strong match the person has not starred yet.
std::string mark(const AgentCard& card) {
    // Tested before the strength, so a starred strong match shows the star and not the dot.
    if (card.starred) return "\u2605";
    return card.relevance == MatchStrength::strong ? "\u2022" : " ";
}

} // namespace

void MonitorListings::list(ListingText& out, const std::vector<Monitor>& monitors,
                           const std::vector<MonitorRun>& runs,
                           const std::map<std::string, std::int64_t>& unseen, Timestamp now) {
    // Finds the latest run of each monitor. The values point into `runs`, so that vector must stay
    // unchanged while the rows are built.
    std::map<std::string, const MonitorRun*> last;
    for (const auto& run : runs) {
        // A monitor's first run finds a null slot and fills it. Later runs replace it only when
        // they started later, so `runs` may come in any order, and of two equal starts the first
        // in the vector stays.
        auto& slot = last[run.monitorId];
        if (!slot || slot->startedAt < run.startedAt) slot = &run;
    }
    std::vector<Row> rows;
    for (const auto& monitor : monitors) {
        const auto found = last.find(monitor.id);
        const MonitorRun* run = found == last.end() ? nullptr : found->second;
        const auto count = unseen.find(monitor.id);
        // A monitor that has no run shows "never" and a dim "-"; one absent from `unseen` counts
        // as 0.
        rows.push_back(
            {{monitor.id, TextStyle::dim},
             {monitor.name, TextStyle::bold},
             {std::string(rawValue(monitor.schedule.kind))},
             {monitor.live ? "live" : "paused", monitor.live ? TextStyle::green : TextStyle::dim},
             {run ? ListingWords::ago(run->startedAt, now) : "never"},
             {run ? std::string(rawValue(run->status)) : "-",
              run ? runStyle(run->status) : TextStyle::dim},
             {std::to_string(count == unseen.end() ? 0 : count->second) + " unseen"}});
    }
    out.table({{"MONITOR", Role::key},
               {"NAME"},
               {"SCHEDULE"},
               {"STATE"},
               {"LAST RUN", Role::plain, true},
               {"STATUS", Role::plain, true},
               {"UNSEEN"}},
              rows);
}

void MonitorListings::feed(ListingText& out, const MonitorFeedResult& result, Timestamp now) {
    // The full posts are asked for in text mode only; the quote stands in without them.
    std::map<std::string, std::string> texts;
    if (result.posts)
        for (const auto& item : *result.posts)
            texts[item.caughtPost.id] = item.caughtPost.post.text;
    // Looks the text up by the card's post id. A post that was found wins even if its text is
    // empty; otherwise the quote is used, or an empty cell when there is none.
    auto textOf = [&](const AgentCard& card) {
        const auto found = texts.find(card.postId);
        return found != texts.end() ? found->second : card.sourceQuote.value_or("");
    };
    std::vector<Row> rows;
    // The age counts from when the post was written, or from when it was caught if that is
    // unknown.
    for (const auto& card : result.cards)
        rows.push_back({{card.postId, TextStyle::dim},
                        {"@" + card.handle, TextStyle::cyan},
                        {ListingWords::age(card.postedAt.value_or(card.caughtAt), now)},
                        {mark(card), TextStyle::yellow},
                        {counts(card.engagement)},
                        {textOf(card)}});
    out.table({{"POST ID", Role::key},
               {"AUTHOR"},
               {"AGE", Role::plain, true},
               {"", Role::mark},
               {"ENGAGEMENT", Role::plain, true},
               {"POST", Role::text}},
              rows);
}

void MonitorListings::runs(ListingText& out, const std::vector<MonitorRun>& runs, Timestamp now) {
    // Shown on a terminal only: the run's id, long as it is, comes last.
    std::vector<Row> rows;
    // Rows keep the order in which the caller passed the runs. Monitors appear by id, because no
    // names are handed in.
    for (const auto& run : runs)
        rows.push_back({{run.monitorId},
                        {ListingWords::age(run.startedAt, now)},
                        {std::string(rawValue(run.status)), runStyle(run.status)},
                        {std::to_string(run.newPosts)},
                        {std::to_string(run.duplicatesSkipped)},
                        {run.id, TextStyle::dim}});
    out.table({{"MONITOR", Role::plain, true},
               {"AGE"},
               {"STATUS"},
               {"NEW"},
               {"DUPLICATES", Role::plain, true},
               {"RUN", Role::key}},
              rows);
}

} // namespace quarry
