/*
 * Checks how LeadTriage::rank() picks which caught posts to answer first. Posts go through
 * filtering, scoring, ordering and a walk that takes one post per account until the limit is
 * reached, and the tests look at each stage through the result's recommendations, counts and page.
 * post() and input() build a plain case that a test then alters, with times measured from the
 * fixed kNow. sortedWalk() is a simple second version of the same ranking, against which rank() is
 * compared on random posts. The last test covers the JSON form of the request and result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

#include "QuarryEngine/Lead/LeadTriage.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// A fixed clock makes ages, and so scores, exact. input() hands it to the ranker and sortedWalk()
// reads it directly, so both must keep using this one value.
const Timestamp kNow = Timestamp::fromSeconds(1767225600);

// A negative number of hours gives a time after kNow.
Timestamp hoursAgo(double h) {
    return kNow.addingSeconds(-h * 3600);
}

// By default a post is strong, unseen and caught just now, which scores 1.27. Both catch times get
// the same moment, so a post has a single age.
CaughtPost post(std::string id, std::string handle, MatchStrength relevance = MatchStrength::strong,
                Timestamp caught = kNow) {
    TweetData t{};
    t.postId = id;
    t.url = "https://x.com/" + handle + "/status/" + id;
    t.handle = handle;
    t.text = "We need a designer for our launch";
    CaughtPost p{};
    p.id = id;
    p.post = t;
    p.relevance = relevance;
    p.firstCaughtAt = p.lastCaughtAt = caught;
    return p;
}

// The plain case has no prior contact, leads, voice profile or cutoff. Tests switch these on by
// changing the returned value before ranking.
LeadTriage::Input input(std::vector<CaughtPost> posts, std::int64_t limit = 5,
                        std::optional<double> sinceHours = std::nullopt) {
    LeadTriage::Input in;
    in.posts = std::move(posts);
    in.lastContactedAt = [](const std::string&) { return std::optional<Timestamp>{}; };
    in.request = {sinceHours, limit};
    in.now = kNow;
    return in;
}

TEST(LeadTriage, EmptyPostsSuggestScanningStrongCatches) {
    auto r = LeadTriage::rank(input({}));
    EXPECT_TRUE(r.recommendations.empty());
    EXPECT_EQ(r.skippedSummary, (TriageSkippedSummary{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(r.page, (FeedPageEnvelope{0, 0, 5, false, std::nullopt}));
    ASSERT_EQ(r.suggestedNext.size(), 1u);
    EXPECT_EQ(
        r.suggestedNext[0],
        (SuggestedAction{"monitor_feed",
                         std::map<std::string, AgentJSONValue>{{"limit", 5}, {"match", "strong"}},
                         "No triage candidates; scan recent strong catches manually."}));
    EXPECT_FALSE(r.since);
}

TEST(LeadTriage, ScoresByRelevanceSeenContactVoiceAndRecency) {
    struct Case {
        const char* label;
        MatchStrength relevance;
        bool seen;
        bool contacted;
        double hours;
        // Strong starts at 1.0 and weak at 0.55; unseen adds 0.12, prior contact takes off 0.25,
        // and recency adds 0.15 less 0.01 an hour, ending at 15 hours. Strong, unseen and just
        // now: 1.0 + 0.12 + 0.15 = 1.27. Weak, seen and contacted after 20 hours: 0.55 - 0.25 =
        // 0.3. The recency bonus is not capped, so a post caught two hours after now gets 0.17.
        double score;
    } cases[] = {
        {"strong, unseen, just now", MatchStrength::strong, false, false, 0, 1.27},
        {"15 hours later", MatchStrength::strong, false, false, 15, 1.12},
        {"40 hours later", MatchStrength::strong, false, false, 40, 1.12},
        {"weak, seen, contacted, 20 hours", MatchStrength::weak, true, true, 20, 0.3},
        {"strong, seen, 5 hours", MatchStrength::strong, true, false, 5, 1.1},
        {"caught after now", MatchStrength::strong, true, false, -2, 1.17},
    };
    for (const auto& c : cases) {
        auto p = post("1", "ana", c.relevance, hoursAgo(c.hours));
        p.seen = c.seen;
        auto in = input({p});
        if (c.contacted)
            in.lastContactedAt = [](const std::string&) { return std::optional(kNow); };
        auto r = LeadTriage::rank(in);
        ASSERT_EQ(r.recommendations.size(), 1u) << c.label;
        EXPECT_DOUBLE_EQ(r.recommendations[0].score, c.score) << c.label;
        // Despite the name of the summary, prior contact and weakness are counted for posts that
        // are still recommended; they lower the score without removing the post.
        EXPECT_EQ(r.skippedSummary.priorContact, c.contacted ? 1 : 0) << c.label;
        EXPECT_EQ(r.skippedSummary.weak, c.relevance == MatchStrength::weak ? 1 : 0) << c.label;
    }
}

TEST(LeadTriage, ExplainsEachRankInWords) {
    auto quoted = [](std::optional<std::string> quote, std::optional<std::string> reason) {
        auto p = post("1", "ana");
        p.sourceQuote = std::move(quote);
        p.matchReason = std::move(reason);
        return LeadTriage::rank(input({p})).recommendations.at(0).why;
    };
    EXPECT_EQ(quoted(std::nullopt, std::nullopt), "Strong match; unseen; no prior contact");
    EXPECT_EQ(quoted("", "has text"), "Strong match; unseen; no prior contact");
    // A quote of spaces still counts as a quote and is trimmed afterwards, which leaves an empty
    // pair of quotation marks.
    EXPECT_EQ(quoted("   ", std::nullopt), "Strong match on ''; unseen; no prior contact");
    EXPECT_EQ(quoted("quote wins", "reason"),
              "Strong match on 'quote wins'; unseen; no prior contact");
    // Without a source quote, the match reason is quoted if it occurs in the post's text once
    // trimmed, as this one does. "has text" above does not occur there, so it is left out.
    EXPECT_EQ(quoted(std::nullopt, " need a designer for our launch\n"),
              "Strong match on 'need a designer for our launch'; unseen; no prior contact");
    // The quote is held to 48 characters with the ellipsis included, hence 47 letters of the
    // sixty.
    std::string sixty(60, 'q');
    EXPECT_EQ(quoted(sixty, std::nullopt),
              "Strong match on '" + std::string(47, 'q') + "\u2026'; unseen; no prior contact");

    auto weak = post("2", "bo", MatchStrength::weak);
    weak.seen = true;
    auto in = input({weak});
    in.lastContactedAt = [](const std::string&) { return std::optional(kNow); };
    in.voiceProfile = VoiceProfile{};
    // Matches "designer" in the post's text, so case and surrounding white space in the profile do
    // not matter.
    in.voiceProfile->offer = "  DESIGNER\n";
    EXPECT_EQ(LeadTriage::rank(in).recommendations.at(0).why,
              "Weak match; seen; prior contact; voice-fit");
}

TEST(LeadTriage, TruncatesByUserPerceivedCharacters) {
    EXPECT_EQ(LeadTriage::truncate("  short \n", 48), "short");
    EXPECT_EQ(LeadTriage::truncate(std::string(48, 'a'), 48), std::string(48, 'a'));
    // A flag is two code points and eight bytes in UTF-8. With a limit of 3, two whole flags and
    // the ellipsis remain; cutting by bytes or code points could split a flag.
    std::string flags;
    for (int i = 0; i < 5; ++i) flags += "\U0001F1E9\U0001F1EA"; // one character each
    EXPECT_EQ(LeadTriage::truncate(flags, 3), "\U0001F1E9\U0001F1EA\U0001F1E9\U0001F1EA\u2026");
}

TEST(LeadTriage, VoiceFitNeedsATermOfFourCharacters) {
    auto p = post("1", "ana");
    p.post.text = "Any UX pros? Need Figma help";
    VoiceProfile v{};
    v.offer = "ux";
    v.styleAnchors = {"pro", " figma "};
    // "ux" and "pro" both occur in the text but are too short to count, so the boost comes from
    // "figma", trimmed and compared without case. The next check drops that term and the boost
    // falls to 0.
    EXPECT_DOUBLE_EQ(LeadTriage::voiceFitBoost(p, v), 0.08);
    v.styleAnchors = {"pro"};
    EXPECT_DOUBLE_EQ(LeadTriage::voiceFitBoost(p, v), 0);
    EXPECT_DOUBLE_EQ(LeadTriage::voiceFitBoost(p, std::nullopt), 0);
    v.offer = "need figma";
    EXPECT_DOUBLE_EQ(LeadTriage::voiceFitBoost(p, v), 0.08);
}

TEST(LeadTriage, PassesOverHiddenOldArchivedAndStarredPosts) {
    auto hiddenOld = post("1", "a", MatchStrength::strong, hoursAgo(48));
    hiddenOld.hidden = true;
    auto archivedOld = post("2", "b", MatchStrength::strong, hoursAgo(48));
    auto archived = post("3", "c", MatchStrength::strong, hoursAgo(1));
    auto starredOld = post("4", "d", MatchStrength::strong, hoursAgo(48));
    starredOld.starred = true;
    auto starred = post("5", "e", MatchStrength::strong, hoursAgo(1));
    starred.starred = true;
    auto activeLead = post("6", "f", MatchStrength::strong, hoursAgo(1));
    // A post caught exactly at the cutoff is still in; the next one, a second older, is out.
    auto atCutoff = post("7", "g", MatchStrength::weak, hoursAgo(24));
    auto justBefore = post("8", "h", MatchStrength::strong, hoursAgo(24).addingSeconds(-1));

    auto in = input(
        {hiddenOld, archivedOld, archived, starredOld, starred, activeLead, atCutoff, justBefore},
        5, 24);
    HarvestedLead archivedLead{};
    archivedLead.archivedAt = kNow;
    // Having a lead does not exclude a post, only an archived one does: post 6 has a lead without
    // an archive time and is recommended first.
    in.leadsByPostId = {{"2", archivedLead}, {"3", archivedLead}, {"6", HarvestedLead{}}};
    auto r = LeadTriage::rank(in);
    // Six posts are left out, yet the counts add up to four, and one of those is the weak post 7,
    // which is recommended. A post that is dropped therefore does not always leave a count.
    EXPECT_EQ(r.skippedSummary, (TriageSkippedSummary{1, 0, 1, 1, 1, 0}));
    std::vector<std::string> ids;
    for (const auto& rec : r.recommendations) ids.push_back(rec.postId);
    EXPECT_EQ(ids, (std::vector<std::string>{"6", "7"}));
    EXPECT_EQ(r.since, hoursAgo(24));
}

TEST(LeadTriage, RecommendsTheBestPostOfEachAccountUpToTheLimit) {
    auto best = post("10", "Ana");
    auto second = post("11", "@ana", MatchStrength::weak); // the same account once normalised
    second.seen = true;
    auto other = post("12", "bo", MatchStrength::strong, hoursAgo(3));
    // The scores are 1.27 for post 10, 1.24 for post 12 and 0.70 for post 11. The weaker post of
    // the shared account comes first in the input, so keeping the first one met would give the
    // wrong answer.
    auto r = LeadTriage::rank(input({second, other, best}));
    ASSERT_EQ(r.recommendations.size(), 2u);
    EXPECT_EQ(r.recommendations[0].postId, "10");
    EXPECT_EQ(r.recommendations[0].handle, "Ana");
    EXPECT_EQ(r.recommendations[1].postId, "12");
    EXPECT_EQ(r.skippedSummary.duplicateAccount, 1);
    EXPECT_EQ(r.skippedSummary.weak, 1);
    // The page reads two shown of three candidates, with a limit of 5. More is reported as
    // remaining although the limit was not reached, because the duplicate counts as a candidate
    // that was not shown.
    EXPECT_EQ(r.page, (FeedPageEnvelope{2, 3, 5, true, std::nullopt}));
    using Args = std::map<std::string, AgentJSONValue>;
    std::vector<SuggestedAction> tools = {
        {"reply_draft", Args{{"postId", "10"}},
         "Draft a grounded manual reply for this recommendation."},
        {"lead_get", Args{{"leadId", "10"}},
         "Read full post and account history before replying."}};
    EXPECT_EQ(r.recommendations[0].suggestedTools, tools);
    // The overall suggestion repeats the first tool of the top recommendation.
    EXPECT_EQ(r.suggestedNext, std::vector<SuggestedAction>{tools[0]});

    // Beyond the limit nothing more is counted as a duplicate, yet more remain.
    for (std::int64_t limit : {1, 0, -3}) {
        // Limits of 0 and -3 act as 1, and the page reports the raised value.
        auto one = LeadTriage::rank(input({second, other, best}, limit));
        EXPECT_EQ(one.recommendations.size(), 1u) << limit;
        EXPECT_EQ(one.page, (FeedPageEnvelope{1, 3, 1, true, std::nullopt})) << limit;
        // The walk stops once post 10 is taken, before it meets the duplicate. Weak posts are
        // counted over all candidates, so that count stays at 1.
        EXPECT_EQ(one.skippedSummary.duplicateAccount, 0) << limit;
        EXPECT_EQ(one.skippedSummary.weak, 1) << limit;
    }
}

TEST(LeadTriage, BreaksTiesByLaterCatchThenGreaterIdAndIgnoresInputOrder) {
    // Recency adds nothing after 15 hours, so the posts of 20 and 16 hours all score 1.12 and the
    // catch time decides first, then the id. The weak one scores 0.81 in spite of being the
    // newest.
    std::vector<CaughtPost> posts = {
        post("100", "a", MatchStrength::strong, hoursAgo(20)),
        post("200", "b", MatchStrength::strong, hoursAgo(20)),
        post("300", "c", MatchStrength::strong, hoursAgo(16)), // same score, later catch
        post("050", "d", MatchStrength::weak, hoursAgo(1)),
    };
    std::vector<std::string> expected{"300", "200", "100", "050"};
    // The fixed seed makes the shuffles repeat from run to run, so a failure can be reproduced.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(posts.begin(), posts.end(), shuffle);
        auto r = LeadTriage::rank(input(posts, 10));
        std::vector<std::string> ids;
        for (const auto& rec : r.recommendations) ids.push_back(rec.postId);
        EXPECT_EQ(ids, expected);
    }
}

TEST(LeadTriage, AsksForEachScoredAccountOnce) {
    // An atomic counter stays correct even if the lookups are made from several threads.
    std::atomic<int> calls = 0;
    auto hidden = post("1", "a");
    hidden.hidden = true;
    auto in = input({hidden, post("2", "b"), post("3", "c")});
    in.lastContactedAt = [&](const std::string& account) {
        ++calls;
        return account == "b" ? std::optional(kNow) : std::nullopt;
    };
    auto r = LeadTriage::rank(in);
    // Three posts but two lookups: the hidden post is dropped before its account is asked about.
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(r.recommendations.front().postId, "3");
}

// The order and counts of sorting every candidate and walking the sorted list: ids shown and the
// duplicates passed over before the limit was reached.
std::pair<std::vector<std::string>, std::int64_t> sortedWalk(const LeadTriage::Input& in) {
    // The pointers refer to elements of in.posts, which must not be reordered or resized while
    // this list is in use. The function returns copies of the ids, so its caller may shuffle
    // afterwards.
    std::vector<std::pair<double, const CaughtPost*>> all;
    for (const auto& p : in.posts) {
        if (p.hidden || p.starred) continue;
        // The strict comparison keeps a post caught exactly at the cutoff.
        if (in.request.sinceHours && p.firstCaughtAt < hoursAgo(*in.request.sinceHours)) continue;
        if (auto l = in.leadsByPostId.find(p.id);
            l != in.leadsByPostId.end() && l->second.archivedAt)
            continue;
        // The scoring rules, added up in the same order.
        double score = p.relevance == MatchStrength::strong ? 1.0 : 0.55;
        // Floating-point sums can differ in the last bit when added in another order. Scores are
        // compared exactly below, so such a difference would break a tie that the ranker sees, or
        // create one.
        if (!p.seen) score += 0.12;
        if (in.lastContactedAt(LeadStore::accountId(p.post))) score += -0.25;
        // Holds the place of the voice-fit term, which is zero because the inputs compared here
        // have no voice profile.
        score += 0.0;
        double decay = kNow.secondsSince(p.firstCaughtAt) / 3600.0 * 0.01;
        if (decay < 0.15) score += 0.15 - decay;
        all.emplace_back(score, &p);
    }
    // Higher score, then later catch, then greater id. Ids are unique in the posts given here, so
    // no two compare equal and the unstable std::sort still gives one definite order.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first > b.first;
        if (a.second->firstCaughtAt != b.second->firstCaughtAt)
            return a.second->firstCaughtAt > b.second->firstCaughtAt;
        return a.second->id > b.second->id;
    });
    std::vector<std::string> ids;
    std::set<std::string> accounts;
    std::int64_t duplicates = 0;
    for (const auto& [score, p] : all) {
        // Testing the limit before looking at the account means that duplicates after the last
        // shown post are not counted. A limit below 1 is treated as 1.
        if (static_cast<std::int64_t>(ids.size()) >= std::max<std::int64_t>(in.request.limit, 1))
            break;
        // insert() reports false when the account already has a post shown, and since the list is
        // sorted that earlier post is the better one.
        if (!accounts.insert(LeadStore::accountId(p->post)).second) {
            ++duplicates;
            continue;
        }
        ids.push_back(p->id);
    }
    return {ids, duplicates};
}

TEST(LeadTriage, KeepsTheOrderAndCountsOfSortingEveryCandidate) {
    // Forty accounts, some contacted, posts of every kind caught over thirty hours, many tied.
    std::mt19937 random(11);
    std::vector<CaughtPost> posts;
    std::map<std::string, HarvestedLead> leads;
    HarvestedLead archived{};
    archived.archivedAt = kNow;
    for (int k = 0; k < 600; ++k) {
        // The order in which these three random() calls run is not fixed by the language, so the
        // posts may differ between compilers. That does no harm, because both rankings get the
        // same posts and no result is written down.
        auto p = post(std::to_string(1000 + k), "acct" + std::to_string(random() % 40),
                      random() % 3 ? MatchStrength::strong : MatchStrength::weak,
                      hoursAgo(static_cast<double>(random() % 30)));
        p.seen = random() % 2;
        p.hidden = random() % 17 == 0;
        p.starred = random() % 19 == 0;
        if (random() % 23 == 0) leads[p.id] = archived;
        posts.push_back(std::move(p));
    }
    struct Case {
        std::int64_t limit;
        std::optional<double> sinceHours;
    };
    // Limits of 39, 40 and 41 lie around the forty possible accounts, where the walk changes from
    // stopping at the limit to running out of accounts. 500 is far beyond that, and the last two
    // cases add a cutoff.
    for (const Case& c : {Case{1, {}}, Case{5, {}}, Case{39, {}}, Case{40, {}}, Case{41, {}},
                          Case{500, {}}, Case{5, 12.0}, Case{100, 3.0}}) {
        SCOPED_TRACE(c.limit);
        auto in = input(posts, c.limit, c.sinceHours);
        in.leadsByPostId = leads;
        // Marks acct3, acct13, acct23 and acct33 as contacted, so their posts rank lower by 0.25.
        in.lastContactedAt = [](const std::string& account) {
            return account.back() == '3' ? std::optional(kNow) : std::nullopt;
        };
        auto r = LeadTriage::rank(in);
        auto [ids, duplicates] = sortedWalk(in);
        std::vector<std::string> shown;
        for (const auto& rec : r.recommendations) shown.push_back(rec.postId);
        EXPECT_EQ(shown, ids);
        EXPECT_EQ(r.skippedSummary.duplicateAccount, duplicates);
        std::shuffle(in.posts.begin(), in.posts.end(), random);
        // Compares the whole result, including counts, page and explanations, not just the ids.
        EXPECT_EQ(LeadTriage::rank(in), r) << "the same whatever the order";
    }
}

TEST(LeadTriage, CountsDuplicatesAboveTheLastShownWhenTheyAreVeryMany) {
    // One account's posts all rank above the other account's one, so that every one of them
    // may still be a duplicate counted: more than the ranker keeps, and it counts again.
    std::vector<CaughtPost> posts{post("1", "late", MatchStrength::weak, hoursAgo(40))};
    // Ages run from 0 to 9 hours, so the lowest of these scores 1.18 against 0.67 for the other
    // account's post. The best are those caught just now, and among them the greatest id wins: k =
    // 69990 gives 169990.
    for (int k = 0; k < 70000; ++k)
        posts.push_back(
            post(std::to_string(100000 + k), "many", MatchStrength::strong, hoursAgo(k % 10)));
    auto in = input(posts, 2);
    auto r = LeadTriage::rank(in);
    std::vector<std::string> shown;
    for (const auto& rec : r.recommendations) shown.push_back(rec.postId);
    EXPECT_EQ(shown, (std::vector<std::string>{"169990", "1"}));
    // Of the 70000 posts one is shown, and the other 69999 lie between it and the second account's
    // post.
    EXPECT_EQ(r.skippedSummary.duplicateAccount, 69999);
    EXPECT_EQ(r.page, (FeedPageEnvelope{2, 70001, 2, true, std::nullopt}));
    in.request.limit = 1;
    EXPECT_EQ(LeadTriage::rank(in).skippedSummary.duplicateAccount, 0);
    // Fewer accounts than the limit: every duplicate is counted without keeping its key.
    in.request.limit = 5;
    EXPECT_EQ(LeadTriage::rank(in).skippedSummary.duplicateAccount, 69999);
}

TEST(LeadTriageRecords, JSONFormKeepsOptionalsOutAndRequiresTheRest) {
    EXPECT_EQ(testing::topLevelKeys(LeadTriageRequest{std::nullopt, 5}),
              std::vector<std::string>{"limit"});
    auto request = CoreJSON::decode<LeadTriageRequest>(R"({"limit": 3})");
    EXPECT_EQ(request, (LeadTriageRequest{std::nullopt, 3}));
    // The limit is required, so a request without it does not decode, while the absent sinceHours
    // above is accepted.
    EXPECT_FALSE(CoreJSON::tryDecode<LeadTriageRequest>(R"({"sinceHours": 1.5})"));
    EXPECT_EQ(CoreJSON::decode<LeadTriageRequest>(R"({"sinceHours": 1.5, "limit": 1})").sinceHours,
              1.5);

    // Ranked without a cutoff, the result has no since value, and its key is left out instead of
    // being written as null.
    auto empty = LeadTriage::rank(input({}));
    auto keys = testing::topLevelKeys(empty);
    EXPECT_EQ(keys, (std::vector<std::string>{"page", "recommendations", "skippedSummary",
                                              "suggestedNext"}));
    // The cutoff of 1.5 hours fills in since, so the round trip covers that optional value too:
    // 1.5 * 3600 = 5400 seconds before now.
    auto full = LeadTriage::rank(input({post("1", "ana")}, 5, 1.5));
    EXPECT_EQ(full.since, kNow.addingSeconds(-5400));
    EXPECT_DOUBLE_EQ(full.recommendations.at(0).score, 1.27);
    testing::expectRoundTrip(full, "result");
    testing::expectWritesEveryKey(full, "result");
    // A text search accepts longer forms such as 1.2700000000000002 but not one that begins
    // 1.2699.
    EXPECT_NE(CoreJSON::encode(full).find("1.27"), std::string::npos);
    EXPECT_EQ(full.recommendations[0].id(), "1");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
