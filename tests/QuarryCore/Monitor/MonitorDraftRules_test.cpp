/*
 * Pins the local rules that turn a monitor's find text into a search query, a name and default
 * settings. Most tests are tables of input and exact output, so a change in spacing, word order or
 * letter case shows up as a failure. The query rules meet in sanitizeOperators, which cleans a
 * supplied query and falls back to the one built from find text and filters when nothing usable
 * remains.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Monitor/MonitorDraftRules.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace R = MonitorDraftRules;

// Takes the exclusions before the four counts because more cases set them, while MonitorFilters
// holds them last. The counts share one type, so swapping two of them would still compile.
MonitorFilters filters(std::optional<std::string> lang, TweetType type,
                       std::vector<std::string> exclude = {},
                       std::optional<std::int64_t> likes = std::nullopt,
                       std::optional<std::int64_t> reposts = std::nullopt,
                       std::optional<std::int64_t> replies = std::nullopt,
                       std::optional<std::int64_t> views = std::nullopt) {
    return MonitorFilters{std::move(lang),   type, likes, reposts, replies, views,
                          std::move(exclude)};
}

// The query is assembled in a fixed order: find text, language, post type, minimum counts, then
// exclusions. Original posts exclude retweets and replies, withReplies excludes just retweets, and
// all adds nothing.
TEST(MonitorDraftRules, DeterministicOperators) {
    struct Case {
        std::string find;
        MonitorFilters filters;
        std::string expected;
    };
    // Outer white space is trimmed, but the double space inside the text stays. A blank language
    // or exclusion is dropped. In the last row -5 likes is raised to 0, zero replies is still
    // written, and the views minimum of 1000 leaves no trace in the query.
    const Case cases[] = {
        {"founders hiring designers", filters("en", TweetType::original, {"jobs", "hiring"}),
         "founders hiring designers lang:en -is:retweet -is:reply -jobs -hiring"},
        {"", filters(std::nullopt, TweetType::all), ""},
        {"  a  b \n", filters("  ", TweetType::withReplies), "a  b -is:retweet"},
        {"x", filters(" de ", TweetType::all, {" ", "", " spam ", "two words"}, -5, 3, 0, 1000),
         "x lang:de min_faves:0 min_retweets:3 min_replies:0 -spam -two words"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(R::deterministicOperators(c.find, c.filters), c.expected) << c.find;
}

TEST(MonitorDraftRules, EveryStopWordIsDroppedFromTheName) {
    const char* stopWords[] = {"a",    "an",   "and",     "are",    "as",         "at",   "for",
                               "from", "how",  "i",       "in",     "is",         "it",   "of",
                               "on",   "or",   "people",  "that",   "the",        "they", "to",
                               "want", "who",  "with",    "x",      "can",        "cant", "cannot",
                               "t",    "find", "looking", "asking", "complaining"};
    // Makes a dropped table entry fail the test instead of quietly shrinking its coverage.
    ASSERT_EQ(std::size(stopWords), 33u);
    for (const char* word : stopWords) {
        std::string upper = word;
        // A capital first letter shows that stop words are matched without regard to case.
        upper[0] = static_cast<char>(std::toupper(upper[0]));
        // Two stop words also mark a complaint, which names the monitor a pain.
        bool pain = std::string_view(word) == "cannot" || std::string_view(word) == "complaining";
        EXPECT_EQ(R::name(std::string("roasters ") + upper + " beans"),
                  pain ? "Roasters Beans Pain" : "Roasters Beans")
            << word;
    }
}

// A name takes up to four words that are not stop words and puts them in title case, with AI kept
// in capitals but CRM turned into Crm. Punctuation splits words, so x.com yields the stop word x
// and the word Com. Complaint wording appends Pain, as in the row with can't, where both halves of
// that word are dropped. If no word is left, the name is New Monitor. Repeated words stay, and a
// combining accent remains with its letter.
TEST(MonitorDraftRules, NamesFromFindText) {
    struct Case {
        const char* find;
        const char* name;
    };
    const Case cases[] = {
        {"founders hiring designers", "Founders Hiring Designers"},
        {"who can't find an AI tool", "AI Tool Pain"},
        {"people looking for it", "New Monitor"},
        {"", "New Monitor"},
        {"Frustrated with slow CRM tools daily", "Frustrated Slow Crm Tools"},
        {"struggling baristas", "Struggling Baristas Pain"},
        {"one two three four five", "One Two Three Four"},
        {"cafe-owners & e\u0301clair bakers", "Cafe Owners E\u0301clair Bakers"},
        {"\u00fcber ai ai", "\u00dcber AI AI"},
        {"x.com users complain", "Com Users Complain Pain"},
    };
    for (const auto& c : cases) EXPECT_EQ(R::name(c.find), c.name) << c.find;
}

// Tight differs from balanced by requiring one reply. Broad lets replies in and no longer excludes
// giveaway.
TEST(MonitorDraftRules, BreadthDefaultsAndSchedule) {
    EXPECT_EQ(R::defaultFilters(MonitorDraftBreadth::tight),
              filters("en", TweetType::original, {"jobs", "hiring", "giveaway"}, std::nullopt,
                      std::nullopt, 1));
    EXPECT_EQ(R::defaultFilters(MonitorDraftBreadth::balanced),
              filters("en", TweetType::original, {"jobs", "hiring", "giveaway"}));
    EXPECT_EQ(R::defaultFilters(MonitorDraftBreadth::broad),
              filters("en", TweetType::withReplies, {"jobs", "hiring"}));
    EXPECT_EQ(R::defaultSchedule("Europe/Berlin"),
              (MonitorSchedule{MonitorScheduleKind::daily, "Europe/Berlin", 7, 0, false,
                               std::nullopt, std::nullopt}));
}

// Apostrophes and other punctuation separate words, so can't counts as two, in line with how names
// are split. A combining accent does not break a word, and a number counts as one.
TEST(MonitorDraftRules, WordCountForTheEconomyShortCut) {
    EXPECT_EQ(R::wordCount("can't"), 2u);
    EXPECT_EQ(R::wordCount("  one, two;three\nfour  "), 4u);
    EXPECT_EQ(R::wordCount(""), 0u);
    EXPECT_EQ(R::wordCount("caf\u00e9 e\u0301t\u00e9 42"), 3u);
}

// Any min_views operator with a number is cut out, whatever its letter case and even when joined
// to other text, and runs of white space shrink to one space. The warning follows the presence of
// the operator, not the removal: the row without a value comes back unchanged but warned. Tidying
// spaces or having no query at all gives no warning.
TEST(MonitorDraftRules, SanitizedOperatorsLoseMinViewsAndCollapseSpace) {
    const auto f = filters("en", TweetType::all);
    struct Case {
        std::optional<std::string> operators;
        std::string expected;
        bool warned;
    };
    const Case cases[] = {
        {"(a OR b) min_views:100 lang:en", "(a OR b) lang:en", true},
        {"a MIN_VIEWS:5\n\tb", "a b", true},
        {"a\n\n  b", "a b", false},
        {"min_views:10", "find text lang:en", true}, // nothing left: the local query
        {"a min_views: b", "a min_views: b", true},  // no value: nothing to remove
        {"xmin_views:1", "x", true},
        {std::nullopt, "find text lang:en", false},
    };
    for (const auto& c : cases) {
        auto out = R::sanitizeOperators(c.operators, f, "find text");
        EXPECT_EQ(out.operators, c.expected) << c.operators.value_or("<none>");
        EXPECT_EQ(out.warnings.size(), c.warned ? 1u : 0u) << c.operators.value_or("<none>");
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
