#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <QtCore/QVariantList>

#include "Quarry/Monitors/CaughtPostRow.h"
#include "Quarry/Monitors/MonitorFeedListModel.h"
#include "Quarry/Monitors/Sparkline.h"
#include "QuarryCore/Time/LocalCalendar.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using F = CaughtPostRow::Field;

TEST(CaughtPostRowText, CompactCountsRoundAsTheRowShowsThem) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {-5, "-5"},          {0, "0"},           {999, "999"},
        {1'000, "1K"},       {1'500, "1.5K"},    {9'999, "10K"},
        {12'345, "12K"},     {999'999, "999K"},  {1'000'000, "1M"},
        {2'500'000, "2.5M"}, {9'999'999, "10M"}, {12'345'678, "12M"},
    };
    for (const auto& [count, text] : cases) EXPECT_EQ(compactCount(count), text) << count;
}

TEST(CaughtPostRowText, TheReplyLabelNamesTheHandleOnceWithOneAt) {
    TweetData post{};
    post.replyToHandle = "@some_founder";
    EXPECT_EQ(CaughtPostRow::replyLabel(post), "replying to @some_founder");
    post.replyToHandle = "some_founder";
    EXPECT_EQ(CaughtPostRow::replyLabel(post), "replying to @some_founder");
    post.replyToHandle = "";
    post.inReplyToStatusId = "1";
    EXPECT_EQ(CaughtPostRow::replyLabel(post), "reply");
}

// Ranges are in UTF-16 units of the text; the texts below are UTF-8.
TEST(CaughtPostRowText, TermsColourTheirFirstOccurrenceWhateverTheCase) {
    struct Case {
        const char* text;
        std::vector<std::string> terms;
        std::vector<TextRange> ranges;
    };
    const std::vector<Case> cases = {
        // The first of two occurrences, found case-insensitively; a missing or empty term
        // changes nothing.
        {"Need a Lead? lead gen", {"lead", "", "absent"}, {{7, 4}}},
        // Folding makes one character two: the match covers the whole original character.
        {"Die STRASSE", {"straße"}, {{4, 7}}},
        {"Die Straße ist lang", {"STRASSE"}, {{4, 6}}},
        // A term that ends inside a folded character takes that whole character.
        {"Maß", {"mas"}, {{0, 3}}},
        // A character outside the basic plane is two units long.
        {"\xF0\x9F\x98\x80 Ünïcode", {"ÜNÏ"}, {{3, 3}}},
        // Overlapping terms each keep their own range.
        {"designer hiring", {"designer", "sign"}, {{0, 8}, {2, 4}}},
    };
    for (const auto& c : cases) {
        const auto ranges = CaughtPostRow::highlightedRanges(c.text, c.terms);
        EXPECT_EQ(ranges, c.ranges) << c.text;
        const auto length = QString::fromUtf8(c.text).size();
        for (const auto& r : ranges) {
            EXPECT_GE(r.start, 0) << c.text;
            EXPECT_LE(r.start + r.length, length) << c.text;
        }
    }
}

TEST(CaughtPostRowText, MonitorChipsLeaveOutTheSelectedMonitor) {
    const std::map<std::string, std::string> names{{"a", "Alpha"}, {"b", "Beta"}};
    struct Case {
        std::vector<std::string> ids;
        std::optional<std::string> selected;
        CaughtPostRow::Chips chips;
    };
    const std::vector<Case> cases = {
        {{"a"}, std::nullopt, {"from", {"Alpha"}}},
        {{"a"}, "a", {}},
        {{"a", "b"}, "a", {"also in", {"Beta"}}},
        {{"a"}, "c", {}},
        {{"a", "b"}, "c", {"also in", {"Alpha", "Beta"}}},
        {{"x"}, std::nullopt, {"from", {"x"}}},
        {{}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        CaughtPost post{};
        post.monitorIds = c.ids;
        EXPECT_EQ(CaughtPostRow::monitorChips(post, names, c.selected), c.chips)
            << c.ids.size() << " " << c.selected.value_or("-");
    }
}

TEST(CaughtPostRowText, OnlyHttpsMediaIsLoaded) {
    const auto tile = [](std::string url, std::optional<std::string> thumbnail) {
        TweetMedia media{};
        media.url = std::move(url);
        media.thumbnailURL = std::move(thumbnail);
        return CaughtPostRow::mediaTile(media);
    };
    EXPECT_EQ(tile("https://pbs.example/a.jpg", std::nullopt),
              (CaughtPostRow::MediaTile{"https://pbs.example/a.jpg", true}));
    EXPECT_EQ(tile("https://pbs.example/a.mp4", "https://pbs.example/a.jpg"),
              (CaughtPostRow::MediaTile{"https://pbs.example/a.jpg", true}));
    // Another scheme is never fetched; the tile keeps its placeholder.
    for (const char* address : {"http://pbs.example/a.jpg", "file:///etc/passwd",
                                "ftp://host/a.jpg", "data:image/png;base64,AAAA"})
        EXPECT_EQ(tile(address, std::nullopt), (CaughtPostRow::MediaTile{"", true})) << address;
    // An address that does not parse leaves an empty tile.
    EXPECT_EQ(tile("http://[bad", std::nullopt), (CaughtPostRow::MediaTile{"", false}));
    EXPECT_EQ(tile("", std::nullopt), (CaughtPostRow::MediaTile{"", false}));
}

TEST(CaughtPostRowText, ARowWithEveryPartAndARowWithNone) {
    const Timestamp now = Timestamp::fromSeconds(1'780'000'000);
    MonitorFeedItem full{};
    full.caughtPost.id = "p1";
    full.caughtPost.post.handle = "jo";
    full.caughtPost.post.displayName = "jo lee";
    full.caughtPost.post.verified = true;
    full.caughtPost.post.authorFollowers = 1234;
    full.caughtPost.post.postedAt = now.addingSeconds(-300);
    full.caughtPost.post.text = "Looking for a designer";
    full.caughtPost.post.replies = 0;
    full.caughtPost.post.likes = 1500;
    full.caughtPost.post.views = 12'345;
    full.caughtPost.post.replyToHandle = "@someone";
    TweetMedia video{};
    video.id = "m1";
    video.kind = TweetMediaKind::video;
    video.url = "https://video.example/v.mp4";
    full.caughtPost.post.media = {video};
    full.caughtPost.matchedTerms = {"designer"};
    full.caughtPost.relevance = MatchStrength::strong;
    full.caughtPost.matchReason = "Hiring now";
    full.caughtPost.sourceQuote = "need a designer";
    full.caughtPost.starred = true;
    full.caughtPost.monitorIds = {"a"};
    full.memory.lastContactedAt = now.addingSeconds(-7200);
    full.memory.seenCount = 3;
    const auto row = CaughtPostRow::value(full, {{"a", "Alpha"}}, std::nullopt, now, true, true);
    EXPECT_EQ(row[F::initial].toString(), "J");
    EXPECT_EQ(row[F::name].toString(), "jo lee");
    EXPECT_EQ(row[F::handle].toString(), "@jo");
    EXPECT_TRUE(row[F::unreadBar].toBool());
    EXPECT_EQ(row[F::time].toString(), "5m ago");
    EXPECT_TRUE(row[F::strong].toBool());
    EXPECT_EQ(row[F::replyLine].toString(), "replying to @someone");
    EXPECT_EQ(row[F::reason].toString(), "Hiring now");
    EXPECT_EQ(row[F::quote].toString(), "Grok: \u201cneed a designer\u201d");
    EXPECT_EQ(row[F::memory].toStringList(),
              (QStringList{"last contacted 2h ago", "seen 3x", "starred"}));
    QStringList metrics;
    for (const auto& m : row[F::metrics].toList())
        metrics.push_back(m.toMap()["symbol"].toString() + " " + m.toMap()["text"].toString());
    EXPECT_EQ(metrics, (QStringList{"bubble.left 0", "heart 1.5K", "chart.bar 12K"}));
    EXPECT_EQ(row[F::starIcon].toString(), "star.fill");
    EXPECT_EQ(row[F::starTooltip].toString(), "Starred, in Lead Inbox");
    EXPECT_EQ(row[F::chipsLabel].toString(), "from");
    EXPECT_EQ(row[F::chips].toStringList(), QStringList{"Alpha"});
    EXPECT_EQ(row[F::media].toList().at(0).toMap()["symbol"].toString(), "play.rectangle");

    // A weak match keeps its reason to itself; nothing optional is shown.
    MonitorFeedItem bare{};
    bare.caughtPost.id = "p2";
    bare.caughtPost.post.handle = "anon";
    bare.caughtPost.post.text = "hello";
    bare.caughtPost.relevance = MatchStrength::weak;
    bare.caughtPost.matchReason = "not shown";
    bare.caughtPost.seen = true;
    bare.memory.seenCount = 1;
    const auto none = CaughtPostRow::value(bare, {}, std::nullopt, now, false, false);
    EXPECT_EQ(none[F::name].toString(), "@anon");
    EXPECT_EQ(none[F::initial].toString(), "A");
    for (const auto key : {F::followers, F::time, F::replyLine, F::reason, F::quote, F::chipsLabel})
        EXPECT_EQ(none[key].toString(), "") << CaughtPostRow::fieldName(key).constData();
    for (const auto key : {F::memory, F::metrics, F::media, F::chips, F::highlights})
        EXPECT_TRUE(none[key].toList().isEmpty()) << CaughtPostRow::fieldName(key).constData();
    EXPECT_FALSE(none[F::strong].toBool());
    EXPECT_FALSE(none[F::unreadBar].toBool());
    EXPECT_FALSE(none[F::showHide].toBool());
    EXPECT_EQ(none[F::starTooltip].toString(), "Star to Lead Inbox");

    // A present but empty display name shows no name and no initial.
    bare.caughtPost.post.displayName = "";
    const auto empty = CaughtPostRow::value(bare, {}, std::nullopt, now, false, false);
    EXPECT_EQ(empty[F::name].toString(), "");
    EXPECT_EQ(empty[F::initial].toString(), "");

    // Every field is set, and is a role of the feed's list under its name, the post's id as the
    // id role: a field left out would never reach its row.
    const auto roles = MonitorFeedListModel().roleNames();
    for (std::size_t i = 0; i < CaughtPostRow::fieldCount; ++i) {
        const auto field = static_cast<F>(i);
        const auto name = CaughtPostRow::fieldName(field);
        EXPECT_TRUE(none[field].isValid()) << name.constData();
        EXPECT_EQ(roles.key(name), field == F::postId ? MonitorFeedListModel::IdRole
                                                      : MonitorFeedListModel::roleOf(field))
            << name.constData();
    }
    EXPECT_EQ(static_cast<std::size_t>(roles.size()), CaughtPostRow::fieldCount + 2);
}

MonitorRun finishedRun(Timestamp started, std::optional<Timestamp> finished, std::int64_t posts) {
    MonitorRun run{};
    run.startedAt = started;
    run.finishedAt = finished;
    run.newPosts = posts;
    return run;
}

TEST(SparklineDays, RunsCountForTheLocalDayTheyFinishedOnAcrossADaylightSavingChange) {
    // Noon on 2026-03-30 in Berlin, the day after the clocks went forward (UTC+1 to UTC+2).
    const Timestamp now = Timestamp::fromSeconds(1'774'864'800);
    const LocalCalendar calendar("Europe/Berlin");
    const Timestamp today = calendar.startOfDay(now);
    ASSERT_EQ(now.secondsSince(today), 12 * 3600);
    // 00:30 local on the 29th is 23:30 UTC on the 28th: the 29th's bucket, not the 28th's.
    const Timestamp earlyOnChangeDay = Timestamp::fromSeconds(1'774'740'600);
    // 23:30 local on the 29th (summer time) is 21:30 UTC.
    const Timestamp lateOnChangeDay = Timestamp::fromSeconds(1'774'819'800);
    // A run started before midnight and finished after it counts for the day it finished.
    const Timestamp beforeMidnight = Timestamp::fromSeconds(1'774'821'000); // 23:50 on the 29th
    const Timestamp afterMidnight = today.addingSeconds(600);
    const std::vector<MonitorRun> runs = {
        finishedRun(earlyOnChangeDay, std::nullopt, 2),
        finishedRun(lateOnChangeDay.addingSeconds(-60), lateOnChangeDay, 3),
        finishedRun(beforeMidnight, afterMidnight, 12),
        // 14 days before today is outside the chart; 13 days is its first bar.
        finishedRun(calendar.addingDays(today, -14)->addingSeconds(3600), std::nullopt, 50),
        finishedRun(calendar.addingDays(today, -13)->addingSeconds(3600), std::nullopt, 1),
    };
    const auto totals = Sparkline::dayTotals(runs, now, calendar);
    ASSERT_EQ(totals.size(), 14u);
    std::vector<std::int64_t> expected(14, 0);
    expected[0] = 1;
    expected[12] = 5;
    expected[13] = 12;
    EXPECT_EQ(totals, expected);

    const auto heights = Sparkline::barHeights(totals);
    EXPECT_DOUBLE_EQ(heights[13], 28);
    EXPECT_DOUBLE_EQ(heights[1], 2);
    EXPECT_DOUBLE_EQ(Sparkline::barHeights({3, 12})[0], 7);
    for (double h : Sparkline::barHeights(std::vector<std::int64_t>(14, 0))) EXPECT_DOUBLE_EQ(h, 2);
    EXPECT_EQ(Sparkline::tooltip(1), "1 post caught");
    EXPECT_EQ(Sparkline::tooltip(2), "2 posts caught");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
