/*
 * Compares the built-in monitor templates with a full written copy and checks how a template is
 * found by its id. The table in the first test fixes the order, the texts, the search operators
 * and the settings, so an edit to a template needs the same edit here. The second test covers the
 * cleaning of the id before the lookup and the ids that must find nothing.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(MonitorTemplateCatalog, SixTemplatesExactly) {
    struct Row {
        const char *id, *name, *find, *kind, *tweetType, *operators;
        bool notify;
    };
    // Account Watch stands apart from the other rows: it alone includes replies, so its operators
    // lack "-is:reply", and it alone has notify off. When editing the operators, keep in mind that
    // a raw string ends at the first closing parenthesis followed directly by a quote.
    const std::vector<Row> rows{
        {"pain-finder", "Pain Finder",
         "People expressing pain, frustration, or a clear workflow problem.", "every_3_hours",
         "original",
         R"(("sick of" OR "tired of" OR "frustrated with" OR "I wish there was" OR "why is it so hard") lang:en -is:retweet -is:reply)",
         true},
        {"recommendation-requests", "Recommendation Requests",
         "People asking for recommendations or options they can evaluate.", "every_3_hours",
         "original",
         R"(("anyone know" OR "looking for" OR "what do you use for" OR "recommend a" OR "best tool for") lang:en -is:retweet -is:reply)",
         true},
        {"competitor-frustration", "Competitor Frustration",
         "People showing dissatisfaction with a competitor or incumbent tool.", "daily", "original",
         R"(("sick of" OR "frustrated with" OR "switching from" OR "canceling" OR "too expensive") lang:en -is:retweet -is:reply)",
         true},
        {"comparison-intent", "Comparison Intent",
         "People comparing options, looking for substitutes, or considering migration.", "daily",
         "original",
         R"(("alternative to" OR "alternatives to" OR " vs " OR "migrate from" OR "switch from") lang:en -is:retweet -is:reply)",
         true},
        {"account-watch", "Account Watch",
         "Posts from or mentioning accounts the user cares about.", "every_3_hours", "with_replies",
         R"(from:account OR @account lang:en -is:retweet)", false},
        {"category-watch", "Category Watch",
         "People discussing a category with potential pain, recommendation, or buying intent.",
         "daily", "original",
         R"("category" ("looking for" OR "recommend" OR "problem" OR "alternative" OR "best tool") lang:en -is:retweet -is:reply)",
         true},
    };
    const auto& list = MonitorTemplateCatalog::templates();
    // Rows and templates are paired by position below, so unequal sizes must end the test before
    // an index runs past the end.
    ASSERT_EQ(list.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& t = list[i];
        const auto& r = rows[i];
        // Adds the template's id to each failure message, which would otherwise not show the row.
        SCOPED_TRACE(r.id);
        EXPECT_EQ(t.id, r.id);
        EXPECT_EQ(t.name, r.name);
        EXPECT_EQ(t.find, r.find);
        EXPECT_EQ(rawValue(t.schedule.kind), r.kind);
        EXPECT_EQ(rawValue(t.filters.tweetType), r.tweetType);
        EXPECT_EQ(t.operators, r.operators);
        EXPECT_EQ(t.notify, r.notify);
        // Shared values: the JSON shows only what is present.
        auto v = CoreJSON::toValue(t);
        // Whole objects are compared, so an extra key such as an hour would fail as surely as a
        // wrong value. The order of the keys doesn't matter. The time zone and the adaptive flag
        // are the same for all rows, and only the kind comes from the table.
        EXPECT_EQ(v.at("schedule"),
                  boost::json::parse(std::string(R"({"kind":")") + r.kind +
                                     R"(","timezoneIdentifier":"UTC","adaptive":true})"));
        // Language and the empty word list are shared by all rows. The empty list must be written,
        // while unset limits must leave no key.
        EXPECT_EQ(v.at("filters"),
                  boost::json::parse(std::string(R"({"language":"en","tweetType":")") +
                                     r.tweetType + R"(","excludeWords":[]})"));
    }
    // Asking again must give an equal list.
    EXPECT_EQ(MonitorTemplateCatalog::templates(), list);
}

TEST(MonitorTemplateCatalog, LookupTrimsAndLowerCases) {
    // Spaces and a line break around the id are dropped, and capitals are lowered, before the
    // comparison.
    for (const char* id : {"pain-finder", "  pain-finder  ", "PAIN-FINDER\n"})
        EXPECT_EQ(MonitorTemplateCatalog::templateWithId(id)->id, "pain-finder") << id;
    // Cleaning touches the ends and the case only. A space inside is not turned into a hyphen, a
    // missing hyphen is not forgiven, and an id of blanks alone finds nothing.
    for (const char* id : {"", "   ", "pain finder", "painfinder"})
        EXPECT_EQ(MonitorTemplateCatalog::templateWithId(id), std::nullopt) << id;
    // The phrase must keep the spaces inside its quotes, so trimming must not reach into the
    // operators.
    EXPECT_NE(
        MonitorTemplateCatalog::templateWithId(" Comparison-Intent ")->operators->find("\" vs \""),
        std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
