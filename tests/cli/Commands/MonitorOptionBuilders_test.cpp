/*
 * Checks how the words after a monitor command become typed filters, schedules, actions and
 * numbers, and how post ids are read out of a CSV. Most tests hold a table of inputs with the
 * expected results and loop over it; they use EXPECT, so one failing row does not hide the rows
 * after it, and the failure message prints the input because rows have no names. An empty optional
 * stands for "no word given" on the input side and "nothing usable" on the result side. Only the
 * last test touches the disk, inside a TemporaryHome.
 */
#include "cli/Commands/MonitorOptionBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/Commands/MonitorCommands.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using namespace MonitorOptionBuilders;
using Words = std::vector<std::string>;

// Fills MonitorFilters by position, so a change in the order of its members must be followed here.
// The two members between minLikes and minViews are set to nullopt, so each row that expects
// filters also expects those two to be absent.
MonitorFilters filtersOf(std::optional<std::string> language, TweetType type,
                         std::optional<std::int64_t> minLikes = {},
                         std::optional<std::int64_t> minViews = {}, Words exclude = {}) {
    return MonitorFilters{std::move(language), type,     minLikes,          std::nullopt,
                          std::nullopt,        minViews, std::move(exclude)};
}

TEST(MonitorOptionBuilders, FiltersAreNoneUntilOneOptionIsUsable) {
    struct Case {
        Words words;
        std::optional<MonitorFilters> filters;
    };
    // An unusable value is dropped without an error and does not spoil its neighbours: "replies"
    // falls back to original while "+5" still counts, and 9223372036854775808, one past the
    // largest int64, leaves only the tweet type. In "--min-views= 5" the space makes the number
    // unreadable, so only the language remains. An empty value after "--language=" does count,
    // unlike the bare flag. "crypto, ,nft," splits into four pieces, of which the two blank ones
    // are discarded.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"--tweet-type", "foo"}, std::nullopt},
        {{"--min-likes", "5k", "--min-views", "1.5"}, std::nullopt},
        {{"--exclude-words", " , ,"}, std::nullopt},
        // Given only as a flag, the language has no value.
        {{"--language"}, std::nullopt},
        {{"--min-likes", "10"}, filtersOf(std::nullopt, TweetType::original, 10)},
        {{"--tweet-type", "With-Replies"}, filtersOf(std::nullopt, TweetType::withReplies)},
        {{"--tweet-type", "replies", "--min-views", "+5"},
         filtersOf(std::nullopt, TweetType::original, std::nullopt, 5)},
        {{"--min-views=-5"}, filtersOf(std::nullopt, TweetType::original, std::nullopt, -5)},
        {{"--min-views= 5", "--language=fr"}, filtersOf("fr", TweetType::original)},
        {{"--language="}, filtersOf("", TweetType::original)},
        {{"--exclude-words", "crypto, ,nft,"},
         filtersOf(std::nullopt, TweetType::original, std::nullopt, std::nullopt,
                   {"crypto", "nft"})},
        {{"--tweet-type", "ALL", "--min-likes", "9223372036854775808"},
         filtersOf(std::nullopt, TweetType::all)},
    };
    for (const auto& c : cases) {
        const Options options(c.words);
        EXPECT_EQ(monitorFilters(options), c.filters) << ::testing::PrintToString(c.words);
    }
}

TEST(MonitorOptionBuilders, ScheduleWords) {
    struct Case {
        std::optional<std::string> word;
        std::optional<MonitorScheduleKind> kind;
    };
    using K = MonitorScheduleKind;
    // Case is ignored but blanks are not trimmed, so " daily" is unknown. "hourly" gives the
    // three-hour schedule, the shortest interval among these rows.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt},
        {"manual", K::manual},
        {"hourly", K::everyThreeHours},
        {"HOURLY", K::everyThreeHours},
        {"3h", K::everyThreeHours},
        {"Every-Three-Hours", K::everyThreeHours},
        {"every_3_hours", K::everyThreeHours},
        {"6h", K::everySixHours},
        {"every-six-hours", K::everySixHours},
        {"12h", K::twiceDaily},
        {"Twice-A-Day", K::twiceDaily},
        {"twice_daily", K::twiceDaily},
        {"daily", K::daily},
        {" daily", std::nullopt},
        {"weekly", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseScheduleKind(c.word), c.kind) << c.word.value_or("(none)");
}

TEST(MonitorOptionBuilders, ASchedulesIsAlwaysWholeAndAnOverrideNeedsOneOfItsOptions) {
    const std::string zone = "Europe/Berlin";
    const Options hourMinute({"--hour", "7", "--minute", "30"});
    EXPECT_EQ(
        monitorSchedule(hourMinute, zone),
        (MonitorSchedule{MonitorScheduleKind::manual, "Europe/Berlin", 7, 30, false, {}, {}}));
    // Bad words do not make the schedule fail: "weekly" falls back to manual and "nine" leaves the
    // hour empty, while the readable time zone still replaces the default one passed in.
    const Options unusable({"--schedule", "weekly", "--hour", "nine", "--timezone", "Asia/Tokyo"});
    EXPECT_EQ(monitorSchedule(unusable, zone),
              (MonitorSchedule{MonitorScheduleKind::manual, "Asia/Tokyo", {}, {}, false, {}, {}}));
    EXPECT_EQ(monitorSchedule(Options({"--schedule", "12h", "--hour", "25"}), zone).kind,
              MonitorScheduleKind::twiceDaily);
    // The hour is kept as read, with no range check at this step, so code that uses the schedule
    // cannot assume 0 to 23.
    EXPECT_EQ(monitorSchedule(Options({"--schedule", "12h", "--hour", "25"}), zone).hour, 25);

    // Filter options alone must not produce an override, or changing a filter would also reset the
    // schedule to manual.
    EXPECT_EQ(monitorScheduleOverride(Options({"--language", "en", "--min-likes", "3"}), zone),
              std::nullopt);
    // A flag carries no value, so it overrides nothing.
    EXPECT_EQ(monitorScheduleOverride(Options({"--schedule"}), zone), std::nullopt);
    // An option with an unreadable value still counts as given, unlike a bare flag: the override
    // exists, with the minute left empty and the kind at manual.
    EXPECT_EQ(
        monitorScheduleOverride(Options({"--minute", "x"}), zone),
        (MonitorSchedule{MonitorScheduleKind::manual, "Europe/Berlin", {}, {}, false, {}, {}}));
    EXPECT_EQ(
        monitorScheduleOverride(Options({"--hour=9"}), zone),
        (MonitorSchedule{MonitorScheduleKind::manual, "Europe/Berlin", 9, {}, false, {}, {}}));
    // Adaptive only when asked for, and then an override by itself.
    EXPECT_EQ(monitorSchedule(Options({"--schedule", "daily", "--adaptive"}), zone),
              (MonitorSchedule{MonitorScheduleKind::daily, "Europe/Berlin", {}, {}, true, {}, {}}));
    // The flag comes first here to show that it does not swallow the option after it: "--schedule"
    // still gets its value, 6h.
    EXPECT_EQ(monitorScheduleOverride(Options({"--adaptive", "--schedule", "6h"}), zone),
              (MonitorSchedule{
                  MonitorScheduleKind::everySixHours, "Europe/Berlin", {}, {}, true, {}, {}}));
}

TEST(MonitorOptionBuilders, EmailDeliveryPrefersTheHyphenatedName) {
    struct Case {
        Words words;
        std::optional<MonitorEmailDelivery> delivery;
    };
    // The hyphenated name wins in either order, and it wins even with an unusable value: "daily"
    // next to a valid "digest" gives nothing, with no fallback to the other spelling.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{"--emailDelivery", "INSTANT"}, MonitorEmailDelivery::instant},
        {{"--email-delivery", "Off"}, MonitorEmailDelivery::off},
        {{"--email-delivery", "daily"}, std::nullopt},
        {{"--email-delivery", "daily", "--emailDelivery", "digest"}, std::nullopt},
        {{"--emailDelivery", "digest", "--email-delivery", "instant"},
         MonitorEmailDelivery::instant},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitorEmailDelivery(Options(c.words)), c.delivery)
            << ::testing::PrintToString(c.words);
}

TEST(MonitorOptionBuilders, ActionWords) {
    using S = MonitorScheduleAction;
    const std::vector<std::pair<std::optional<std::string>, std::optional<S>>> schedule{
        {std::nullopt, std::nullopt}, {"LIST", S::list},       {"list ", std::nullopt},
        {"Fire-Due", S::fireDue},     {"FIREDUE", S::fireDue}, {"due", S::fireDue},
        {"fire due", std::nullopt},
    };
    for (const auto& [word, action] : schedule)
        EXPECT_EQ(parseMonitorScheduleAction(word), action) << word.value_or("(none)");

    using L = MonitorLaunchAgentAction;
    // Several words share one action, and the two vocabularies stay apart: "Fire-Due" is a
    // schedule action but is unknown here.
    const std::vector<std::pair<std::optional<std::string>, std::optional<L>>> launchd{
        {std::nullopt, std::nullopt}, {"PRINT", L::render},        {"Render", L::render},
        {"plist", L::render},         {"status", L::status},       {"install", L::install},
        {"remove", L::uninstall},     {"Uninstall", L::uninstall}, {"repair", L::repair},
        {"Fire-Due", std::nullopt},
    };
    for (const auto& [word, action] : launchd)
        EXPECT_EQ(parseMonitorLaunchAgentAction(word), action) << word.value_or("(none)");
}

TEST(MonitorOptionBuilders, StaggerIsThirtyWhenUnreadableAndHeldBetweenZeroAndADay) {
    struct Case {
        Words words;
        double seconds;
    };
    // Unreadable text gives the default of 30, while a readable number outside the range is moved
    // to the nearer bound, so "-5" becomes 0 and "86401" becomes 86400. "nan" and "inf" count as
    // readable. NaN compares false with both bounds, so a plain range check would let it through;
    // it has to come out as 0.
    const std::vector<Case> cases{
        {{}, 30},
        {{"--stagger-seconds", "soon"}, 30},
        {{"--stagger-seconds", " 5"}, 30},
        {{"--stagger-seconds", "5s"}, 30},
        {{"--stagger-seconds="}, 30},
        {{"--stagger-seconds", "2.5"}, 2.5},
        {{"--stagger-seconds", "1e2"}, 100},
        {{"--stagger-seconds", "-5"}, 0},
        {{"--stagger-seconds", "nan"}, 0},
        {{"--stagger-seconds", "-inf"}, 0},
        {{"--stagger-seconds", "inf"}, 86'400},
        {{"--stagger-seconds", "86401"}, 86'400},
        {{"--stagger-seconds", "1e300"}, 86'400},
    };
    for (const auto& c : cases)
        EXPECT_EQ(staggerSeconds(Options(c.words)), c.seconds) << ::testing::PrintToString(c.words);
}

TEST(MonitorOptionBuilders, WholeNumbers) {
    // The whole text must be one number with at most one sign, so a parser that strips a leading
    // plus has to refuse "+-1". Both int64 limits are accepted, and one past the maximum gives
    // nothing instead of a clamped value.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
        {"0", 0},
        {"+7", 7},
        {"-7", -7},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
        {"abc", std::nullopt},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& [text, number] : cases) EXPECT_EQ(wholeNumber(text), number) << text;
}

TEST(MonitorCSV, QuotesToggleAndEveryLineBreakEndsARow) {
    using Rows = std::vector<Words>;
    // A quote only switches quoting on or off and is never kept, so doubled quotes vanish and a
    // quote in mid-field protects the comma in ab"c,d"e. A final line break adds no row, but a
    // blank line between rows gives a row with one empty field. "\r\n" counts as one break.
    const std::vector<std::pair<std::string, Rows>> cases{
        {"", {}},
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2", {{"a", "b"}, {"1", "2"}}},
        {"a\n\nb", {{"a"}, {""}, {"b"}}},
        {"\"1,5\",x", {{"1,5", "x"}}},
        {"\"say \"\"hi\"\"\"", {{"say hi"}}},
        {"ab\"c,d\"e", {{"abc,de"}}},
        {"\"line\nbreak\"", {{"line\nbreak"}}},
        {"a\u2028b\u0085c\vd\fe\rf", {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}},
        {"a,", {{"a", ""}}},
    };
    for (const auto& [text, rows] : cases)
        EXPECT_EQ(MonitorCommands::parseCSV(text), rows) << ::testing::PrintToString(text);
}

TEST(MonitorCSV, PostIdsComeFromThePostIdColumn) {
    TemporaryHome home;
    auto write = [&](const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes as given, including the byte order mark and the invalid byte
        // below. The temporary stream closes at the end of its statement, so the file is complete
        // before its path is returned.
        auto path = home.base() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    };
    using Ids = std::set<std::string>;
    // The header matches after the byte order mark, blanks and case are set aside, but "post-id"
    // is a different name. Ids are trimmed, repeats merge, and rows with a missing or blank id are
    // skipped. Of two post_id columns the first is used. An invalid byte turns into U+FFFD; the
    // literal is split after \xFF because the 7 would otherwise be read as part of the hex escape.
    const std::vector<std::pair<std::string, Ids>> cases{
        {"\xEF\xBB\xBF  POST_ID ,x\n10,a\n 11\t,b\n10,c\n", {"10", "11"}},
        {"handle,post_id\nann\nbob,\"12,3\"\ncy,   \n", {"12,3"}},
        {"post-id\n10\n", {}},
        {"post_id\n", {}},
        {"x,post_id,post_id\n1,2,3\n", {"2"}},
        {"post_id\n\xFF"
         "7\n",
         {"\xEF\xBF\xBD"
          "7"}},
    };
    int n = 0;
    for (const auto& [text, ids] : cases)
        EXPECT_EQ(MonitorCommands::csvPostIds(write("c" + std::to_string(n++) + ".csv", text)), ids)
            << ::testing::PrintToString(text);
    // A file that cannot be found gives an empty set, the same answer as a file without usable
    // ids, so a caller cannot tell the two apart from the result.
    EXPECT_EQ(MonitorCommands::csvPostIds(home.base() / "missing.csv"), Ids{});
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
