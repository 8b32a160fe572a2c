/*
 * Runs tables of command words through the static functions of LeadOptions and compares what comes
 * back with hand-written values. Two styles of reading are pinned down: the inbox filter stops
 * with an error at a word it does not know, while the account list filter, the number readers and
 * the word readers answer an unknown word with a default or with nothing. The tests share no state
 * and touch no store, so they can run in whatever order. A row names its words or carries its
 * input into the failure message.
 */
#include "cli/Commands/LeadOptions.h"

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// The baseline is written out here rather than taken from an empty parse, so a changed default in
// the parser fails the "no options" case instead of moving both sides together. Fields not named
// here keep their value-initialized state.
LeadInboxFilter defaultFilter() {
    LeadInboxFilter f{};
    f.state = LeadInboxState::active;
    f.reply = LeadReplyFilter::all;
    f.age = LeadAgeWindow::any;
    f.sort = LeadInboxSort::newestPost;
    f.limit = 50;
    return f;
}

// A case states only how its result differs from the defaults, so an empty `expect` means that the
// words must leave the filter untouched.
struct FilterCase {
    const char* name;
    Words words;
    std::function<void(LeadInboxFilter&)> expect; // applied to the defaults
};

// A plain option such as `--state` beats its `--filter-` alias wherever the two stand: with
// `--filter-state all --state archived` the alias comes first and still loses. Words for state,
// reply, age and sort ignore case, but free texts keep their case and blanks. A trailing `--state`
// without a value changes nothing.
TEST(LeadFilter, ReadsEveryFieldFromItsPlainOrFilterName) {
    const std::vector<FilterCase> cases{
        {"no options: the defaults", {}, [](LeadInboxFilter&) {}},
        {"positionals and flags are not read",
         {"id1", "--json", "--state"},
         [](LeadInboxFilter&) {}},
        {"state in capitals",
         {"--state", "ARCHIVED"},
         [](auto& f) { f.state = LeadInboxState::archived; }},
        {"the plain name wins over its alias",
         {"--filter-state", "all", "--state", "archived"},
         [](auto& f) { f.state = LeadInboxState::archived; }},
        {"an alias alone",
         {"--filter-reply=Unreplied", "--filter-age", "7d"},
         [](auto& f) {
             f.reply = LeadReplyFilter::unreplied;
             f.age = LeadAgeWindow::last7d;
         }},
        {"sort with hyphens and capitals",
         {"--sort", "Newest-Starred"},
         [](auto& f) { f.sort = LeadInboxSort::newestStarred; }},
        {"texts copied unchanged, blanks and empty kept",
         {"--query", " Hiring ", "--source-monitor=", "--filter-tag", "Hot", "--account-tag", "vip",
          "--cursor", "x"},
         [](auto& f) {
             f.query = " Hiring ";
             f.sourceMonitorId = "";
             f.tag = "Hot";
             f.accountTag = "vip";
             f.cursor = "x";
         }},
        {"dates with and without a fraction",
         {"--posted-after", "2025-03-01T10:00:00.250Z", "--filter-posted-before",
          "2025-03-02T10:00:00Z"},
         [](auto& f) {
             // Both dates are UTC. The first is 1740823200 seconds plus .250 of a second, so
             // 250000 microseconds end the number; the second is one day later, 86400 seconds
             // more, without a fraction.
             f.postedAfter = Timestamp::fromMicroseconds(1740823200250000);
             f.postedBefore = Timestamp::fromSeconds(1740909600);
         }},
        {"an unreadable date is left unset",
         {"--posted-after", "yesterday"},
         [](LeadInboxFilter&) {}},
        {"limit with a sign passes unbounded", {"--limit", "-5"}, [](auto& f) { f.limit = -5; }},
        {"limit with a plus sign", {"--filter-limit", "+7"}, [](auto& f) { f.limit = 7; }},
        {"an unreadable limit keeps 50", {"--limit", "ten"}, [](LeadInboxFilter&) {}},
        {"an overflowing limit keeps 50",
         {"--limit", "99999999999999999999"},
         [](LeadInboxFilter&) {}},
    };
    for (const auto& c : cases) {
        auto parsed = LeadOptions::leadFilter(Options(c.words));
        // Has to be an ASSERT: `value()` is read below and belongs to a successful parse.
        ASSERT_TRUE(parsed.ok()) << c.name;
        auto expected = defaultFilter();
        c.expect(expected);
        EXPECT_EQ(parsed.value(), expected) << c.name;
    }
}

// The order of the checks belongs to the parser, not to the command line. `--sort score --state
// closed` reports the state although the sort word was typed first, and `--age 3d --reply x`
// reports the reply filter. The message repeats the word as typed, hence the two blanks in
// "unknown state:  Open".
TEST(LeadFilter, TheFirstBadWordEndsParsingWithItsMessage) {
    const std::vector<std::pair<Words, std::string>> cases{
        {{"--state", "closed"}, "unknown state: closed"},
        {{"--filter-reply", "Maybe"}, "unknown reply filter: Maybe"},
        // The usage text's words are not filter words.
        {{"--age", "today"}, "unknown age: today"},
        {{"--sort", "score"}, "unknown sort: score"},
        {{"--sort", "newest"}, "unknown sort: newest"},
        // Case and blanks are the user's own in the message.
        {{"--state", " Open"}, "unknown state:  Open"},
        // State is read before sort: its failure is the one reported.
        {{"--sort", "score", "--state", "closed"}, "unknown state: closed"},
        {{"--age", "3d", "--reply", "x"}, "unknown reply filter: x"},
    };
    for (const auto& [words, message] : cases) {
        auto parsed = LeadOptions::leadFilter(Options(words));
        ASSERT_FALSE(parsed.ok()) << message;
        EXPECT_EQ(parsed.error().message, message);
    }
}

// A whole number is one optional sign and then digits to the end of the text. A lone sign, a
// second sign, a blank on either side, a point or an exponent makes it unreadable. The last two
// rows sit on the upper edge of 64 bits: the largest value reads, one more gives nothing instead
// of wrapping or clamping.
TEST(LeadOptions, NumberWords) {
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> whole{
        {"0", 0},
        {"42", 42},
        {"+5", 5},
        {"-5", -5},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"5.0", std::nullopt},
        {"1e3", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, value] : whole)
        EXPECT_EQ(LeadOptions::wholeNumber(text), value) << text;

    // These values are exact in binary, so comparing doubles with EXPECT_EQ is sound here; a value
    // like 0.1 would depend on rounding. Blanks are refused at both ends, and a comma does not
    // count as a decimal point.
    const std::vector<std::pair<std::string, std::optional<double>>> decimal{
        {"24", 24.0},         {"0.5", 0.5},          {"+1.5", 1.5},         {"-2", -2.0},
        {".25", 0.25},        {"1e2", 100.0},        {"", std::nullopt},    {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"\t1", std::nullopt}, {"1,5", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& [text, value] : decimal)
        EXPECT_EQ(LeadOptions::decimalNumber(text), value) << text;
    EXPECT_TRUE(std::isinf(*LeadOptions::decimalNumber("inf")));
    // NaN does not equal itself, so it could not be a row of the table above.
    EXPECT_TRUE(std::isnan(*LeadOptions::decimalNumber("nan")));
}

// The fallback depends on whether the first name's value reads, not on whether the option is
// present: `--since-hours soon --sinceHours 3` gives 3, while `--since-hours 6 --sinceHours 3`
// stays at 6. With no second name to try, " 6" gives nothing.
TEST(LeadOptions, SinceHoursTriesTheCamelNameWhenTheFirstDoesNotRead) {
    const std::vector<std::pair<Words, std::optional<double>>> cases{
        {{}, std::nullopt},
        {{"--since-hours", "6"}, 6.0},
        {{"--sinceHours", "3"}, 3.0},
        {{"--since-hours", "6", "--sinceHours", "3"}, 6.0},
        {{"--since-hours", "soon", "--sinceHours", "3"}, 3.0},
        {{"--since-hours", " 6"}, std::nullopt},
    };
    for (const auto& [words, hours] : cases)
        EXPECT_EQ(LeadOptions::sinceHours(Options(words)), hours)
            << ::testing::PrintToString(words);
}

// Unlike `leadFilter`, this reader returns the filter itself and has no error to report. `--limit
// many` therefore keeps 50 and `--sort newest` keeps `lastSeen`, while readable limits such as 0
// and -3 pass unchanged.
TEST(LeadOptions, AccountListFilterKeepsItsDefaultsForUnmatchedWords) {
    // The expected filters are filled by position, so a field added to or moved within
    // LeadAccountListFilter shifts the meaning of these rows.
    struct Case {
        Words words;
        LeadAccountListFilter expected;
    };
    const std::vector<Case> cases{
        {{}, {std::nullopt, std::nullopt, LeadReplyFilter::all, LeadAccountSort::lastSeen, 50, {}}},
        {{"--sort", "last-replied", "--reply", "REPLIED", "--limit", "many"},
         {std::nullopt,
          std::nullopt,
          LeadReplyFilter::replied,
          LeadAccountSort::lastReplied,
          50,
          {}}},
        {{"--tag", "vip", "--has-active-leads", "Yes", "--limit", "0", "--sort", "HANDLE"},
         {"vip", true, LeadReplyFilter::all, LeadAccountSort::handle, 0, {}}},
        {{"--has-active-leads", "no", "--reply", "un-replied", "--limit", "-3"},
         {std::nullopt, false, LeadReplyFilter::all, LeadAccountSort::lastSeen, -3, {}}},
        {{"--has-active-leads", "maybe", "--sort", "newest", "--cursor", "5"},
         {std::nullopt, std::nullopt, LeadReplyFilter::all, LeadAccountSort::lastSeen, 50, {}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadOptions::accountListFilter(Options(c.words)), c.expected)
            << ::testing::PrintToString(c.words);
}

// Case is ignored and several spellings lead to one angle: "soft", "Soft-Mention" and
// "SOFTMENTION" are the same. Blanks are neither trimmed nor taken for hyphens, so "soft mention"
// and " helpful" give nothing.
TEST(LeadOptions, MoveAndAngleWords) {
    const std::vector<std::pair<std::string, std::optional<ReplyAngle>>> angles{
        {"Soft-Mention", ReplyAngle::softMention},
        {"soft", ReplyAngle::softMention},
        {"SOFTMENTION", ReplyAngle::softMention},
        {"ASK", ReplyAngle::question},
        {"ask-question", ReplyAngle::question},
        {"expand-with-your-take", ReplyAngle::expand},
        {"expand", ReplyAngle::expand},
        {"Helpful", ReplyAngle::helpful},
        {"experience", ReplyAngle::experience},
        {"question", ReplyAngle::question},
        {"funny", std::nullopt},
        {"", std::nullopt},
        {" helpful", std::nullopt},
        {"soft mention", std::nullopt},
    };
    for (const auto& [text, angle] : angles)
        EXPECT_EQ(LeadOptions::parseReplyAngle(text), angle) << text;

    const std::vector<std::pair<std::string, std::optional<OutreachMove>>> moves{
        {"reply", OutreachMove::reply},
        {"Quote", OutreachMove::quote},
        {"QUOTE", OutreachMove::quote},
        {"repost", std::nullopt},
        {"", std::nullopt},
        {"reply ", std::nullopt},
    };
    for (const auto& [text, move] : moves) EXPECT_EQ(LeadOptions::outreachMove(text), move) << text;
}

// Pieces are trimmed of blanks and line breaks, and those left empty are dropped: "|a||b|" has
// five pieces and yields two. A comma does not split, and a missing text gives an empty list just
// as an empty one does.
TEST(LeadOptions, StyleAnchorsSplitAtBars) {
    const std::vector<std::pair<std::optional<std::string>, Words>> cases{
        {std::nullopt, {}},
        {"", {}},
        {" Ship it. | | \n Say less. ", {"Ship it.", "Say less."}},
        {"|a||b|", {"a", "b"}},
        {"one, two", {"one, two"}},
    };
    for (const auto& [text, anchors] : cases)
        EXPECT_EQ(LeadOptions::parseExamples(text), anchors) << text.value_or("(none)");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
