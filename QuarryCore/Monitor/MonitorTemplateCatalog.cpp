/*
 * Holds the built-in starter monitors and finds one by id. A helper fills in the settings they
 * share, so each entry states only what sets it apart. The list is built on first use, and lookups
 * scan that same list and return a copy.
 */
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// Every starter gets an operators text, since the parameter is a plain string; the optional field
// in the template is therefore always present here.
MonitorTemplate starter(std::string id, std::string name, std::string find,
                        MonitorScheduleKind kind, TweetType tweetType, std::string operators,
                        bool notify) {
    MonitorFilters filters{"en",         tweetType, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt, {}};
    MonitorSchedule schedule{kind, "UTC",        std::nullopt, std::nullopt,
                             true, std::nullopt, std::nullopt};
    return MonitorTemplate{
        std::move(id),        std::move(name),     std::move(find), std::move(filters),
        std::move(operators), std::move(schedule), notify};
}

} // namespace

const std::vector<MonitorTemplate>& MonitorTemplateCatalog::templates() {
    // Ids must be written trimmed and in lower case, because the lookup normalises only the text
    // it is given. The queries are raw literals so that their quotes need no escaping; a query
    // containing `)` directly followed by `"` would end its literal early. Tweet type and query go
    // together: Account Watch admits replies, so it alone leaves out `-is:reply`.
    static const std::vector<MonitorTemplate> list{
        starter(
            "pain-finder", "Pain Finder",
            "People expressing pain, frustration, or a clear workflow problem.",
            MonitorScheduleKind::everyThreeHours, TweetType::original,
            R"(("sick of" OR "tired of" OR "frustrated with" OR "I wish there was" OR "why is it so hard") lang:en -is:retweet -is:reply)",
            true),
        starter(
            "recommendation-requests", "Recommendation Requests",
            "People asking for recommendations or options they can evaluate.",
            MonitorScheduleKind::everyThreeHours, TweetType::original,
            R"(("anyone know" OR "looking for" OR "what do you use for" OR "recommend a" OR "best tool for") lang:en -is:retweet -is:reply)",
            true),
        starter(
            "competitor-frustration", "Competitor Frustration",
            "People showing dissatisfaction with a competitor or incumbent tool.",
            MonitorScheduleKind::daily, TweetType::original,
            R"(("sick of" OR "frustrated with" OR "switching from" OR "canceling" OR "too expensive") lang:en -is:retweet -is:reply)",
            true),
        starter(
            "comparison-intent", "Comparison Intent",
            "People comparing options, looking for substitutes, or considering migration.",
            MonitorScheduleKind::daily, TweetType::original,
            R"(("alternative to" OR "alternatives to" OR " vs " OR "migrate from" OR "switch from") lang:en -is:retweet -is:reply)",
            true),
        starter("account-watch", "Account Watch",
                "Posts from or mentioning accounts the user cares about.",
                MonitorScheduleKind::everyThreeHours, TweetType::withReplies,
                R"(from:account OR @account lang:en -is:retweet)", false),
        starter(
            "category-watch", "Category Watch",
            "People discussing a category with potential pain, recommendation, or buying "
            "intent.",
            MonitorScheduleKind::daily, TweetType::original,
            R"("category" ("looking for" OR "recommend" OR "problem" OR "alternative" OR "best tool") lang:en -is:retweet -is:reply)",
            true),
    };
    return list;
}

std::optional<MonitorTemplate> MonitorTemplateCatalog::templateWithId(std::string_view id) {
    // Only the ends are trimmed and the case folded: " Pain-Finder " becomes "pain-finder" and
    // matches, while "pain finder" does not.
    std::string wanted = Text::lowercased(Text::trimWhitespaceAndNewlines(id));
    // Returning `t` copies it into the optional, so a caller may change the result without
    // touching the shared list.
    for (const auto& t : templates())
        if (t.id == wanted) return t;
    return std::nullopt;
}

} // namespace quarry
