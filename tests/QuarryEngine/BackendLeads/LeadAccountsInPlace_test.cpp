// A backend whose store has read nothing yet answers an account, the account list and the
// account's tag and note writes from the account's own rows and the kept row of each account;
// every answer, change notice and revision must be what a backend holding every record gives,
// over accounts that tie and differ on everything the list filters and sorts by.

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry::accountsinplacetests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

constexpr std::int64_t N = 100000000; // "now" of every read

// A post whose author is named by an account id, not by the handle.
void catchById(LeadStore& s, const std::string& monitor, const SeedPost& p, const char* account,
               std::int64_t caughtAt) {
    TweetData t = tweet(p);
    t.accountId = account;
    EXPECT_TRUE(s.upsertCaughtPost(monitor, t, {"widgets"}, MatchStrength::strong, "asks",
                                   std::nullopt, sinceEpoch(caughtAt))
                    .persisted());
}

void logContact(ContactStore& contacts, const char* id, const char* account, const char* post,
                std::int64_t at) {
    EXPECT_TRUE(contacts
                    .log(Contact{
                        id, account, post, ContactSource::manual, {}, {}, {}, sinceEpoch(at), true})
                    .ok());
}

// Authors renamed (their old handles prior ones), one named by id whose old and current handles
// other authors took since (the first by id owns a handle), catches at equal times, leads archived
// and not, an account known only by its tags, notes, and replies by handle and by id.
void seed(LeadStore& s, ContactStore& contacts) {
    savedMonitor(s, "m1", "Design");
    savedMonitor(s, "m2", "Ops");
    seedLead(s, "m1", {"p1", "alice", "Need a widget designer", N - 3600, 10, 5}, N - 100);
    seedLead(s, "m2", {"p2", "bob", "Looking for widget help", N - 3600, {}, 1}, N - 50);
    seedLead(s, "m1", {"p3", "carol_old", "hiring widget folks", N - 9000, 4}, N - 300);
    seedLead(s, "m2", {"p4", "alice", "Another widget ask", std::nullopt, 10, 5}, N - 200);
    catchPost(s, "m1", {"p5", "Dave", "Widget emergency", N - 30 * 86400, 10, {}, "Dave D"},
              MatchStrength::strong, 2000);
    catchPost(s, "m1", {"p8", "carol", "carol renamed", N - 100, 7, 2}, MatchStrength::weak, 2500);
    catchPost(s, "m1", {"p3", "carol", "hiring widget folks", N - 9000, 4});
    catchPost(s, "m2", {"q1", "frank", "only caught", N - 50, 1}, MatchStrength::strong, 2500);
    catchById(s, "m2", {"q2", "zed_old", "by id", N - 40}, "@Z1", 2600);
    catchById(s, "m2", {"q3", "zed", "by id again", N - 30}, "z1", 2700);
    catchPost(s, "m1", {"q4", "zed_old", "took the old name", N - 20}, MatchStrength::weak, 2700);
    // The same handle as z1's, seen later: the handle order keeps the last-seen order for them.
    catchPost(s, "m1", {"q5", "Zed", "another zed", N - 10}, MatchStrength::weak, 2800);
    EXPECT_TRUE(s.setStarred("q3", sinceEpoch(N - 30)).ok());
    EXPECT_TRUE(s.archive("p2", "done", sinceEpoch(N - 10)).ok());
    EXPECT_TRUE(s.setStarred("p5", sinceEpoch(N - 9)).ok());
    EXPECT_TRUE(s.archive("p5", std::nullopt, sinceEpoch(N - 8)).ok());
    EXPECT_TRUE(s.setAccountTags("bob", {"VIP"}).ok());
    EXPECT_TRUE(s.setAccountTags("alice", {"friend", "vip"}).ok());
    EXPECT_TRUE(s.setAccountTags("ghost", {"unused"}).ok());
    EXPECT_TRUE(s.setAccountNote("carol_old", "met at the fair").ok());
    logContact(contacts, "c1", "bob", "p2", N - 100);
    logContact(contacts, "c2", "@Carol_Old", "p3", N - 90);
    logContact(contacts, "c3", "z1", "q3", N - 80);
}

QuarryBackend backendOver(BackendFixture& f, std::shared_ptr<LeadStore> store) {
    return QuarryBackend(QuarryBackendConfiguration{f.home.environment(), std::move(store),
                                                    f.voiceStore,
                                                    std::make_shared<ContactStore>(f.home.root())});
}

std::shared_ptr<LeadStore> storeOver(BackendFixture& f, int* notices = nullptr) {
    return std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                       LeadStore::ChangeNotifier([notices] {
                                           if (notices) ++*notices;
                                       }));
}

const std::vector<std::string> names = {
    "alice", "@Alice",  " ALICE ", "carol", "carol_old", "@carol_old", "bob", "z1", "@Z1",
    "zed",   "zed_old", "ghost",   "frank", "dave",      "nobody",     "",    "  "};

std::vector<LeadAccountListFilter> listFilters() {
    std::vector<LeadAccountListFilter> out;
    for (auto sort : {LeadAccountSort::lastSeen, LeadAccountSort::lastStarred,
                      LeadAccountSort::lastReplied, LeadAccountSort::handle})
        for (std::int64_t limit : {2, 0, 100}) {
            LeadAccountListFilter f = LeadAccountListFilter::defaults();
            f.sort = sort;
            f.limit = limit;
            out.push_back(f);
        }
    auto with = [&](auto change) {
        for (auto sort : {LeadAccountSort::lastSeen, LeadAccountSort::handle}) {
            LeadAccountListFilter f = LeadAccountListFilter::defaults();
            f.sort = sort;
            f.limit = 3;
            change(f);
            out.push_back(f);
        }
    };
    for (auto reply : {LeadReplyFilter::replied, LeadReplyFilter::unreplied})
        with([&](LeadAccountListFilter& f) { f.reply = reply; });
    for (bool active : {true, false})
        with([&](LeadAccountListFilter& f) { f.hasActiveLeads = active; });
    for (const char* tag : {"VIP", " friend ", "unused", "none", "  "})
        with([&](LeadAccountListFilter& f) { f.tag = tag; });
    for (const char* cursor : {"1", "4", "40", "-2", "x"})
        with([&](LeadAccountListFilter& f) { f.cursor = cursor; });
    with([&](LeadAccountListFilter& f) {
        f.tag = "vip";
        f.hasActiveLeads = true;
        f.reply = LeadReplyFilter::unreplied;
    });
    return out;
}

class LeadAccountsInPlaceTest : public ::testing::Test {
protected:
    void SetUp() override { seed(*f.leadStore, *f.contactStore); }

    // Every account by every name, and every list filter page by page, answered by a backend
    // opened afresh (its store reads only rows) and by one whose store holds every record.
    void expectSameAccounts() {
        auto loadedStore = storeOver(f);
        ASSERT_EQ(loadedStore->reloadFromDisk(), MonitorStoreLoadState::loaded);
        QuarryBackend loaded = backendOver(f, loadedStore);
        for (const auto& name : names) {
            SCOPED_TRACE(name);
            auto store = storeOver(f);
            QuarryBackend fresh = backendOver(f, store);
            const auto text = [](const Result<LeadAccountGetResult>& r) {
                return r ? CoreJSON::string(*r) : r.error().code;
            };
            EXPECT_EQ(text(fresh.leads().leadAccountGet(name, sinceEpoch(N))),
                      text(loaded.leads().leadAccountGet(name, sinceEpoch(N))));
            EXPECT_EQ(store->fullDecodes(), 0);
        }
        for (LeadAccountListFilter filter : listFilters()) {
            for (int page = 0; page < 10; ++page) {
                SCOPED_TRACE(CoreJSON::encode(filter));
                auto store = storeOver(f);
                QuarryBackend fresh = backendOver(f, store);
                const auto answer = fresh.leads().leadAccountList(filter, sinceEpoch(N));
                ASSERT_EQ(CoreJSON::encode(answer),
                          CoreJSON::encode(loaded.leads().leadAccountList(filter, sinceEpoch(N))));
                ASSERT_EQ(store->fullDecodes(), 0);
                if (!answer.nextCursor) break;
                filter.cursor = answer.nextCursor;
            }
        }
    }

    BackendFixture f;
};

TEST_F(LeadAccountsInPlaceTest, EveryAccountAndEveryListPageAsTheStoreHoldingEverything) {
    expectSameAccounts();
}

// A tag or note write by a store holding no copy: the same answer, the same records at the same
// revision, the same change told, as a store holding everything; an unchanged one writes
// nothing and tells nothing.
TEST_F(LeadAccountsInPlaceTest, TagAndNoteWritesAsTheStoreHoldingEverything) {
    BackendFixture other;
    seed(*other.leadStore, *other.contactStore);
    struct Case {
        const char* name;
        std::function<LeadAccountMutationResult(const QuarryBackend&)> write;
        bool writes;
    };
    const std::vector<Case> cases = {
        {"tags by a prior handle",
         [](const QuarryBackend& b) {
             return b.leads().leadAccountTagsSet("@Carol_Old", {"Met", "met"});
         },
         true},
        {"the same tags again",
         [](const QuarryBackend& b) { return b.leads().leadAccountTagsSet("bob", {"vip"}); },
         false},
        {"tags cleared",
         [](const QuarryBackend& b) { return b.leads().leadAccountTagsSet("alice", {}); }, true},
        {"tags of an unknown account",
         [](const QuarryBackend& b) { return b.leads().leadAccountTagsSet("newcomer", {"x"}); },
         true},
        {"a note by id",
         [](const QuarryBackend& b) { return b.leads().leadAccountNote("Z1", " hi "); }, true},
        {"a note cleared by blanks",
         [](const QuarryBackend& b) {
             return b.leads().leadAccountNote("@carol_old", std::string("  "));
         },
         true},
        {"no note where none was",
         [](const QuarryBackend& b) { return b.leads().leadAccountNote("frank", std::nullopt); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int inPlaceNotices = 0, loadedNotices = 0;
        auto inPlaceStore = storeOver(f, &inPlaceNotices);
        auto loadedStore = storeOver(other, &loadedNotices);
        ASSERT_EQ(loadedStore->reloadFromDisk(), MonitorStoreLoadState::loaded);
        const std::int64_t before = loadedStore->revision();
        EXPECT_EQ(CoreJSON::encode(c.write(backendOver(f, inPlaceStore))),
                  CoreJSON::encode(c.write(backendOver(other, loadedStore))));
        EXPECT_EQ(inPlaceStore->fullDecodes(), 0);
        EXPECT_EQ(inPlaceNotices, c.writes ? 1 : 0);
        EXPECT_EQ(loadedNotices, inPlaceNotices);
        EXPECT_EQ(inPlaceStore->changesSince(before), loadedStore->changesSince(before));
        EXPECT_EQ(storeOver(f)->revision(), before + (c.writes ? 1 : 0));
        EXPECT_EQ(storeOver(f)->exportedJSON().value(), storeOver(other)->exportedJSON().value());
    }
    expectSameAccounts();
}

// The kept row of each account follows every kind of write, by a store holding everything and
// by one holding nothing: a run, a star, a hide, an archive and back, lead and account tags,
// posts caught again under new handles, and an import of another store's records.
TEST_F(LeadAccountsInPlaceTest, KeptRowsFollowEveryWrite) {
    LeadStore& s = *f.leadStore;
    {
        auto fresh = storeOver(f);
        MonitorRun run{};
        run.id = "run-1";
        run.monitorId = "m2";
        run.startedAt = sinceEpoch(N - 5);
        std::vector<CaughtPostUpsert> items = {
            {tweet({"r1", "frank", "frank again", N - 4, 3}),
             {"w"},
             MatchStrength::strong,
             std::nullopt,
             std::nullopt,
             std::nullopt},
            {tweet({"r2", "newbie", "first post", N - 3}),
             {"w"},
             MatchStrength::weak,
             std::nullopt,
             std::nullopt,
             std::nullopt},
            {tweet({"p4", "alice_new", "Another widget ask", std::nullopt, 10, 5}),
             {"w"},
             MatchStrength::strong,
             std::nullopt,
             std::nullopt,
             std::nullopt}};
        ASSERT_TRUE(fresh
                        ->recordRun("m2", items, sinceEpoch(N - 2), run,
                                    [](const auto&, Monitor*, MonitorRun&) { return false; })
                        .ok());
        ASSERT_TRUE(fresh->setStarred("r1", sinceEpoch(N - 2)).ok());
        ASSERT_TRUE(fresh->setHidden("q1", true).ok());
        EXPECT_EQ(fresh->fullDecodes(), 0);
    }
    EXPECT_TRUE(s.setStarred("q4", sinceEpoch(N - 1)).ok());
    EXPECT_TRUE(s.archive("p1", "later", sinceEpoch(N - 1)).ok());
    EXPECT_TRUE(s.unarchive("p2", sinceEpoch(N - 1)).ok());
    EXPECT_TRUE(s.setLeadTags("p3", {"hot"}, sinceEpoch(N - 1)).ok());
    EXPECT_TRUE(s.setAccountTags("newbie", {"new"}).ok());
    catchPost(s, "m1", {"p8", "carol_newest", "carol renamed", N - 100, 7, 2}, MatchStrength::weak,
              3000);
    // Both of alice's posts now filed under new names: her account is left with leads alone.
    catchPost(s, "m1", {"p1", "alice_x", "Need a widget designer", N - 3600, 10, 5},
              MatchStrength::strong, 3000);

    BackendFixture other;
    savedMonitor(*other.leadStore, "m3", "Imported");
    catchPost(*other.leadStore, "m3", {"i1", "imported", "from elsewhere", N - 1},
              MatchStrength::weak, 3100);
    catchPost(*other.leadStore, "m3", {"i2", "bob", "bob elsewhere", N - 1}, MatchStrength::strong,
              3200);
    EXPECT_TRUE(other.leadStore->setStarred("i2", sinceEpoch(N)).ok());
    EXPECT_TRUE(other.leadStore->setAccountNote("imported", "came with the file").ok());
    const auto exchange = f.home.root() / "exchange.json";
    {
        std::ofstream out(exchange, std::ios::binary);
        out << other.leadStore->exportedJSON().value();
    }
    ASSERT_TRUE(storeOver(f)->importJSON(exchange).ok());
    expectSameAccounts();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::accountsinplacetests
