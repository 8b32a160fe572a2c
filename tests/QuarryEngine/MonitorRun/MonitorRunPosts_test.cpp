// The pure post rules of a monitor run: post records from search answers, the assembly gate,
// the judge partition, verdict filing, matched terms and the newest trustworthy id.

#include <gtest/gtest.h>

#include "QuarryCore/Monitor/MonitorRunPosts.h"
#include "QuarryCore/Post/Snowflake.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Checks the rules of MonitorRunPosts on hand-built posts, with the clock passed in as
// milliseconds so that no result depends on the real time. idAt turns a time into an id by placing
// the milliseconds since Snowflake::epochMs above 22 zero bits, so it gives the smallest id of
// that millisecond and a later time gives a larger id. Larger tests walk a table of cases and
// compare each outcome; the others build one small set of posts and follow it through a single
// rule.
std::string idAt(std::int64_t ms) {
    return std::to_string((ms - Snowflake::epochMs) << 22);
}

TweetData post(std::string id, std::string handle = "alice", std::string text = "hello") {
    TweetData t{};
    t.postId = std::move(id);
    t.handle = std::move(handle);
    t.text = std::move(text);
    return t;
}

TEST(MonitorRunPostsTest, PostIdComesFromTheStatusURLOrIsSynthetic) {
    struct Case {
        std::optional<std::string> url;
        std::string handle, text, id;
    };
    // Reading stops at the first character that is not a number, so "123abc" gives 123. A link
    // with no number after "status/" falls back to the same synthetic id as a missing link: the
    // handle without "@", then "::", then the text, both trimmed and in lower case.
    const Case cases[] = {
        {"https://x.com/a/status/123abc", "a", "t", "123"},
        {"  https://x.com/a/status/1890000000000000001?s=20  ", "a", "t", "1890000000000000001"},
        // Any script's digits are number characters.
        {"https://x.com/a/status/\u0661\u0662\u0663", "a", "t", "\u0661\u0662\u0663"},
        {"https://x.com/a/status/", " @Alice ", " Hello World ", "alice::hello world"},
        {"https://x.com/a/likes", "Bob", "Hi", "bob::hi"},
        {std::nullopt, " @Alice ", " Hello World ", "alice::hello world"},
    };
    for (const Case& c : cases) {
        XPost x{};
        x.url = c.url;
        x.handle = c.handle;
        x.text = c.text;
        TweetData t = MonitorRunPosts::tweetData(x);
        EXPECT_EQ(t.postId, c.id) << c.url.value_or("(none)");
        EXPECT_EQ(t.url, c.url.value_or(""));
        EXPECT_EQ(t.handle, c.handle) << "copied unchanged";
        EXPECT_EQ(t.text, c.text) << "copied unchanged";
    }
    // The synthetic id keeps 80 user-perceived characters of the text.
    XPost longText{};
    longText.handle = "h";
    // 79 letters and an "e" with a combining accent make 80 characters, though the last takes two
    // code points. A cut by code points or bytes would drop the accent; a right cut drops just
    // "tail".
    longText.text = std::string(79, 'x') + "e\u0301" + "tail";
    EXPECT_EQ(MonitorRunPosts::tweetData(longText).postId,
              "h::" + std::string(79, 'x') + "e\u0301");
}

TEST(MonitorRunPostsTest, CountsDatesAndFlagsOfAnAnswerAreRead) {
    XPost x{};
    x.url = "https://x.com/a/status/42";
    x.handle = "a";
    x.text = "t";
    x.likes = "1.5k";
    x.views = "2,000";
    // A count that cannot be read stays empty instead of becoming 0, so it can be told apart from
    // a post with no replies.
    x.replies = "lots";
    x.verified = true;
    x.postedAt = "2025-03-01T14:05:09.250Z";
    TweetData t = MonitorRunPosts::tweetData(x);
    EXPECT_EQ(t.likes, 1500);
    EXPECT_EQ(t.views, 2000);
    EXPECT_EQ(t.replies, std::nullopt);
    EXPECT_TRUE(t.verified);
    ASSERT_TRUE(t.postedAt);
    EXPECT_EQ(t.postedAt->rfc3339(), "2025-03-01T14:05:09Z");
    // An unreadable date leaves the time empty and the post is still built. An absent verified
    // flag reads as false.
    x.postedAt = "yesterday";
    x.verified.reset();
    t = MonitorRunPosts::tweetData(x);
    EXPECT_EQ(t.postedAt, std::nullopt);
    EXPECT_FALSE(t.verified);
}

TEST(MonitorRunPostsTest, AssemblyGateRefusesUnfaithfulPosts) {
    const std::int64_t ceiling = 1'750'000'000'000;
    // The window runs from one hour to ten minutes before the ceiling. Its lower end is exclusive
    // and its upper end inclusive: a post equal to since is refused, one equal to max passes.
    const std::string since = idAt(ceiling - 3'600'000);
    const std::string max = idAt(ceiling - 600'000);
    struct Case {
        const char* what;
        TweetData post;
        std::optional<std::string> sinceId, maxId;
        bool accepted;
    };
    // Each window row sits on a boundary or one millisecond past it. The 14-digit id is
    // numerically far below since, so it passes only because ids that short are not compared; in
    // the last row the short window ids "123" and "456" are skipped in the same way.
    const Case cases[] = {
        {"no handle", post(idAt(ceiling - 1), ""), {}, {}, false},
        {"no text", post(idAt(ceiling - 1), "a", ""), {}, {}, false},
        {"no id", post(""), {}, {}, false},
        {"14 digits skip the id tests", post("99999999999999"), since, max, true},
        {"synthetic id", post("alice::hello"), since, max, true},
        {"time at the ceiling", post(idAt(ceiling)), {}, {}, true},
        {"one millisecond later", post(idAt(ceiling + 1)), {}, {}, false},
        {"equal to since id", post(since), since, {}, false},
        {"just newer than since id", post(idAt(ceiling - 3'599'999)), since, {}, true},
        {"equal to max id", post(max), {}, max, true},
        {"newer than max id", post(idAt(ceiling - 599'999)), {}, max, false},
        {"short window ids are ignored", post(idAt(ceiling - 1)), "123", "456", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorRunPosts::assemblyAccepts(c.post, c.sinceId, c.maxId, ceiling), c.accepted)
            << c.what;
}

TEST(MonitorRunPostsTest, PartitionSettlesObviousNoiseWithoutTheJudge) {
    // Posts 1 to 3 are noise in either mode: blank text, the handle Grok in any case, and text
    // that opens with @grok after trimming. Post 4 shows that a handle merely starting with "grok"
    // is not enough.
    const std::vector<TweetData> posts = {
        post("1", "alice", "   "),
        post("2", "Grok", "anything"),
        post("3", "bob", "  @GROK what is this"),
        post("4", "grokfan", "hiring a designer"),
        post("5", "carol", "looking for a plumber"),
        post("6", "dave", "  need DESIGNERS now  " + std::string(60, 'z')),
    };
    const std::string find = "founders hiring designers";
    bool economy = false;
    // The mode is read through a callable that captures the flag by reference, so setting economy
    // below changes the next partition without a new lambda.
    auto economyMode = [&] { return economy; };

    auto off = MonitorRunPosts::partitionForJudge(posts, find, economyMode);
    ASSERT_EQ(off.autoNoise.size(), 3u);
    EXPECT_EQ(off.autoNoise[0], (RelevanceDecision{"1", RelevanceJudgment::noise, {}, ""}));
    EXPECT_EQ(off.autoNoise[2].sourceQuote, "@GROK what is this");
    ASSERT_EQ(off.judge.size(), 3u);
    EXPECT_EQ(off.judge[0].postId, "4");

    economy = true;
    auto on = MonitorRunPosts::partitionForJudge(posts, find, economyMode);
    // Economy mode also settles posts that share no word with the find text. Post 5 goes; post 4
    // stays for "hiring" and post 6 for "DESIGNERS", as case is ignored.
    ASSERT_EQ(on.autoNoise.size(), 4u);
    EXPECT_EQ(on.autoNoise[3].postId, "5");
    // The quote is the trimmed text's first 40 characters.
    EXPECT_EQ(on.judge.size(), 2u);

    // A find text of stop words and short words filters nothing by keyword.
    auto none = MonitorRunPosts::partitionForJudge(posts, "people who do it", economyMode);
    // Economy is still on here, yet posts 4, 5 and 6 all reach the judge: with no usable find
    // words, a keyword filter would otherwise throw everything away.
    EXPECT_EQ(none.judge.size(), 3u);
    EXPECT_EQ(MonitorRunPosts::judgeTokens("The founders, of Zürich: hiring in 2025!"),
              (std::vector<std::string>{"founders", "zürich", "hiring", "2025"}));
}

TEST(MonitorRunPostsTest, DecisionMapKeepsTheFirstVerdictForAHarvestedPost) {
    const std::vector<TweetData> tweets = {post("1"), post("2")};
    // The verdict for "9" names a post that was not harvested and is dropped, and the second
    // verdict for "2" does not replace the first. Post 1 has no verdict and gets no entry, hence a
    // size of 1.
    const std::vector<RelevanceDecision> decisions = {
        {"2", RelevanceJudgment::weak, "first", {}},
        {"9", RelevanceJudgment::strong, {}, {}},
        {"2", RelevanceJudgment::strong, "second", {}},
    };
    auto map = MonitorRunPosts::decisionMap(decisions, tweets);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("2").reason, "first");
}

TEST(MonitorRunPostsTest, MatchedTermsAreSortedDistinctWordsTheTextHolds) {
    struct Case {
        std::string text, find, operators;
        std::vector<std::string> terms;
    };
    // In the first row "designer" comes from the operators, since the text does not hold
    // "designers", and "hiring" is listed once though both sources name it. The later rows show
    // that a plain number such as 2025 is dropped while one too large for 64 bits is kept as a
    // word, and that "replies", "retweets" and "the" are left out even when the text holds them.
    const Case cases[] = {
        {"Founders hiring a designer, hiring now",
         "founders hiring designers",
         "(\"hiring\" OR designer) lang:en -is:retweet min_faves:5",
         {"designer", "founders", "hiring"}},
        {"nothing here", "founders", "lang:en", {}},
        {"released 2025 and 2025abc", "x", "2025 2025abc", {"2025abc"}},
        {"id 99999999999999999999 seen", "99999999999999999999", "", {"99999999999999999999"}},
        {"the replies and retweets", "replies retweets the", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MonitorRunPosts::matchedTerms(c.text, c.find, c.operators), c.terms) << c.text;
}

TEST(MonitorRunPostsTest, NewestValidIdIgnoresFutureAndMalformedIds) {
    const std::int64_t now = 1'750'000'000'000;
    // Four of the six fall out: one a millisecond in the future, one too large for 64 bits, one
    // synthetic and one of 14 digits. Of the two left, the one from a second ago wins.
    const std::vector<TweetData> posts = {
        post(idAt(now - 5000)), post(idAt(now + 1)),    post("99999999999999999999"),
        post("abc::def"),       post(idAt(now - 1000)), post("12345678901234"),
    };
    EXPECT_EQ(MonitorRunPosts::newestValidSnowflakeId(posts, now), idAt(now - 1000));
    // With no valid id the answer is empty, not the best of the bad ones.
    EXPECT_EQ(MonitorRunPosts::newestValidSnowflakeId({post(idAt(now + 1))}, now), std::nullopt);
    EXPECT_TRUE(MonitorRunPosts::isValidSnowflake(idAt(now), now));
    EXPECT_FALSE(MonitorRunPosts::isValidSnowflake(idAt(now) + "0", now));
}

TEST(MonitorRunPostsTest, NewestFirstComparesIdsAsDecimalText) {
    // Plain text order, newest first, would put "99" and "9" ahead of "100". The expected order
    // needs the longer id to count as larger before digits are compared.
    std::vector<TweetData> posts = {post("9"), post("100"), post("10"), post("99")};
    MonitorRunPosts::sortNewestFirst(posts);
    std::vector<std::string> ids;
    for (auto& p : posts) ids.push_back(p.postId);
    EXPECT_EQ(ids, (std::vector<std::string>{"100", "99", "10", "9"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
