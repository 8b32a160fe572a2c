/*
 * Reports on a job, on Grok's health and on a help search. The job view writes its totals as
 * fields and its posts as a table, each only when the snapshot holds them. Health is boiled down
 * to one coloured sentence, and help prefers the wording from PeopleHelp over that of the search
 * hit.
 */
#include "cli/Listings/ReportListings.h"

#include "QuarryCore/Run/RunEffortSummarizer.h"
#include "cli/Help/PeopleHelp.h"
#include "cli/Listings/ListingWords.h"

namespace quarry {

namespace {

using Row = ListingText::Row;

// The post carries its time as text. The plain form is tried first, then the one that allows a
// fraction; text that neither can read gives no time, which the table shows as "-".
std::optional<Timestamp> postedAt(const XPost& post) {
    if (!post.postedAt) return std::nullopt;
    auto posted = Timestamp::parseRFC3339(*post.postedAt);
    return posted ? posted : Timestamp::parseRFC3339AllowingFraction(*post.postedAt);
}

// Two legs done, one failed and one tool call read "2 done, 1 failed · 1 tool call".
std::string legsText(const RunReceipts& receipts) {
    std::string text = std::to_string(receipts.legsSucceeded) + " done, " +
                       std::to_string(receipts.legsFailed) + " failed \u00B7 " +
                       std::to_string(receipts.toolCalls) +
                       (receipts.toolCalls == 1 ? " tool call" : " tool calls");
    if (receipts.fallbackUsed) text += " \u00B7 fallback used";
    return text;
}

// The first reason that stops or slows monitors wins: it is the one to act on.
std::pair<std::string, TextStyle> healthWords(const GrokHealthStatus& status) {
    const auto& snapshot = status.snapshot;
    // Stays empty when there is no fallback record, so the comparison with "x-api" below is then
    // false.
    const auto backend =
        status.harvestFallback ? status.harvestFallback->activeBackend : std::nullopt;
    if (status.monitorsPaused)
        return {"Monitors are paused: neither Grok nor the X API can search now.", TextStyle::red};
    // Comes before the circuit test: with both set, the sentence about credits is shown, as
    // waiting a while would not bring them back.
    if (snapshot.quotaBlocked)
        return {"Grok's credits are used up: searches wait until they are added or renewed.",
                TextStyle::red};
    if (snapshot.circuitOpen)
        return {"Grok failed several times in a row: calls rest a while before the next try.",
                TextStyle::yellow};
    if (backend == std::optional<std::string>("x-api"))
        return {"Monitors search through the X API while Grok is unavailable.", TextStyle::yellow};
    return {"Grok is ready: monitors search through it on their schedules.", TextStyle::green};
}

// Without a line break `find` gives npos, and `substr` then returns the whole text.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

} // namespace

void ReportListings::job(ListingText& out, const JobSnapshot& snapshot, Timestamp now) {
    if (snapshot.receipts) {
        out.field("legs", legsText(*snapshot.receipts), 0);
        // The effort is worked out from the result and the receipts together, so receipts alone
        // give only the legs line.
        if (snapshot.result)
            out.field("effort",
                      RunEffortSummarizer::summarize(*snapshot.result, *snapshot.receipts).text, 0);
    }
    if (!snapshot.result || snapshot.result->search.empty()) return;
    std::vector<Row> rows;
    for (const auto& post : snapshot.result->search)
        rows.push_back({{"@" + post.handle, TextStyle::cyan},
                        {ListingWords::age(postedAt(post), now)},
                        {post.text}});
    out.table({{"AUTHOR"}, {"AGE"}, {"POST", ListingText::Role::text}}, rows);
}

void ReportListings::health(ListingText& out, const GrokHealthStatus& status) {
    const auto [words, style] = healthWords(status);
    out.blank();
    out.line(words, style);
}

void ReportListings::help(ListingText& out, const HelpSearchResult& result) {
    std::vector<Row> rows;
    // A person reads the topic's own words for people where there are some.
    for (const auto& hit : result.topics) {
        // Null when PeopleHelp has no topic of this id; title and answer then both come from the
        // hit.
        const auto* topic = PeopleHelp::topic(hit.id);
        rows.push_back({{hit.id, TextStyle::dim},
                        {topic ? std::string(topic->title) : hit.title, TextStyle::bold},
                        {firstLine(topic ? topic->body : hit.suggestedAnswerMarkdown)}});
    }
    out.table({{"TOPIC", ListingText::Role::key}, {"TITLE"}, {"ANSWER"}}, rows);
}

} // namespace quarry
