/*
 * Checks the two summaries the lead inbox derives from its rows: the choices offered for
 * filtering, and the counts by state, reply and freshness. Both are computed from rows built in
 * memory, with no store or backend, and the counts also take a policy and a fixed now.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadInboxSummary.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::leadinboxsummarytests {
namespace {
namespace QUARRY_UNIT {

constexpr std::int64_t N = 100000000;
constexpr std::int64_t day = 86400;

// Builds a row with only the fields the summaries are tested on. Without a post time the field
// stays unset, which lets the star time stand in for it; that time is N unless given.
LeadInboxRow row(std::string id, std::vector<std::string> monitors, std::vector<std::string> tags,
                 std::vector<std::string> accountTags, bool archived, bool replied,
                 std::optional<std::int64_t> postedAt, std::int64_t starredAt = N) {
    LeadInboxRow r{};
    r.lead.id = id;
    r.lead.postId = id;
    r.lead.accountId = "a";
    r.lead.monitorIds = std::move(monitors);
    r.lead.tags = std::move(tags);
    if (postedAt) r.lead.sourcePost.postedAt = Timestamp::fromSeconds(*postedAt);
    r.lead.starredAt = Timestamp::fromSeconds(starredAt);
    if (archived) r.lead.archivedAt = Timestamp::fromSeconds(N);
    r.account.tags = std::move(accountTags);
    r.reply.postReplied = replied;
    return r;
}

// Row 2 is archived, yet its monitor is among the choices. That monitor has no name in the map, so
// its id serves as one. The order goes by id: by name, Design would come before gone.
TEST(LeadInboxSummary, ChoicesAreSortedAndNamed) {
    auto f = LeadInboxSummary::availableFilters(
        {row("1", {"m2", "m1"}, {"b", "a"}, {"vip"}, false, false, N),
         row("2", {"gone", "m1"}, {"a"}, {}, true, false, N)},
        {{"m1", "Design"}, {"m2", "Ops"}});
    EXPECT_EQ(f.sourceMonitors, (std::vector<LeadInboxAvailableFilters::NamedFilter>{
                                    {"gone", "gone"}, {"m1", "Design"}, {"m2", "Ops"}}));
    EXPECT_EQ(f.leadTags, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.accountTags, std::vector<std::string>{"vip"});
}

// The expected numbers are active, archived, replied, unreplied and fresh. Seven days back is
// still fresh, and one second more is not.
TEST(LeadInboxSummary, CountsOnlyActiveRowsForReplyAndFreshness) {
    struct Case {
        const char* name;
        LeadInboxRow row;
        LeadInboxCounts expected;
    };
    const LeadInboxPolicy policy = LeadInboxPolicy::defaultPolicy;
    const std::vector<Case> cases = {
        {"fresh unreplied", row("1", {}, {}, {}, false, false, N - 6 * day), {1, 0, 0, 1, 1}},
        {"exactly seven days", row("1", {}, {}, {}, false, true, N - 7 * day), {1, 0, 1, 0, 1}},
        {"older", row("1", {}, {}, {}, false, true, N - 7 * day - 1), {1, 0, 1, 0, 0}},
        {"future post", row("1", {}, {}, {}, false, false, N + day), {1, 0, 0, 1, 1}},
        {"no post time: the star time",
         row("1", {}, {}, {}, false, false, {}, N - 8 * day),
         {1, 0, 0, 1, 0}},
        {"archived counts nowhere else", row("1", {}, {}, {}, true, true, N), {0, 1, 0, 0, 0}},
    };
    // Each row is counted alone, so a wrong number points to one rule.
    for (const auto& c : cases)
        EXPECT_EQ(LeadInboxSummary::counts({c.row}, policy, Timestamp::fromSeconds(N)), c.expected)
            << c.name;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::leadinboxsummarytests
