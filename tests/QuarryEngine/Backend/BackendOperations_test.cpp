/*
 * Tests of QuarryBackend driven through the services it hands out: monitors, grok, readiness and
 * replies. Most start from a BackendFixture, adjust its configuration before calling backend(),
 * act through a service, and then check both the returned value and the fixture's own stores,
 * which are the ones the backend writes to. Posts and runs are put straight into the LeadStore by
 * the small builders below, so the read tests need no Grok. Times are fixed offsets from the
 * epoch, which lets the checks name exact values. Storage failures are made by spoiling the
 * store's lock path, so those steps come last in their tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Backend/RunDefinition.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/QuarryBackendInspection.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::createRequest;
using testing::sinceEpoch;

// The handle goes into the account id as well as the address, so two posts with one handle belong
// to one account: "101" and "201" by alice both get "acct-alice". The posting time is the same for
// all of them.
TweetData post(const std::string& id, const std::string& handle, const std::string& text) {
    TweetData t{};
    t.postId = id;
    t.url = "https://x.com/" + handle + "/status/" + id;
    t.accountId = "acct-" + handle;
    t.handle = handle;
    t.text = text;
    t.postedAt = sinceEpoch(1000);
    return t;
}

// This returns void because gtest's ASSERT macros need that. A failed ASSERT here leaves only the
// helper, so the calling test goes on. The seen mark is a second write, by post id, made once the
// post is stored.
void catchPost(LeadStore& store, const std::string& monitor, const TweetData& t, MatchStrength m,
               bool seen = false) {
    ASSERT_TRUE(
        store.upsertCaughtPost(monitor, t, {}, m, std::nullopt, std::nullopt, sinceEpoch(1000))
            .persisted());
    if (seen) {
        ASSERT_TRUE(store.markSeen({t.postId}).ok());
    }
}

// The start time is what sets one run apart from another; the end follows five seconds later and
// the rest is constant. Tests that expect a newest run rely on giving each run a later start.
MonitorRun run(const std::string& id, const std::string& monitor, std::int64_t started) {
    return MonitorRun{id,
                      monitor,
                      sinceEpoch(started),
                      sinceEpoch(started + 5),
                      MonitorRunStatus::succeeded,
                      "q",
                      5.0,
                      std::nullopt,
                      0,
                      0,
                      0,
                      {},
                      std::nullopt};
}

// This is the widest filter, taking weak matches too, over one monitor or, with no name, over all
// of them. The values are matched to fields by position, so reordering the fields of
// MonitorFeedRequest would silently change what is asked, as several neighbours are plain bools.
MonitorFeedRequest feed(std::optional<std::string> monitor, bool full) {
    return MonitorFeedRequest{std::move(monitor),
                              MonitorFeedMatch::all,
                              MonitorFeedSort::newest,
                              false,
                              false,
                              std::nullopt,
                              std::nullopt,
                              false,
                              full};
}

TEST(BackendConstruction, CopiesShareTheStoresAndTheRunStoresStayWhereTheyWereGiven) {
    testing::BackendFixture f;
    // The store sits outside the support folder, so a cursor written through it can reach the
    // backend only if the backend uses this very object.
    auto cache = std::make_shared<RunCacheStore>(f.home.base() / "elsewhere");
    // An ofstream creates no folders, so the folder has to exist before the broken schedule file
    // is written into it. Both come before backend(), so the build already meets the file.
    std::filesystem::create_directories(f.home.base() / "elsewhere");
    std::ofstream(f.home.base() / "elsewhere" / "run-schedules.json") << "{ not json";
    f.configuration.runCacheStore = cache;
    f.configuration.runScheduleStore =
        std::make_shared<RunScheduleStore>(f.home.base() / "elsewhere");
    const QuarryBackend one = f.backend();
    // The copy is taken before anything is written. A monitor it finds later must therefore have
    // come through shared stores and not through copied contents.
    const QuarryBackend two = one;
    one.monitors().monitorCreate(createRequest("Shared"), sinceEpoch(10));
    EXPECT_EQ(two.monitors().monitorGet("monitor-shared").found, true);
    // The given run cache is the one read, by the copy as well.
    CachedRun cached{};
    cached.surface = SurfaceKey::search("shared");
    // Checked before the mark, so that the cursor seen below is known to come from markRead.
    EXPECT_EQ(two.monitors().readCursor(cached.surface), std::nullopt);
    const ReadCursor cursor = cache->markRead(cached, sinceEpoch(20));
    EXPECT_EQ(one.monitors().readCursor(cached.surface), cursor);
    EXPECT_EQ(two.monitors().readCursor(cached.surface), cursor);
    // A corrupt schedule file builds, and lists nothing.
    EXPECT_TRUE(one.monitors().listRunSchedules().schedules.empty());
    // Copies hold the same parts, and the harvest cache and pool open in the support folder.
    const auto& parts = QuarryBackendInspection::parts(one);
    // The addresses are compared, so this holds only when both backends point at one parts object;
    // two equal objects would not pass.
    EXPECT_EQ(&parts, &QuarryBackendInspection::parts(two));
    EXPECT_EQ(parts.runCache, cache);
    EXPECT_EQ(parts.harvestCache->fileURL().parent_path(), f.home.root());
    EXPECT_EQ(parts.harvestPool->fileURL().parent_path(), f.home.root());
}

// What a backend knows of Grok belongs to its support folder: two backends on two folders in one
// process keep their own records, each in its folder's file, every part of a backend counts into
// that one record, and its copies share it.
TEST(BackendConstruction, EachSupportFolderKeepsItsOwnGrokHealthAndCopiesShareIt) {
    // A bare home is used in place of the fixture, since the test needs two support folders side
    // by side in one process.
    testing::TemporaryHome home;
    // The root is given twice, as QUARRY_HOME and to each store, and the two must agree for a
    // backend to keep all its files in one folder.
    auto backendOn = [&](const std::filesystem::path& root) {
        QuarryBackendConfiguration c{
            QuarryEnvironment(
                {{"HOME", home.home().string()}, {"QUARRY_HOME", root.string()}, {"PATH", "/bin"}}),
            std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                        LeadStore::ChangeNotifier([] {})),
            std::make_shared<VoiceStore>(root), std::make_shared<ContactStore>(root)};
        c.xApiCredentials = std::make_shared<XAPICredentialStore>(root / "credentials.enc");
        return QuarryBackend(std::move(c));
    };
    const auto rootA = home.base() / "a";
    const auto rootB = home.base() / "b";
    const QuarryBackend a = backendOn(rootA);
    const QuarryBackend b = backendOn(rootB);
    const QuarryBackend copyOfA = a;

    const auto& parts = QuarryBackendInspection::parts(a);
    ASSERT_TRUE(parts.health);
    // These compare the record's identity, not its contents: the service, the copy's service and
    // the inner grok part must all hold the same record, and the second backend a different one.
    EXPECT_EQ(a.grok().grokHealthRecord(), parts.health);
    EXPECT_EQ(copyOfA.grok().grokHealthRecord(), parts.health);
    EXPECT_EQ(parts.grok.health(), parts.health);
    EXPECT_NE(b.grok().grokHealthRecord(), parts.health);

    // One call recorded through the first backend shows as 1 in its copy and leaves the other at
    // 0. Recording also writes the file, so only the first folder has one.
    a.grok().grokHealthRecord()->recordCall(GrokCallKind::search, 10, 1);
    EXPECT_EQ(copyOfA.grok().grokHealthSnapshot().callsToday, 1);
    EXPECT_EQ(b.grok().grokHealthSnapshot().callsToday, 0);
    EXPECT_TRUE(std::filesystem::exists(rootA / "Settings" / "grok-health.json"));
    EXPECT_FALSE(std::filesystem::exists(rootB / "Settings" / "grok-health.json"));
    // The status the front ends read is the same record's.
    EXPECT_EQ(a.grok().grokHealthBeforeStore(Timestamp::now()).snapshot.callsToday, 1);
}

TEST(BackendConstruction, ReplacementFunctionsServeMonitorRunsInPlaceOfTheBuiltInServices) {
    testing::BackendFixture f;
    // No Grok CLI is installed: any use of the built-in search or composer would fail the run.
    std::atomic<int> searches{0}, composes{0}, judged{0};
    // X's post ids carry the creation time in milliseconds, counted from X's own epoch, above 22
    // low bits. Taking 600000 ms off the clock gives an id that dates the post ten minutes back,
    // so the post stays recent whenever the test runs.
    const auto id = std::to_string(((std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count() -
                                     600000 - 1288834974657LL)
                                    << 22));
    // The replacements capture the counters and the id by reference. The backend is declared after
    // them and so is destroyed before them. The counters are atomic, so the counts hold on
    // whatever thread a run calls these.
    f.configuration.monitorSearch = [&](const XSearchRequest& request) {
        ++searches;
        XPost p{};
        p.handle = "alice";
        p.text = "looking for a designer";
        p.url = "https://x.com/alice/status/" + id;
        return XSearchResult{true,         request.query, request.model, {p},   1,
                             std::nullopt, std::nullopt,  std::nullopt,  "grok"};
    };
    f.configuration.operatorCompose = [&](const MonitorOperatorSuggestRequest&) {
        ++composes;
        return MonitorOperatorSuggestResult{true, "designer", std::nullopt, std::nullopt,
                                            std::nullopt};
    };
    f.configuration.relevanceJudge = [&](const RelevanceJudgeRequest& request) {
        ++judged;
        std::vector<RelevanceDecision> decisions;
        // Each decision names its post by id, and every post is judged strong, which is what makes
        // the caught post count as unseen below.
        for (const auto& post : request.posts)
            decisions.push_back({post.postId, RelevanceJudgment::strong, "fit", std::nullopt});
        return RelevanceJudgeResult{true, decisions, std::nullopt, std::nullopt, std::nullopt};
    };
    const QuarryBackend b = f.backend();
    auto request = createRequest("Designers");
    ASSERT_TRUE(b.monitors().monitorCreate(request, sinceEpoch(1)).persisted);
    const MonitorRunResult run =
        b.monitors().monitorRun({"monitor-designers", "grok-build", false, false, {}, {}});
    EXPECT_TRUE(run.success) << CoreJSON::string(run);
    // Searches and judgements have only a lower bound, as a run may make several; the composer
    // must be asked exactly once.
    EXPECT_GT(searches.load(), 0);
    EXPECT_EQ(composes.load(), 1);
    EXPECT_GT(judged.load(), 0);
    // Every search returns the same post id, so however many searches the run made, one post is
    // caught and counted.
    EXPECT_EQ(b.monitors().monitorUnseenCounts().all, 1);
    // The composed operators are saved on the monitor itself, not just used for this run.
    EXPECT_EQ(f.leadStore->monitor("monitor-designers")->operators, "designer");
    // The harvest cache was not given: the run keeps it in the support folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(f.home.root() / "harvest-cache.json"));

    // An older build let a 246-character name through: its id passes the file system's limit
    // for a name once ".lock" is added, and its claim, lock and audit files still work.
    Monitor longer = *f.leadStore->monitor("monitor-designers");
    // "monitor-" has 8 characters, so the id has 254, and with ".lock" 259, past the usual limit
    // of 255 bytes for a file name. An id of 250 or less would not reach the case.
    longer.id = "monitor-" + std::string(246, 'd');
    longer.name = std::string(246, 'd');
    // Saved straight to the store, so the long name does not pass through monitorCreate.
    ASSERT_TRUE(f.leadStore->saveMonitor(longer).ok());
    const MonitorRunResult longRun =
        b.monitors().monitorRun({longer.id, "grok-build", false, false, {}, {}});
    EXPECT_TRUE(longRun.success) << CoreJSON::string(longRun);
    // The copied monitor has its own id, so the run made earlier under "monitor-designers" is not
    // in this list.
    EXPECT_EQ(b.monitors().monitorRunListAsStored(longer.id).runs.size(), 1u);
}

TEST(BackendMonitorReads, FeedOverlaysContactsAndCountsEveryMonitorsStrongUnseen) {
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    b.monitors().monitorCreate(createRequest("A"), sinceEpoch(1));
    b.monitors().monitorCreate(createRequest("B"), sinceEpoch(2));
    LeadStore& s = *f.leadStore;
    // Only posts that are both strong and unseen count. Monitor a has one strong and one weak
    // post, giving 1; monitor b has two strong posts, one already seen, giving 1; together 2.
    catchPost(s, "monitor-a", post("101", "alice", "looking for a designer"),
              MatchStrength::strong);
    catchPost(s, "monitor-a", post("102", "bob", "maybe"), MatchStrength::weak);
    catchPost(s, "monitor-b", post("201", "carol", "hiring"), MatchStrength::strong);
    catchPost(s, "monitor-b", post("202", "dave", "hiring too"), MatchStrength::strong, true);
    // The contact is filed under an account, not a post. LeadStore::accountId works the key out
    // from a post, and a post with empty text serves, since the text here need not match the
    // stored one.
    ASSERT_FALSE(f.contactStore
                     ->log(Contact{"c1", LeadStore::accountId(post("101", "alice", "")), "101",
                                   ContactSource::manual, std::nullopt, std::nullopt, std::nullopt,
                                   sinceEpoch(5000), true})
                     .failure());

    const MonitorFeedResult page = b.monitors().monitorFeed(feed("monitor-a", true));
    // The feed is limited to monitor-a, yet the unseen counts cover both monitors: 1 + 1 = 2.
    EXPECT_EQ(page.unseenAll, 2);
    EXPECT_EQ(page.unseenByMonitor,
              (std::map<std::string, std::int64_t>{{"monitor-a", 1}, {"monitor-b", 1}}));
    ASSERT_TRUE(page.posts);
    ASSERT_EQ(page.posts->size(), 2u);
    for (const auto& item : *page.posts) {
        // Only alice was contacted, so bob's row shows that the contact time is laid over by
        // account and not given to the whole page.
        if (item.caughtPost.post.handle == "alice")
            EXPECT_EQ(item.memory.lastContactedAt, sinceEpoch(5000));
        else
            EXPECT_EQ(item.memory.lastContactedAt, std::nullopt);
    }
    // Without full posts the store's memory stays as it was built.
    const MonitorFeedResult plain = b.monitors().monitorFeed(feed("monitor-a", false));
    EXPECT_EQ(plain.unseenAll, 2);
}

// The ids and the items fetched for them are what the whole feed of full posts gives, for
// every filter, and an id without a post is left out.
TEST(BackendMonitorReads, FeedIdsAndItemsAgreeWithTheWholeFeed) {
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    b.monitors().monitorCreate(createRequest("A"), sinceEpoch(1));
    b.monitors().monitorCreate(createRequest("B"), sinceEpoch(2));
    LeadStore& s = *f.leadStore;
    catchPost(s, "monitor-a", post("101", "alice", "one"), MatchStrength::strong);
    catchPost(s, "monitor-a", post("102", "bob", "two"), MatchStrength::weak);
    catchPost(s, "monitor-b", post("201", "alice", "three"), MatchStrength::strong);
    catchPost(s, "monitor-b", post("202", "dave", "four"), MatchStrength::strong, true);
    // Hiding 201 gives the includeHidden setting something to change. It is a strong post, so it
    // would otherwise appear under both match filters.
    ASSERT_TRUE(b.monitors().monitorPostHide("201").ok());
    ASSERT_FALSE(f.contactStore
                     ->log(Contact{"c1", LeadStore::accountId(post("101", "alice", "")), "101",
                                   ContactSource::manual, std::nullopt, std::nullopt, std::nullopt,
                                   sinceEpoch(5000), true})
                     .failure());
    // Three feeds, two match filters and two hidden settings make twelve requests. The loop
    // variable is a copy, and the inner loops set its match and hidden fields on each pass, so
    // nothing carries over from the pass before.
    for (auto request :
         {feed(std::nullopt, true), feed("monitor-a", true), feed("monitor-b", true)})
        for (const auto match : {MonitorFeedMatch::strong, MonitorFeedMatch::all})
            for (const bool hidden : {false, true}) {
                request.match = match;
                request.includeHidden = hidden;
                request.allPosts = true;
                // The feed result is a temporary; `whole` is a vector of its own, so it outlives
                // the result it was taken from.
                const auto whole = *b.monitors().monitorFeed(request).posts;
                std::vector<std::string> wholeIds;
                for (const auto& item : whole) wholeIds.push_back(item.id());
                const auto ids = b.monitors().monitorFeedIds(request);
                // Order counts as well as membership: the id list must run in the feed's order,
                // and fetching by those ids must give the very same items.
                EXPECT_EQ(ids, wholeIds) << CoreJSON::string(request);
                EXPECT_EQ(b.monitors().monitorFeedItems(ids), whole) << CoreJSON::string(request);
            }
    // The items come back in the order asked for, not the feed's, and the unknown id leaves no
    // gap: three ids give two items, 202 and then 101.
    const auto some = b.monitors().monitorFeedItems({"202", "gone", "101"});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].id(), "202");
    EXPECT_EQ(some[1].id(), "101");
    EXPECT_EQ(some[1].memory.lastContactedAt, sinceEpoch(5000));
    // Alice wrote 101 and 201, so her count is 2: it goes by account across monitors and takes in
    // the hidden post.
    EXPECT_EQ(some[1].memory.seenCount, 2);
}

TEST(BackendMonitorReads, GetAndSummaryCountAllRunsAndLeaveHiddenPostsOut) {
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    EXPECT_TRUE(b.monitors().monitorGetSummaryList().monitors.empty());
    b.monitors().monitorCreate(createRequest("A"), sinceEpoch(1));
    b.monitors().monitorCreate(createRequest("Quiet"), sinceEpoch(2));
    // The starts run from 100 to 219, so r119 is the newest. Sorted by id as text, r99 would come
    // last instead, which is why the expected id tells the two orders apart.
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(f.leadStore->saveRun(run("r" + std::to_string(i), "monitor-a", 100 + i)).ok());
    LeadStore& s = *f.leadStore;
    catchPost(s, "monitor-a", post("101", "alice", "x"), MatchStrength::strong);
    catchPost(s, "monitor-a", post("102", "bob", "y"), MatchStrength::weak);
    catchPost(s, "monitor-a", post("103", "eve", "z"), MatchStrength::strong);
    // Hiding takes a post's address as well as its bare id.
    EXPECT_TRUE(b.monitors().monitorPostHide("https://x.com/eve/status/103").ok());

    const MonitorGetResult got = b.monitors().monitorGet("monitor-a");
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.recentRunCount, 120);
    // Three posts were caught and one is hidden, which leaves 2. Of those only 101 is strong, so
    // the unseen count is 1.
    EXPECT_EQ(got.caughtPostCount, 2);
    EXPECT_EQ(got.unseenCount, 1);
    ASSERT_TRUE(got.lastRunSummary);
    EXPECT_EQ(got.lastRunSummary->id, "r119");
    EXPECT_FALSE(b.monitors().monitorGet("nope").found);

    const auto rows = b.monitors().monitorGetSummaryList().monitors;
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].recentRunCount, 120);
    EXPECT_EQ(rows[0].scheduleKind, "daily");
    EXPECT_EQ(rows[1].id, "monitor-quiet");
    // A monitor that never ran still has its row, with zeros, and takes nothing from the other
    // monitor's 120 runs.
    EXPECT_EQ(rows[1].recentRunCount, 0);
    EXPECT_EQ(rows[1].unseenCount, 0);

    // With no monitor named, the list covers the runs of every monitor, newest first and uncut.
    const auto all = b.monitors().monitorRunList(std::nullopt).runs;
    ASSERT_EQ(all.size(), 120u);
    EXPECT_EQ(all.front().id, "r119");
}

TEST(BackendMonitorReads, PostActionsReportMissingPostsAndStorageErrors) {
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    b.monitors().monitorCreate(createRequest("A"), sinceEpoch(1));
    catchPost(*f.leadStore, "monitor-a", post("101", "alice", "x"), MatchStrength::strong);
    // A post the store lacks is the one catalogued not-found answer of every post action.
    for (const auto& missing :
         {b.monitors().monitorPostUnhide("999"), b.monitors().monitorPostHide("999"),
          b.monitors().monitorPostStar("999", sinceEpoch(77))}) {
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code, "POST_NOT_FOUND");
        EXPECT_EQ(missing.error().message, "Caught post not found: 999");
        EXPECT_TRUE(missing.error().agentAction.has_value());
    }
    // The same action that failed for an unknown id succeeds here, and the returned post already
    // carries the star.
    const auto starred = b.monitors().monitorPostStar("101", sinceEpoch(77));
    ASSERT_TRUE(starred.ok());
    EXPECT_TRUE(starred->caughtPost.starred);

    // A folder with something in it takes the place of the lock file, so the lock can't be opened
    // as a file. The file must go first, because create_directories can't make a folder where a
    // file stands. Writes fail from here on, so the working cases come before.
    std::filesystem::remove(f.leadStore->fileLockPath());
    std::filesystem::create_directories(f.leadStore->fileLockPath() / "x");
    // Marking seen reports its failure in an error field beside an empty post list, while hiding
    // returns a result that holds either a post or an error. A caller has to check each in its own
    // way.
    const auto seen = b.monitors().monitorPostMarkSeen({"101"});
    EXPECT_TRUE(seen.posts.empty());
    ASSERT_TRUE(seen.error);
    EXPECT_EQ(seen.error->code, "STORAGE_LOCK_FAILED");
    const auto hidden = b.monitors().monitorPostHide("101");
    ASSERT_FALSE(hidden.ok());
    EXPECT_EQ(hidden.error().code, "STORAGE_LOCK_FAILED");
}

TEST(BackendAgentCards, CountsFeedTheCardsAndTheSafeFixWritesOnce) {
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    for (const char* name : {"One", "Two", "Three"})
        b.monitors().monitorCreate(createRequest(name), sinceEpoch(1));
    // Two of the three monitors are paused, yet the count below stays 3: paused monitors are
    // counted too.
    for (const char* id : {"monitor-two", "monitor-three"}) {
        auto pause = testing::updateRequest(id);
        pause.live = false;
        ASSERT_TRUE(b.monitors().monitorUpdate(pause, sinceEpoch(2)).ok());
    }
    EXPECT_EQ(b.readiness().quarryctlQuickstart(AgentWorkflowMode::lead_capture).monitorCount, 3);
    // Twelve runs are more than the card shows: it lists the five newest, starting with r11, while
    // the monitor's summary still counts all 12.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(
            f.leadStore->saveRun(run("r" + std::to_string(i), "monitor-one", 100 + i)).ok());
    const QuarryctlSelfResult self = b.readiness().quarryctlSelf(std::nullopt);
    ASSERT_EQ(self.recentRunReceipts.size(), 5u);
    EXPECT_EQ(self.recentRunReceipts.front().id, "r11");
    ASSERT_EQ(self.monitorSummaries.size(), 3u);
    EXPECT_EQ(self.monitorSummaries[0].recentRunCount, 12);
    EXPECT_FALSE(b.readiness().monitorAuditPreview("nope").found);

    auto bare = createRequest("Fixable");
    // Without a language the new monitor has the gap that the first code names, so the fix has
    // something to change.
    bare.filters.language.reset();
    b.monitors().monitorCreate(bare, sinceEpoch(10));
    const std::vector<std::string> codes{"MONITOR_LANGUAGE_FILTER_MISSING",
                                         "MONITOR_SCHEDULE_DEFAULT_MANUAL"};
    // The third argument asks for a preview: the changes are listed but nothing is saved, so the
    // revision stays at 1 and the update time at 10.
    const auto preview =
        b.readiness().monitorFixSafe("monitor-fixable", codes, true, sinceEpoch(50));
    EXPECT_FALSE(preview.result.persisted);
    EXPECT_FALSE(preview.result.changes.empty());
    EXPECT_EQ(f.leadStore->monitor("monitor-fixable")->revision, 1);
    EXPECT_EQ(f.leadStore->monitor("monitor-fixable")->updatedAt, sinceEpoch(10));

    // Both codes are applied in one write, so the revision moves from 1 to 2 and not to 3, and the
    // update time becomes the one passed in.
    const auto applied =
        b.readiness().monitorFixSafe("monitor-fixable", codes, false, sinceEpoch(60));
    EXPECT_TRUE(applied.result.persisted);
    EXPECT_FALSE(applied.error);
    const Monitor fixed = *f.leadStore->monitor("monitor-fixable");
    EXPECT_EQ(fixed.revision, 2);
    EXPECT_EQ(fixed.updatedAt, sinceEpoch(60));
    EXPECT_EQ(fixed.filters.language, "en");
    EXPECT_EQ(fixed.schedule.kind, MonitorScheduleKind::manual);
}

TEST(BackendAgentCards, TheSafeFixChangesOnlyItsFieldsOfTheStoredMonitorAndReportsAFailedWrite) {
    testing::BackendFixture f;
    auto bare = createRequest("Fixable");
    bare.filters.language.reset();
    const QuarryBackend b = f.backend();
    b.monitors().monitorCreate(bare, sinceEpoch(10));
    // Another writer (its own store object, as another process would) renames the monitor.
    LeadStore other(f.home.root(), {}, [] {});
    // The callback returns true to have its change saved. This write leaves the revision at 1,
    // which is why the fix below ends at 2.
    ASSERT_TRUE(other
                    .updateMonitor("monitor-fixable",
                                   [](Monitor& m) {
                                       m.name = "Renamed elsewhere";
                                       return true;
                                   })
                    .value());
    const auto applied = b.readiness().monitorFixSafe(
        "monitor-fixable", {"MONITOR_LANGUAGE_FILTER_MISSING"}, false, sinceEpoch(60));
    EXPECT_TRUE(applied.result.persisted);
    const Monitor stored = *f.leadStore->monitor("monitor-fixable");
    // The fix was asked for after the rename and must work on the monitor as it is stored now.
    // Saving a copy read earlier would bring the old name back.
    EXPECT_EQ(stored.name, "Renamed elsewhere");
    EXPECT_EQ(stored.filters.language, "en");
    EXPECT_EQ(stored.revision, 2);

    auto again = createRequest("Broken");
    again.filters.language.reset();
    // The monitor is created before the lock path is spoiled, as creating it needs a working
    // store. The failure below then belongs to the fix alone.
    b.monitors().monitorCreate(again, sinceEpoch(10));
    std::filesystem::remove(f.leadStore->fileLockPath());
    std::filesystem::create_directories(f.leadStore->fileLockPath() / "x");
    const auto failed = b.readiness().monitorFixSafe(
        "monitor-broken", {"MONITOR_LANGUAGE_FILTER_MISSING"}, false, sinceEpoch(60));
    EXPECT_FALSE(failed.result.persisted);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(failed.error->code, "STORAGE_LOCK_FAILED");
}

TEST(BackendRefreshJobs, DefinitionsSurfacesAndReadCursors) {
    const RunRequest empty{SurfaceKey::home(), RefreshDepth::quick, RunParams::empty()};
    // Without search parameters there is nothing to hash, so the hash is the word "unknown" and
    // the summary falls back to the surface.
    EXPECT_EQ(runDefinition(empty).hash, "unknown");
    EXPECT_EQ(runDefinition(empty).summary, "home");
    const RunRequest padded{SurfaceKey::search("crm"), RefreshDepth::quick,
                            RunParams::searchParams({"  crm tools \n", 10})};
    const RunRequest tight{SurfaceKey::search("crm"), RefreshDepth::quick,
                           RunParams::searchParams({"crm tools", 10})};
    // The blanks and the line break around the query are trimmed before hashing, so both requests
    // have one definition.
    EXPECT_EQ(runDefinition(padded), runDefinition(tight));
    // The hash covers the kind and the trimmed query, "search|crm tools". The surface's own text,
    // "crm", and the limit of 10 are not part of it.
    EXPECT_EQ(runDefinition(tight).hash, RunDefinitionHasher::stableHash("search|crm tools"));
    EXPECT_EQ(runDefinition(tight).hash.size(), 16u);

    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    // None of these calls finds a job or a cached run, and each answers with an empty value. They
    // also write nothing, so the cache file must still be absent afterwards.
    EXPECT_FALSE(b.monitors().getRun("search:", 0));
    EXPECT_FALSE(b.monitors().getRun("monitor:m1", 0));
    EXPECT_FALSE(b.monitors().cancelRun("  home "));
    EXPECT_FALSE(b.monitors().markRunRead(SurfaceKey::home(), sinceEpoch(5)));
    EXPECT_FALSE(std::filesystem::exists(f.home.root() / "run-cache.json"));

    // A cached run of a search whose definition is unchanged is not reported as changed.
    CachedRun cached{};
    cached.surface = SurfaceKey::search("crm tools");
    // The surface reads "crm tools" here, so the definition worked out from it has the same hash
    // as the request above.
    cached.definitionHash = runDefinition(tight).hash;
    EXPECT_FALSE(b.monitors().isCachedRunDefinitionChanged(cached));
    cached.definitionHash = "0123456789abcdef";
    EXPECT_TRUE(b.monitors().isCachedRunDefinitionChanged(cached));
    // An "unknown" hash can't be compared with anything, so it counts as unchanged, unlike the
    // differing hash just before.
    cached.definitionHash = "unknown";
    EXPECT_FALSE(b.monitors().isCachedRunDefinitionChanged(cached));
}

TEST(BackendGrokModels, OnlyPlainModelIdsReachAProcess) {
    struct Case {
        std::string model;
        bool plain;
    };
    // The accepted ids start with a letter or digit and may go on with dots, colons, slashes,
    // underscores and dashes. The refused ones are empty, start with a dash (which a command line
    // would read as an option) or a dot, or hold a blank, a line break, a shell character or a
    // letter outside ASCII.
    const std::vector<Case> cases{
        {"grok-build", true},  {"grok-4.1:fast", true}, {"xai/grok_4", true}, {"9b", true},
        {"", false},           {"-rf", false},          {"--model=x", false}, {".hidden", false},
        {"grok build", false}, {"grok;rm", false},      {"grok\n", false},    {"grök", false},
        {"$(id)", false},      {"a'b", false},
    };
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(GrokModelId::isPlain(c.model), c.plain);
        // Plain ids stop here, since the calls below expect a refusal and a plain id could go on
        // to start Grok.
        if (c.plain) continue;
        GrokAskRequest ask;
        ask.prompt = "hi";
        ask.contextId = "ctx";
        ask.model = c.model;
        const GrokAskResult asked = b.grok().askGrok(ask);
        ASSERT_TRUE(asked.error);
        EXPECT_EQ(asked.error->code, "CLI_USAGE_ERROR");
        EXPECT_EQ(b.grok().warmGrok({"ctx", c.model, std::nullopt, false}).error->code,
                  "CLI_USAGE_ERROR");
        // No monitor "m1" was ever created, yet the error is about the model: the model is refused
        // before a missing monitor is reported.
        const MonitorRunResult ran = b.monitors().monitorRun({"m1", c.model, false, false, {}, {}});
        EXPECT_FALSE(ran.success);
        EXPECT_EQ(ran.error->code, "CLI_USAGE_ERROR");
        // Detection has no usage error to return; it reports a refused id as a failed probe.
        EXPECT_EQ(b.readiness().detectGrok(false, c.model).status.kind(),
                  ModelSetupStatusKind::probeFailed);
        const auto pass = b.monitors().monitorSchedule(
            {MonitorScheduleAction::fireDue, c.model, false, 0}, sinceEpoch(10));
        // A refused pass fails as a whole and lists no runs, rather than listing a failed run for
        // each due monitor.
        EXPECT_FALSE(pass.success);
        EXPECT_TRUE(pass.runs.empty());
        const ReplyDraftResult drafted =
            b.replies().replyDraft({"1", {}, {}, {}, {}, c.model, false});
        ASSERT_TRUE(drafted.error);
        EXPECT_EQ(drafted.error->code, "CLI_USAGE_ERROR");
        // Refused before anything is saved, the identity included.
        const VoiceBootstrapResult learnt =
            b.replies().voiceBootstrap({"me", {}, c.model, false}, sinceEpoch(10));
        ASSERT_TRUE(learnt.error);
        EXPECT_EQ(learnt.error->code, "CLI_USAGE_ERROR");
        EXPECT_FALSE(f.voiceStore->identity());
    }
    // Detection was asked about every refused id above, and none of those answers may be kept as a
    // probe result.
    EXPECT_FALSE(std::filesystem::exists(f.home.root() / "Setup" / "probes.json"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
