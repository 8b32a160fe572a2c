// A backend whose store has read nothing yet answers the lead inbox from the database's indexed
// rows; every page, its cursor, counts and filters must be what a backend holding every record
// answers, over leads that tie and differ on everything the inbox filters and sorts by.

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry::inboxinplacetests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

constexpr std::int64_t N = 100000000; // "now" of every read

class LeadInboxInPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        LeadStore& s = *f.leadStore;
        savedMonitor(s, "m1", "Design");
        savedMonitor(s, "m2", "Ops");
        // Equal post times, a post with no time (its star time counts), equal counts, a lead of
        // a monitor since deleted, several leads of one author, a renamed author, a post only
        // caught, archived leads, tags on leads and accounts, and replies by handle and by id.
        seedLead(s, "m1", {"p1", "alice", "Need a widget designer", N - 3600, 10, 5}, N - 100);
        seedLead(s, "m2", {"p2", "bob", "Looking for widget help", N - 3600, {}, 1}, N - 50);
        seedLead(s, "m1", {"p3", "carol_old", "hiring widget folks", N - 9000, 4}, N - 300);
        seedLead(s, "m2", {"p4", "alice", "Another widget ask", std::nullopt, 10, 5}, N - 200);
        seedLead(s, "m3", {"p5", "dave", "Widget emergency", N - 30 * 86400, 10}, N - 400);
        seedLead(s, "m1", {"p6", "Erin", "WIDGETS please", N - 8 * 86400, 0, 0, "Erin E"}, N - 500);
        seedLead(s, "m2", {"p7", "bob", "bob again", N - 60, 3}, N - 20);
        catchPost(s, "m1", {"p8", "carol", "carol renamed", N - 100, 7, 2});
        catchPost(s, "m1", {"p3", "carol", "hiring widget folks", N - 9000, 4});
        catchPost(s, "m2", {"q1", "frank", "only caught", N - 50, 1});
        EXPECT_TRUE(s.archive("p2", "done", sinceEpoch(N - 10)).ok());
        EXPECT_TRUE(s.archive("p5", std::nullopt, sinceEpoch(N - 9)).ok());
        EXPECT_TRUE(s.setLeadTags("p1", {"Hot", "design"}, sinceEpoch(N - 8)).ok());
        EXPECT_TRUE(s.setLeadTags("p7", {"hot"}, sinceEpoch(N - 7)).ok());
        EXPECT_TRUE(s.setAccountTags("bob", {"VIP"}).ok());
        EXPECT_TRUE(s.setAccountTags("alice", {"friend", "vip"}).ok());
        EXPECT_TRUE(s.setAccountTags("frank", {"unused"}).ok());
        EXPECT_TRUE(s.deleteMonitor("m3").ok());
        ContactStore& contacts = *f.contactStore;
        EXPECT_TRUE(contacts
                        .log(Contact{"c1",
                                     "bob",
                                     "p2",
                                     ContactSource::manual,
                                     {},
                                     {},
                                     {},
                                     sinceEpoch(N - 100),
                                     true})
                        .ok());
        EXPECT_TRUE(contacts
                        .log(Contact{"c2",
                                     "@Carol_Old",
                                     "p3",
                                     ContactSource::manual,
                                     {},
                                     {},
                                     {},
                                     sinceEpoch(N - 90),
                                     true})
                        .ok());
        EXPECT_TRUE(contacts
                        .log(Contact{"c3",
                                     "alice",
                                     "p4",
                                     ContactSource::manual,
                                     {},
                                     {},
                                     {},
                                     sinceEpoch(N - 80),
                                     false})
                        .ok());
    }

    static std::vector<LeadInboxFilter> filters() {
        std::vector<LeadInboxFilter> out;
        for (auto state : {LeadInboxState::active, LeadInboxState::archived, LeadInboxState::all})
            for (auto sort : {LeadInboxSort::newestPost, LeadInboxSort::newestStarred,
                              LeadInboxSort::oldestPost, LeadInboxSort::views,
                              LeadInboxSort::replies, LeadInboxSort::likes, LeadInboxSort::reposts})
                for (std::int64_t limit : {2, 0, 100}) {
                    LeadInboxFilter f = inboxFilter();
                    f.state = state;
                    f.sort = sort;
                    f.limit = limit;
                    out.push_back(f);
                }
        auto with = [&](auto change) {
            LeadInboxFilter f = inboxFilter();
            f.state = LeadInboxState::all;
            f.limit = 2;
            change(f);
            out.push_back(f);
        };
        for (auto reply : {LeadReplyFilter::replied, LeadReplyFilter::unreplied})
            with([&](LeadInboxFilter& f) { f.reply = reply; });
        for (const char* tag : {"HOT", "design", "none", "  "})
            with([&](LeadInboxFilter& f) { f.tag = tag; });
        for (const char* tag : {"vip", "Friend", "unused"})
            with([&](LeadInboxFilter& f) { f.accountTag = tag; });
        for (const char* monitor : {"m1", " m3 ", "m9", ""})
            with([&](LeadInboxFilter& f) { f.sourceMonitorId = monitor; });
        for (const char* query : {"widget", "ERIN E", "bob", "  ", "nothing"})
            with([&](LeadInboxFilter& f) { f.query = query; });
        for (auto age : {LeadAgeWindow::last24h, LeadAgeWindow::last7d, LeadAgeWindow::last30d})
            with([&](LeadInboxFilter& f) { f.age = age; });
        with([&](LeadInboxFilter& f) { f.postedAfter = sinceEpoch(N - 9000); });
        with([&](LeadInboxFilter& f) { f.postedBefore = sinceEpoch(N - 3600); });
        for (const char* cursor : {"1", "3", "40", "-2", "x"})
            with([&](LeadInboxFilter& f) { f.cursor = cursor; });
        with([&](LeadInboxFilter& f) {
            f.query = "widget";
            f.sort = LeadInboxSort::views;
            f.cursor = "1";
        });
        return out;
    }

    // Each filter, and each page after the first by its cursor, answered by a backend opened
    // afresh (its store reads only rows) and by one whose store holds every record.
    void expectSameInboxes() {
        auto loadedStore = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                       LeadStore::ChangeNotifier([] {}));
        ASSERT_EQ(loadedStore->reloadFromDisk(), MonitorStoreLoadState::loaded);
        QuarryBackend loaded(
            QuarryBackendConfiguration{f.home.environment(), loadedStore, f.voiceStore,
                                       std::make_shared<ContactStore>(f.home.root())});
        for (LeadInboxFilter filter : filters()) {
            for (int page = 0; page < 10; ++page) {
                SCOPED_TRACE(CoreJSON::encode(filter));
                auto store = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                         LeadStore::ChangeNotifier([] {}));
                QuarryBackend fresh(
                    QuarryBackendConfiguration{f.home.environment(), store, f.voiceStore,
                                               std::make_shared<ContactStore>(f.home.root())});
                const auto answer = fresh.leads().leadInbox(filter, sinceEpoch(N));
                ASSERT_EQ(CoreJSON::encode(answer),
                          CoreJSON::encode(loaded.leads().leadInbox(filter, sinceEpoch(N))));
                ASSERT_EQ(store->fullDecodes(), 0);
                if (!answer.nextCursor) break;
                filter.cursor = answer.nextCursor;
            }
        }
    }

    BackendFixture f;
};

TEST_F(LeadInboxInPlaceTest, EveryFilterPagesAsTheStoreHoldingEverything) {
    expectSameInboxes();
}

// The kept columns and counts follow later writes: a star, an unarchive, a tag change, a post
// caught again under a new handle, a lead whose monitor list grows.
TEST_F(LeadInboxInPlaceTest, KeptColumnsFollowEveryWrite) {
    LeadStore& s = *f.leadStore;
    EXPECT_TRUE(s.setStarred("q1", sinceEpoch(N - 5)).ok());
    EXPECT_TRUE(s.unarchive("p2", sinceEpoch(N - 4)).ok());
    EXPECT_TRUE(s.setLeadTags("p1", {}, sinceEpoch(N - 3)).ok());
    catchPost(s, "m2", {"p1", "alice_new", "Need a widget designer", N - 3600, 99, 5});
    EXPECT_TRUE(s.setStarred("p1", sinceEpoch(N - 2)).ok());
    expectSameInboxes();
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::inboxinplacetests
