// A long-lived backend answers reads of an unchanged store from what it derived at its last
// read; once the files change, by another process or by itself, every answer must be what a
// backend opened afresh over the same files gives.

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/support/HelperProcess.h"

namespace quarry::warmreadstests {
namespace {
namespace QUARRY_UNIT {

using namespace testing;
using namespace std::chrono_literals;

// It is fixed so that answers taken at different moments can be compared as text; the seeded times
// are all offsets back from it.
constexpr std::int64_t N = 100000000; // "now" of every read

// Marks, hides, stars, archives, tags, catches, renames and records a reply: a change to every
// part of the store that the reads derive something from.
void changeEverything(LeadStore& leads, ContactStore& contacts) {
    EXPECT_TRUE(leads.markSeen({"q1"}).ok());
    EXPECT_TRUE(leads.setHidden("q2", true).ok());
    EXPECT_TRUE(leads.setStarred("q3", sinceEpoch(N - 5)).ok());
    EXPECT_TRUE(leads.archive("p1", "done", sinceEpoch(N - 4)).ok());
    // No seeded account is given a tag, and the tagged inbox read asks for "vip" in lower case
    // while the tag is set here as "VIP".
    EXPECT_TRUE(leads.setAccountTags("bob", {"VIP"}).ok());
    // The new post comes from an author the seeds do not have, and at N - 60 it is newer than
    // every seeded post, the latest of which is q3 at N - 300.
    EXPECT_TRUE(leads
                    .upsertCaughtPost("m2", tweet({"q4", "erin", "new widget ask", N - 60}),
                                      {"widgets"}, MatchStrength::strong, "asks", std::nullopt,
                                      sinceEpoch(N - 3))
                    .persisted());
    EXPECT_TRUE(leads
                    .updateMonitor("m1",
                                   [](Monitor& m) {
                                       m.name = "Renamed";
                                       return true;
                                   })
                    .ok());
    // Post p2 is bob's seeded lead, so this reply bears on the inbox read that keeps only
    // unreplied leads.
    EXPECT_TRUE(
        contacts
            .log(Contact{
                "c1", "bob", "p2", ContactSource::manual, {}, {}, {}, sinceEpoch(N - 100), true})
            .ok());
}

// Runs in a process of its own with nothing but the root path, so the parent's stores can learn of
// these changes only through the files.
QY_TEST_HELPER(changeStoreElsewhere) {
    const std::filesystem::path root = args.at(0);
    LeadStore leads(root, {}, {});
    ContactStore contacts(root);
    changeEverything(leads, contacts);
    // The expectations in changeEverything neither stop it nor return anything, so their failures
    // are turned into an exit code that the parent can check.
    return ::testing::Test::HasFailure() ? 1 : 0;
}

// Builds a request that differs only in what the reads vary; the sort stays at newest. The cursor
// comes last with a default, so a request for a first page can leave it out.
MonitorFeedRequest feedRequest(std::optional<std::string> monitorId, MonitorFeedMatch match,
                               bool unseenOnly, std::int64_t limit,
                               std::optional<std::string> cursor = std::nullopt) {
    return MonitorFeedRequest{std::move(monitorId), match, MonitorFeedSort::newest,
                              unseenOnly,           false, limit,
                              std::move(cursor),    false, true};
}

// Every read whose answer the backend derives and keeps, each as its JSON text.
std::vector<std::pair<std::string, std::string>> reads(const QuarryBackend& backend,
                                                       LeadStore& store) {
    const Timestamp now = sinceEpoch(N);
    LeadInboxFilter all = inboxFilter();
    all.state = LeadInboxState::all;
    all.sort = LeadInboxSort::views;
    // This cursor is written by hand, so the read does not depend on an earlier answer, unlike the
    // feed's next page below.
    LeadInboxFilter secondPage = inboxFilter();
    secondPage.limit = 1;
    secondPage.cursor = "1";
    LeadInboxFilter unreplied = inboxFilter();
    unreplied.reply = LeadReplyFilter::unreplied;
    LeadInboxFilter search = inboxFilter();
    search.query = "widget";
    LeadInboxFilter tagged = inboxFilter();
    tagged.accountTag = "vip";
    // This read has to come before the list is built, because its nextCursor is the input of the
    // "feed next page" entry. That entry therefore also shows whether a backend's own cursor leads
    // to the right page.
    const auto firstFeed =
        backend.monitors().monitorFeed(feedRequest(std::nullopt, MonitorFeedMatch::all, false, 2));
    // The order is part of the contract: expectFreshAnswers pairs two lists by index and uses the
    // label for its messages and for its one exception. Some entries ask the store directly, so
    // the store passed in must be the one the backend was built on.
    return {
        {"inbox", CoreJSON::encode(backend.leads().leadInbox(inboxFilter(), now))},
        {"inbox all by views", CoreJSON::encode(backend.leads().leadInbox(all, now))},
        {"inbox second page", CoreJSON::encode(backend.leads().leadInbox(secondPage, now))},
        {"inbox unreplied", CoreJSON::encode(backend.leads().leadInbox(unreplied, now))},
        {"inbox search", CoreJSON::encode(backend.leads().leadInbox(search, now))},
        {"inbox account tag", CoreJSON::encode(backend.leads().leadInbox(tagged, now))},
        {"feed", CoreJSON::encode(firstFeed)},
        {"feed next page",
         CoreJSON::encode(backend.monitors().monitorFeed(
             feedRequest(std::nullopt, MonitorFeedMatch::all, false, 2, firstFeed.nextCursor)))},
        {"feed m1 unseen strong", CoreJSON::encode(backend.monitors().monitorFeed(
                                      feedRequest("m1", MonitorFeedMatch::strong, true, 10)))},
        {"monitor m1", CoreJSON::encode(backend.monitors().monitorGet("m1"))},
        {"monitor m2", CoreJSON::encode(backend.monitors().monitorGet("m2"))},
        {"monitor summaries", CoreJSON::encode(backend.monitors().monitorGetSummaryList())},
        {"unseen counts", CoreJSON::encode(backend.monitors().monitorUnseenCounts())},
        {"accounts", CoreJSON::encode(store.accounts())},
        {"account list",
         CoreJSON::encode(backend.leads().leadAccountList(LeadAccountListFilter::defaults(), now))},
        {"account of carol_old", CoreJSON::encode(store.account("@carol_old"))},
        {"posts", CoreJSON::encode(store.caughtPosts(std::nullopt, MonitorFeedMatch::all, true,
                                                     false, MonitorFeedSort::likes, 3))},
    };
}

// Seeds a store and keeps one backend open over it. A test takes the answers once, lets something
// change the files, and then hands the earlier answers to expectFreshAnswers.
class WarmReadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        LeadStore& s = *f.leadStore;
        savedMonitor(s, "m1", "Design");
        savedMonitor(s, "m2", "Ops");
        seedLead(s, "m1", {"p1", "alice", "Need a widget designer", N - 3600, 10, 5}, N - 100);
        seedLead(s, "m2", {"p2", "bob", "Looking for widget help", N - 7200, {}, 1}, N - 50);
        seedLead(s, "m1", {"p3", "carol_old", "hiring widget folks", N - 9000, 4}, N - 300);
        catchPost(s, "m1", {"q1", "carol", "widgets anyone", N - 500, 7, 2});
        // One match is made weak so that the strong-only feed of m1 has something to leave out
        // that the feed of all matches may show.
        catchPost(s, "m1", {"q2", "dave", "widget question", N - 400, 1}, MatchStrength::weak);
        catchPost(s, "m2", {"q3", "alice", "more widgets", N - 300, 2, 8});
    }

    // The warm backend's answers after the change, beside a fresh backend's over the files.
    void expectFreshAnswers(const std::vector<std::pair<std::string, std::string>>& before) {
        BackendFixture fresh;
        // New lead and contact stores over the same folder hold nothing from earlier reads, so
        // what they answer comes from the files.
        auto leadStore = std::make_shared<LeadStore>(f.home.root(), LeadStore::PreRewriteHook{},
                                                     LeadStore::ChangeNotifier([] {}));
        auto contactStore = std::make_shared<ContactStore>(f.home.root());
        QuarryBackend opened(QuarryBackendConfiguration{f.home.environment(), leadStore,
                                                        f.voiceStore, contactStore});
        const auto expected = reads(opened, *leadStore);
        const auto warm = reads(f.backend(), *f.leadStore);
        // The loop below uses one index for all the lists, so a difference in length has to end
        // the check here.
        ASSERT_EQ(warm.size(), expected.size());
        for (std::size_t i = 0; i < warm.size(); ++i) {
            EXPECT_EQ(warm[i].second, expected[i].second) << warm[i].first;
            // Only the account read through a handle the store does not know stays the same.
            if (warm[i].first != "account of carol_old")
                EXPECT_NE(warm[i].second, before[i].second) << warm[i].first << " did not change";
        }
    }

    BackendFixture f;
};

TEST_F(WarmReadsTest, AnotherProcesssWriteIsSeenByTheNextRead) {
    // Reading first gives the backend something to keep. Without it the later read would be its
    // first, and a stale answer could not show up.
    const auto before = reads(f.backend(), *f.leadStore);
    Subprocess::RunOptions options;
    options.timeout = 60s;
    auto result =
        Subprocess::run(helper("changeStoreElsewhere", {f.home.root().string()}), options);
    // Stops here if the child failed, since a store left unchanged would make nearly every later
    // comparison fail and hide the real reason, which is in the child's output.
    ASSERT_TRUE(result.succeeded()) << result.standardOutput << result.standardError;
    expectFreshAnswers(before);
}

TEST_F(WarmReadsTest, ItsOwnWritesAreSeenByTheNextRead) {
    const auto before = reads(f.backend(), *f.leadStore);
    // Uses the very store objects the backend holds, so the change comes from inside the process
    // and not from another one.
    changeEverything(*f.leadStore, *f.contactStore);
    expectFreshAnswers(before);
}

TEST_F(WarmReadsTest, UnchangedFilesGiveTheSameAnswers) {
    const auto first = reads(f.backend(), *f.leadStore);
    // Nothing is written in between, so this also shows that reading has no effect on later
    // answers, such as marking a post as seen.
    EXPECT_EQ(reads(f.backend(), *f.leadStore), first);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::warmreadstests
