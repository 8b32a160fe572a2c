/*
 * Checks how live monitors with similar searches are grouped so that one of them can stand for the
 * group. Each monitor is reduced to a set of words from its find text and operators, and two sets
 * are compared by shared words over all words. A monitor joins a cluster when its score against
 * the cluster's seed reaches the threshold. The tests then follow the choice of the canonical
 * monitor, the making of stable cluster ids and the list of overlapping pairs.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Planner = RetrievalClusterPlanner;

// Fills in only what the planner tests vary: id, find text, operators and the live flag.
Monitor monitor(std::string id, std::string find, std::optional<std::string> operators,
                bool live = true) {
    Monitor m{};
    m.id = std::move(id);
    m.name = m.id;
    m.find = std::move(find);
    m.operators = std::move(operators);
    m.live = live;
    m.schedule.kind = MonitorScheduleKind::daily;
    m.revision = 1;
    return m;
}

const std::string designerOps =
    R"(("hiring a designer" OR "need a designer") lang:en -is:retweet min_faves:2)";
const std::string lookingOps =
    R"(("hiring a designer" OR "looking for a designer") lang:en -is:retweet min_faves:2)";

TEST(RetrievalClusterPlanner, TokenSets) {
    // Words come from both texts in lower case and without repeats. The single letter "a", the OR
    // and the lang, is and min_faves parts are dropped. "designer" and "designers" stay two words,
    // as endings are not cut.
    EXPECT_EQ(Planner::tokenSet(monitor("m", "Founders hiring designers", designerOps)),
              (Planner::TokenSet{"founders", "hiring", "designers", "designer", "need"}));
    // Nothing is left of this query: it holds only filters, OR and single letters.
    EXPECT_EQ(Planner::tokenSet(monitor("m", "x",
                                        "lang:en -is:retweet -is:reply min_faves:10 "
                                        "min_retweets:5 min_replies:3 a OR b")),
              Planner::TokenSet{});
    // The account name after "from:" is kept, and since_id is split at its underscore.
    EXPECT_EQ(Planner::tokenSet(monitor("m", "", "from:handle filter:replies since_id:1234567")),
              (Planner::TokenSet{"handle", "filter", "since", "1234567"}));
    // Lower-casing must work beyond ASCII, or the same word in capitals would count as a different
    // one.
    EXPECT_EQ(Planner::tokenSet(monitor("m", "CAFÉ Ünïcode", std::nullopt)),
              (Planner::TokenSet{"café", "ünïcode"}));
    // Two empty sets would give 0 / 0, so the result is fixed at 1.0. An empty set against a
    // filled one gives 0.
    EXPECT_EQ(Planner::jaccard({}, {}), 1.0);
    EXPECT_EQ(Planner::jaccard({"a"}, {}), 0.0);
}

TEST(RetrievalClusterPlanner, ClustersAgainstTheSeedAlone) {
    std::vector<Monitor> two{monitor("b", "Founders hiring designers", lookingOps),
                             monitor("a", "Founders hiring designers", designerOps)};
    auto index = Planner::jaccard(Planner::tokenSet(two[0]), Planner::tokenSet(two[1]));
    // Shared are founders, hiring, designers and designer. "need" and "looking" occur on one side
    // each, which makes 4 of 6, or about 0.67. The pair therefore joins at 0.5 but not at 0.7.
    EXPECT_NEAR(index, 4.0 / 6.0, 1e-12);
    EXPECT_EQ(Planner::clusters(two, 0.7).size(), 2u);
    auto pairs = Planner::overlapMatrix(two, 0.5);
    ASSERT_EQ(pairs.size(), 1u);
    // A pair keeps the order of the input, b before a, while the ids inside a cluster below are
    // sorted.
    EXPECT_EQ(pairs[0].monitorA, "b");
    EXPECT_EQ(pairs[0].monitorB, "a");

    auto together = Planner::clusters(two, 0.5);
    ASSERT_EQ(together.size(), 1u);
    EXPECT_EQ(together[0].monitorIds, (std::vector<std::string>{"a", "b"}));
    // The longest operators win: "looking for a designer" beats "need a designer".
    EXPECT_EQ(together[0].canonicalMonitorId, "b");

    // A~B and B~C but not A~C: membership is against the seed.
    std::vector<Monitor> chain{monitor("A", "alpha beta gamma delta", std::nullopt),
                               monitor("B", "beta gamma delta epsilon", std::nullopt),
                               monitor("C", "gamma delta epsilon zeta", std::nullopt)};
    std::vector<std::vector<std::string>> groups;
    for (const auto& c : Planner::clusters(chain, 0.6)) groups.push_back(c.monitorIds);
    // Clusters come ordered by their generated id, so the groups are sorted here to compare them
    // regardless of it.
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"A", "B"}, {"C"}}));

    EXPECT_TRUE(Planner::clusters({}, 0.7).empty());
    // No score exceeds 1, so 1.1 leaves each monitor alone, while 0.0 lets all of them join the
    // first seed.
    EXPECT_EQ(Planner::clusters(chain, 1.1).size(), 3u);
    EXPECT_EQ(Planner::clusters(chain, 0.0).size(), 1u);
    EXPECT_EQ(Planner::clusters(chain, 0.0)[0].monitorIds.size(), 3u);

    auto paused = monitor("P", "alpha beta gamma delta", std::nullopt, false);
    chain.push_back(paused);
    // P has the same words as A, but a paused monitor belongs to no cluster even when it is in the
    // list.
    EXPECT_EQ(Planner::cluster(paused, chain, 0.7), std::nullopt);
    ASSERT_TRUE(Planner::cluster(chain[2], chain, 0.6));
    // B is close enough to C but already belongs to A's cluster, so C stays alone.
    EXPECT_EQ(Planner::cluster(chain[2], chain, 0.6)->monitorIds, std::vector<std::string>{"C"});

    std::vector<Monitor> sameId{monitor("d", "alpha beta gamma", std::nullopt),
                                monitor("d", "alpha beta gamma", std::nullopt)};
    auto dup = Planner::clusters(sameId, 0.7);
    ASSERT_EQ(dup.size(), 1u);
    // Two entries with one id are listed once.
    EXPECT_EQ(dup[0].monitorIds, std::vector<std::string>{"d"});
}

TEST(RetrievalClusterPlanner, CanonicalMonitorAndStableDistinctIds) {
    std::vector<Monitor> group{monitor("a", "words only here", "  (Alpha OR Beta)  "),
                               monitor("b", "words only here", std::nullopt)};
    auto c = Planner::clusters(group, 0.0);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].canonicalMonitorId, "a") << "the longest operators";
    // The operators are trimmed but keep their case.
    EXPECT_EQ(c[0].canonicalOperators, "(Alpha OR Beta)");
    // Eight characters for "cluster-" and sixteen more.
    EXPECT_EQ(c[0].id.size(), 24u);
    EXPECT_EQ(c[0].id.rfind("cluster-", 0), 0u);
    // The id matches the one made from trimmed, lower-case operators, so changing only their case
    // or outer spaces doesn't alter it.
    EXPECT_EQ(c[0].id, Planner::clusterId("a", "(alpha or beta)"));
    EXPECT_EQ(Planner::clusters(group, 0.0), c) << "same input, same id";

    // Equally long operators: the seed (smallest id) wins; when the seed is shorter, the first
    // of the longest in the given order.
    std::vector<Monitor> ties{monitor("z", "same words", "gamma"),
                              monitor("b", "same words", "alpha"),
                              monitor("y", "same words", "beta!")};
    EXPECT_EQ(Planner::clusters(ties, 0.0)[0].canonicalMonitorId, "b");
    // The seed b now has two characters against five for z and y. Both are equally long, and z
    // comes first in the list.
    ties[1].operators = "ab";
    EXPECT_EQ(Planner::clusters(ties, 0.0)[0].canonicalMonitorId, "z");

    // A member without operators but with the longest find text becomes canonical.
    std::vector<Monitor> findWins{monitor("a", "short words", "ab"),
                                  monitor("b", "a much longer find text here", std::nullopt)};
    auto f = Planner::clusters(findWins, 0.0);
    EXPECT_EQ(f[0].canonicalMonitorId, "b");
    // The operators are taken from the canonical monitor, so they are empty here even though a has
    // some.
    EXPECT_EQ(f[0].canonicalOperators, "");

    // Clusters whose canonical operators agree up to case, or that have none, stay apart.
    std::vector<Monitor> lookalikes{
        monitor("m1", "cats", "(ALPHA OR BETA)"), monitor("m2", "dogs", "(alpha or beta)"),
        monitor("m3", "birds", std::nullopt), monitor("m4", "fish", std::nullopt)};
    // m1 and m2 share alpha and beta but differ in cats and dogs: 2 of 4 is 0.5, below 0.9. All
    // four therefore stay single, and their ids must still differ.
    auto apart = Planner::clusters(lookalikes, 0.9);
    ASSERT_EQ(apart.size(), 4u);
    std::set<std::string> ids;
    for (const auto& cl : apart) ids.insert(cl.id);
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_TRUE(std::is_sorted(apart.begin(), apart.end(),
                               [](const auto& x, const auto& y) { return x.id < y.id; }));
    // Simply joining the parts with a bar would give "a|b|c" for both, so the boundary between
    // them has to count.
    EXPECT_NE(Planner::clusterId("a|b", "c"), Planner::clusterId("a", "b|c"));
}

TEST(RetrievalClusterPlanner, OverlapPairsHighestFirstStable) {
    // x and y have equal words, and z shares 2 of 4 with each, which just meets 0.5. The paused w
    // must add no pair, which leaves three.
    std::vector<Monitor> list{monitor("x", "alpha beta gamma", std::nullopt),
                              monitor("y", "alpha beta gamma", std::nullopt),
                              monitor("z", "alpha beta delta", std::nullopt),
                              monitor("w", "alpha beta gamma", std::nullopt, false)};
    auto pairs = Planner::overlapMatrix(list, 0.5);
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].jaccard, 1.0);
    // x-z and y-z score the same, so they must keep the order of the input.
    EXPECT_EQ(std::make_pair(pairs[1].monitorA, pairs[1].monitorB),
              std::make_pair(std::string("x"), std::string("z")));
    EXPECT_EQ(std::make_pair(pairs[2].monitorA, pairs[2].monitorB),
              std::make_pair(std::string("y"), std::string("z")));
    EXPECT_TRUE(Planner::overlapMatrix({}, 0.5).empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
