// The inbox's "Newest post" and "Oldest post" orders place a lead whose post has no time at when
// the post was first caught (not at its star time), whether the store reads the indexed rows,
// holds every record, or opens a database kept before the order had its own column.

#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry::inboxcaughtordertests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

constexpr std::int64_t N = 100000000; // "now" of every read

class LeadInboxCaughtOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        LeadStore& s = *f.leadStore;
        savedMonitor(s, "m1", "Design");
        // a has a time; b and c have none, b caught early and starred late, c the other way.
        for (const auto& [post, caughtAt, starredAt] :
             {std::tuple{SeedPost{"a", "alice", "Need a widget designer", N - 3000}, N - 2900,
                         N - 100},
              {SeedPost{"b", "bob", "Widget help", std::nullopt}, N - 5000, N - 10},
              {SeedPost{"c", "carol", "Widgets", std::nullopt}, N - 1000, N - 9000}}) {
            catchPost(s, "m1", post, MatchStrength::strong, caughtAt);
            EXPECT_TRUE(s.setStarred(post.id, sinceEpoch(starredAt)).ok());
        }
        // Caught again later: the first catch still places it.
        catchPost(s, "m1", {"b", "bob", "Widget help", std::nullopt}, MatchStrength::strong, N - 5);
    }

    std::vector<std::string> order(QuarryBackend& backend, LeadInboxSort sort,
                                   LeadInboxState state) {
        LeadInboxFilter filter = inboxFilter();
        filter.sort = sort;
        filter.state = state;
        std::vector<std::string> ids;
        for (const auto& row : backend.leads().leadInbox(filter, sinceEpoch(N)).leads)
            ids.push_back(row.lead.id);
        return ids;
    }

    // The orders answered by a backend over a store that reads rows only, and by one whose
    // store holds every record.
    void expectCaughtOrder() {
        auto rowStore = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                    LeadStore::ChangeNotifier([] {}));
        QuarryBackend rows(
            QuarryBackendConfiguration{f.home.environment(), rowStore, f.voiceStore,
                                       std::make_shared<ContactStore>(f.home.root())});
        auto wholeStore = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                      LeadStore::ChangeNotifier([] {}));
        ASSERT_EQ(wholeStore->allLeads().size(), 3u);
        QuarryBackend whole(
            QuarryBackendConfiguration{f.home.environment(), wholeStore, f.voiceStore,
                                       std::make_shared<ContactStore>(f.home.root())});
        using Ids = std::vector<std::string>;
        for (auto state : {LeadInboxState::active, LeadInboxState::all}) {
            SCOPED_TRACE(state == LeadInboxState::all ? "all" : "active");
            for (QuarryBackend* backend : {&rows, &whole}) {
                EXPECT_EQ(order(*backend, LeadInboxSort::newestPost, state), (Ids{"c", "a", "b"}));
                EXPECT_EQ(order(*backend, LeadInboxSort::oldestPost, state), (Ids{"b", "a", "c"}));
                // The star order is the star times'.
                EXPECT_EQ(order(*backend, LeadInboxSort::newestStarred, state),
                          (Ids{"b", "a", "c"}));
            }
        }
        EXPECT_EQ(rowStore->fullDecodes(), 0);
    }

    BackendFixture f;
};

TEST_F(LeadInboxCaughtOrderTest, APostWithNoTimeIsPlacedAtItsFirstCatch) {
    expectCaughtOrder();
}

// A database of the schema before the kept order column is migrated to it, the leads placed as
// above; an archived lead keeps its place in the "all" order.
TEST_F(LeadInboxCaughtOrderTest, AnOlderDatabaseIsMigratedToTheCaughtOrder) {
    const auto database = f.home.root() / "Monitors" / "monitor-store.sqlite";
    ASSERT_EQ(runSQL(database, "DROP INDEX leads_newest_order; DROP INDEX leads_oldest_order;"
                               "CREATE INDEX leads_newest_post ON leads(active, post_time DESC, "
                               "id, key);"
                               "ALTER TABLE leads DROP COLUMN timeless;"
                               "ALTER TABLE leads DROP COLUMN order_time;"
                               "DROP TABLE accounts; DROP TABLE account_handles;"
                               "PRAGMA user_version = 3"),
              "");
    expectCaughtOrder();
    EXPECT_FALSE(std::filesystem::is_empty(f.home.root() / "Backups" / "schema-migrations"));
    ASSERT_TRUE(f.leadStore->archive("a", std::nullopt, sinceEpoch(N - 1)).ok());
    auto rowStore = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                LeadStore::ChangeNotifier([] {}));
    QuarryBackend rows(QuarryBackendConfiguration{f.home.environment(), rowStore, f.voiceStore,
                                                  std::make_shared<ContactStore>(f.home.root())});
    EXPECT_EQ(order(rows, LeadInboxSort::newestPost, LeadInboxState::all),
              (std::vector<std::string>{"c", "a", "b"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::inboxcaughtordertests
