#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include <signal.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/FakeNotificationCenter.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "Quarry/Settings/SupportController.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Monitor/MonitorClaim.h"
#include "QuarryEngine/Monitor/MonitorInFlightLock.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/CaughtPostUpsert.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/Quarry/support/DraftingBed.h"
#include "tests/support/FakeGrokService.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FreshPosts.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/RecordingHttpService.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

TweetData tweet(const std::string& id, const std::string& handle, std::int64_t likes) {
    TweetData t{};
    t.postId = id;
    t.url = "https://x.com/" + handle + "/status/" + id;
    t.handle = handle;
    t.text = "looking for a designer " + id;
    t.likes = likes;
    t.postedAt = Timestamp::fromSeconds(1'700'000'000 + std::stoll(id) % 100000);
    return t;
}

// Holds the claim of monitor args[1] in the store folder args[0], as a run of another process
// (a background pass, quarryctl) does; says "held" and keeps it until it is killed.
QY_TEST_HELPER(holdMonitorClaimAside) {
    MonitorInFlightLock inFlight;
    auto claim = MonitorClaim::take(inFlight, args.at(0), args.at(1));
    if (!std::holds_alternative<MonitorClaim>(claim)) return 3;
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

// Changes the store from another process, as an agent or a script would.
::testing::AssertionResult quarryctl(const TemporaryHome& home, std::vector<std::string> words) {
    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = std::move(words);
    options.environment = childEnvironment(home.programEnvironment());
    const auto result = Subprocess::run(options);
    if (result.succeeded()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << result.standardError;
}

// A fresh home with the fake Grok CLI, whose searches answer two posts the loopback judge
// accepts, and a backend over its stores.
class MonitorsScreen : public ::testing::Test {
protected:
    void SetUp() override {
        // Counts the writes, and posts the notice as a program's store does.
        store = std::make_shared<LeadStore>(
            root(), LeadStore::PreRewriteHook{},
            [writes = writes, notify = LeadStore::defaultChangeNotifier(root())] {
                ++*writes;
                notify();
            });
        QuarryBackendConfiguration c{answerSearchesWithTwoLeads(grok, judge, sink()), store,
                                     std::make_shared<VoiceStore>(root()),
                                     std::make_shared<ContactStore>(root())};
        c.grok = grok.service;
        backend.emplace(std::move(c));
    }
    void TearDown() override { EXPECT_TRUE(AsyncBridge::waitForIdle(60000)); }

    fs::path root() const { return grok.temp.root(); }
    fs::path sink() const { return grok.temp.base() / "notifications.jsonl"; }

    Monitor addMonitor(const std::string& name, double secondsAgo = 0,
                       std::optional<MonitorSchedule> schedule = std::nullopt) {
        MonitorCreateRequest r{};
        r.name = name;
        r.find = "hiring designers";
        r.operators = "designer";
        r.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
        r.schedule = schedule.value_or(
            MonitorSchedule{MonitorScheduleKind::daily, "UTC", 9, 0, false, {}, {}});
        r.notify = true;
        const auto created =
            backend->monitors().monitorCreate(r, Timestamp::now().addingSeconds(-secondsAgo));
        EXPECT_TRUE(created.persisted) << CoreJSON::string(created);
        return created.monitor;
    }

    // Posts 100000 + n, with n likes unless told; the first 5,000 by fifty authors, later ones
    // each by an author of its own.
    void catchPosts(
        const std::string& monitorId, int from, int to, MatchStrength strength,
        std::function<std::int64_t(int)> likes = [](int n) { return n; }) {
        std::vector<CaughtPostUpsert> items;
        for (int n = from; n < to; ++n)
            items.push_back({tweet(std::to_string(100000 + n),
                                   "author" + std::to_string(n < 5000 ? n % 50 : n), likes(n)),
                             {"designer"},
                             strength,
                             std::nullopt,
                             std::nullopt,
                             Timestamp::fromSeconds(1'700'000'000 + n)});
        (void)store->upsertCaughtPosts(monitorId, items, Timestamp::fromSeconds(1'700'000'000));
    }

    // A live model once its first load, which runs on a worker, has come back.
    std::unique_ptr<MonitorsViewModel> live(MonitorsServices services = {}) {
        auto model = std::make_unique<MonitorsViewModel>(MonitorsViewModel::Live{}, *backend,
                                                         MonitorsStart{}, std::move(services));
        EXPECT_TRUE(waitUntil([&] { return model->hasLoaded(); }));
        settled(*model);
        return model;
    }

    // Waits until the loads and the row fetches and pages asked for have come back.
    static void settled(const MonitorsViewModel& model) {
        EXPECT_TRUE(waitUntil([&] {
            return !model.isLoading() && model.feedModel()->pendingFetches() == 0 &&
                   !model.feedModel()->pageInFlight();
        }));
    }

    // The feed's rows down to `rows` (or its end), read a page at a time as a view scrolling
    // down asks for them.
    static void scrolledTo(const MonitorsViewModel& model, int rows) {
        auto* feed = model.feedModel();
        while (feed->count() < rows && feed->canFetchMore({})) {
            feed->fetchMore({});
            settled(model);
        }
    }

    FakeGrokService grok;
    FakeJudgeService judge;
    std::shared_ptr<std::atomic<int>> writes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<LeadStore> store;
    std::optional<QuarryBackend> backend;
};

std::vector<std::string> feedIds(const std::vector<MonitorFeedItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id());
    return out;
}

// ---- the snapshot ---------------------------------------------------------------------------

MonitorRun run(const std::string& id, const std::string& monitor, double started,
               std::optional<double> finished) {
    MonitorRun r{};
    r.id = id;
    r.monitorId = monitor;
    r.startedAt = Timestamp::fromSeconds(started);
    if (finished) r.finishedAt = Timestamp::fromSeconds(*finished);
    r.status = finished ? MonitorRunStatus::succeeded : MonitorRunStatus::running;
    return r;
}

TEST_F(MonitorsScreen, AFixtureShowsItsSnapshotAndNeverTouchesTheStore) {
    addMonitor("Stored");
    MonitorsSnapshot fixture;
    Monitor a{};
    a.id = "a";
    a.name = "Alpha";
    fixture.monitors = {a};
    fixture.feedMatch = MonitorFeedMatch::all;
    fixture.feedSort = MonitorFeedSort::likes;
    fixture.runActivity = {RunActivityEvent{
        1, Timestamp::fromSeconds(5), ActivityKind::phaseChanged, {}, {}, "harvest", {}, {}}};
    // Of two runs at one time the earlier listed wins; an unfinished run counts by its start.
    fixture.runs = {run("r1", "a", 100, 200), run("r2", "a", 150, 200), run("r3", "a", 190, {}),
                    run("r4", "b", 500, 600)};
    fixture.error = "The fixture's error";
    MonitorsViewModel model(MonitorsViewModel::Fixture{fixture}, *backend,
                            MonitorsStart{true, true, true});
    EXPECT_EQ(model.snapshot(), fixture);
    EXPECT_TRUE(model.editor().showCreate());
    ASSERT_TRUE(model.editor().editingMonitor());
    EXPECT_EQ(model.editor().editingMonitor()->id, "a");
    EXPECT_TRUE(model.running().isRunning());
    EXPECT_EQ(model.feedMatchName(), "all");
    EXPECT_EQ(model.feedSortName(), "likes");
    EXPECT_EQ(model.running().runActivity(), fixture.runActivity);
    // What a view binds to.
    EXPECT_EQ(model.property("monitors").toList().at(0).toMap()["name"].toString(), "Alpha");
    EXPECT_EQ(model.property("runs").toList().size(), 4);
    EXPECT_EQ(model.property("snapshotError").toString(), "The fixture's error");
    EXPECT_EQ(model.running().property("runCurrentStep").toString(), "harvest");
    EXPECT_FALSE(model.running().property("lastRunError").isValid());
    EXPECT_EQ(model.latestRun("a")->id, "r1");
    EXPECT_EQ(model.latestRun("b")->id, "r4");
    EXPECT_FALSE(model.latestRun("c"));

    model.reload();
    model.running().runNow(false);
    EXPECT_TRUE(model.editor().create(MonitorEditorDraft::newMonitor()).succeeded());
    EXPECT_TRUE(model.editor().deleteMonitor(a).succeeded());
    model.drafting().prewarmReply();
    EXPECT_EQ(model.snapshot(), fixture);
    EXPECT_EQ(store->monitors().size(), 1u);
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    EXPECT_TRUE(grok.fake.entries().empty());

    fixture.monitors.clear();
    MonitorsViewModel empty(MonitorsViewModel::Fixture{fixture}, *backend,
                            MonitorsStart{false, true, false});
    EXPECT_FALSE(empty.editor().editingMonitor());
    EXPECT_FALSE(empty.running().isRunning());
}

// A live screen's constructor leaves the store to a worker: until the first load is back the
// content area says it is loading (not that nothing was caught), then it shows the feed.
TEST_F(MonitorsScreen, TheFirstLoadRunsOnAWorkerAndTheScreenSaysLoadingMeanwhile) {
    const auto a = addMonitor("Alpha");
    catchPosts(a.id, 0, 3, MatchStrength::strong);
    MonitorsViewModel model(MonitorsViewModel::Live{}, *backend);
    MonitorsScreenModel screen(&model, {});
    EXPECT_FALSE(model.hasLoaded());
    EXPECT_EQ(screen.contentState(), MonitorsScreenModel::ContentState::Loading);
    EXPECT_EQ(screen.contentName(), "loading");
    EXPECT_EQ(model.feedModel()->count(), 0);
    int changed = 0;
    QObject::connect(&screen, &MonitorsScreenModel::contentChanged, [&] { ++changed; });
    ASSERT_TRUE(waitUntil([&] { return model.hasLoaded(); }));
    EXPECT_GT(changed, 0);
    EXPECT_EQ(screen.contentState(), MonitorsScreenModel::ContentState::Feed);
    EXPECT_EQ(model.feedModel()->count(), 3);
    // The first page comes with the ids: the first screen's rows need no fetch.
    EXPECT_EQ(model.feedModel()->cachedCount(), 3u);
    EXPECT_EQ(model.feedModel()->fetchedCount(), 0);
}

TEST_F(MonitorsScreen, ALiveLoadShowsTheStoreAndKeepsOrPrunesTheSelection) {
    const auto a = addMonitor("Alpha", 20);
    const auto b = addMonitor("Beta", 10);
    catchPosts(a.id, 0, 6, MatchStrength::strong);
    catchPosts(a.id, 6, 9, MatchStrength::weak);
    catchPosts(b.id, 4, 6, MatchStrength::strong); // caught by both
    catchPosts(b.id, 10, 12, MatchStrength::strong);
    (void)store->saveRun(run("run-old", a.id, 1000, 1100));
    (void)store->saveRun(run("run-new", a.id, 2000, {}));
    const auto before = Timestamp::now().truncatedToSecond();

    auto model = live();
    const auto& s = model->snapshot();
    ASSERT_EQ(s.monitors.size(), 2u);
    EXPECT_EQ(s.monitors[0].id, a.id);
    EXPECT_FALSE(s.templates.empty());
    EXPECT_EQ(s.feed.size(), 8u); // strong only: 0 to 5, 10 and 11
    EXPECT_EQ(s.runs.size(), 2u);
    EXPECT_TRUE(s.runActivity.empty());
    EXPECT_EQ(s.unseen.all, 8);
    EXPECT_EQ(s.unseen.byMonitor.at(a.id), 6);
    EXPECT_EQ(s.unseen.byMonitor.at(b.id), 4);
    EXPECT_GE(s.referenceDate, before);
    EXPECT_TRUE(s.grokHealth);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(model->latestRun(a.id)->id, "run-new");
    EXPECT_FALSE(model->latestRun(b.id));

    // Every match and sort, with and without a selection.
    struct View {
        MonitorFeedMatch match;
        MonitorFeedSort sort;
        std::optional<std::string> selected;
        std::vector<std::string> ids;
    };
    const auto post = [](int n) { return std::to_string(100000 + n); };
    const std::vector<View> views{
        {MonitorFeedMatch::strong,
         MonitorFeedSort::likes,
         std::nullopt,
         {post(11), post(10), post(5), post(4), post(3), post(2), post(1), post(0)}},
        {MonitorFeedMatch::strong,
         MonitorFeedSort::likes,
         b.id,
         {post(11), post(10), post(5), post(4)}},
        {MonitorFeedMatch::all,
         MonitorFeedSort::likes,
         a.id,
         {post(8), post(7), post(6), post(5), post(4), post(3), post(2), post(1), post(0)}},
        {MonitorFeedMatch::all,
         MonitorFeedSort::newest,
         b.id,
         {post(11), post(10), post(5), post(4)}},
    };
    for (const auto& v : views) {
        model->setSelectedMonitorId(v.selected);
        model->setFeedMatch(v.match);
        model->setFeedSort(v.sort);
        settled(*model);
        EXPECT_EQ(model->snapshot().feedMatch, v.match);
        EXPECT_EQ(model->visibleFeedIds(), v.ids)
            << model->feedMatchName().toStdString() << " " << v.selected.value_or("-");
        EXPECT_EQ(model->feedModel()->ids(), v.ids);
        EXPECT_EQ(feedIds(model->feedModel()->knownItems()), v.ids);
        // The unseen counts are the strong ones whatever the feed shows.
        EXPECT_EQ(model->snapshot().unseen.all, 8);
    }

    // Another process deletes the selected monitor: the selection goes with it.
    ASSERT_EQ(model->selectedMonitorId(), b.id);
    EXPECT_EQ(model->runLabel(), "Beta");
    ASSERT_TRUE(quarryctl(grok.temp, {"monitor", "delete", b.id, "--yes"}));
    ASSERT_TRUE(waitUntil([&] { return model->snapshot().monitors.size() == 1; }));
    EXPECT_FALSE(model->selectedMonitorId());
    EXPECT_EQ(model->runLabel(), "All Monitors");
    settled(*model);
    EXPECT_EQ(static_cast<std::int64_t>(model->visibleFeedIds().size()), model->feedCount());

    model->setSelectedMonitorId(a.id);
    model->reload();
    settled(*model);
    EXPECT_EQ(model->selectedMonitorId(), a.id);
}

// What a feed model announced: rows changed (with the roles named), inserted and removed, and
// whole-list changes.
struct FeedChanges {
    explicit FeedChanges(QAbstractItemModel* feed) {
        QObject::connect(feed, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int f, int l) { inserted += l - f + 1; });
        QObject::connect(feed, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int f, int l) { removed += l - f + 1; });
        QObject::connect(feed, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& f, const QModelIndex& l, const QList<int>& r) {
                             for (int row = f.row(); row <= l.row(); ++row)
                                 changedRows.push_back(row);
                             roles = r;
                         });
        QObject::connect(feed, &QAbstractItemModel::modelReset, [this] { ++wholeList; });
        QObject::connect(feed, &QAbstractItemModel::layoutChanged, [this] { ++wholeList; });
    }
    int inserted = 0, removed = 0, wholeList = 0;
    std::vector<int> changedRows;
    QList<int> roles;
};

// Pumps the event loop for a while, past the change notices' quiet period.
void settle(int milliseconds = 700) {
    (void)waitUntil([] { return false; }, std::chrono::milliseconds(milliseconds));
}

TEST_F(MonitorsScreen, ARowActionShowsAtOnceWritesOnceAndPatchesOnlyItsRow) {
    const auto a = addMonitor("Alpha");
    catchPosts(a.id, 0, 4, MatchStrength::strong);
    auto model = live();
    auto* feed = model->feedModel();
    ASSERT_EQ(feed->count(), 4);
    SignalLog log;
    log.watch(model.get(), &MonitorsViewModel::snapshotChanged, "snapshot");
    log.watch(model.get(), &MonitorsViewModel::countsChanged, "counts");
    FeedChanges changes(feed);
    std::vector<QPersistentModelIndex> rows;
    for (int r = 0; r < feed->count(); ++r) rows.emplace_back(feed->index(r));
    const int starredRow = feed->rowOf("100002");
    const int before = *writes;

    // The star shows in its row before the write has run, and changes that row alone.
    model->feedModel()->star("100002");
    EXPECT_TRUE(model->feedItem("100002")->caughtPost.starred);
    EXPECT_EQ(changes.changedRows, std::vector<int>{starredRow});
    // Only the fields that show the star are named: the other bindings of the row stay.
    auto roles = changes.roles;
    std::ranges::sort(roles);
    EXPECT_EQ(roles, (QList<int>{MonitorFeedListModel::ItemRole,
                                 MonitorFeedListModel::roleOf(CaughtPostRow::Field::memory),
                                 MonitorFeedListModel::roleOf(CaughtPostRow::Field::starred),
                                 MonitorFeedListModel::roleOf(CaughtPostRow::Field::starIcon),
                                 MonitorFeedListModel::roleOf(CaughtPostRow::Field::starTooltip)}));
    EXPECT_EQ(feed->data(feed->index(starredRow),
                         MonitorFeedListModel::roleOf(CaughtPostRow::Field::starIcon)),
              "star.fill");
    ASSERT_TRUE(waitUntil([&] { return model->feedModel()->pendingWrites() == 0; }));
    EXPECT_TRUE(store->caughtPost("100002")->starred);
    EXPECT_EQ(*writes, before + 1);
    // Its own change notice comes back and loads nothing.
    settle();
    EXPECT_EQ(log.count("snapshot"), 0u);
    EXPECT_EQ(changes.wholeList + changes.inserted + changes.removed, 0);

    // Rows shown in one turn are marked seen by one write; the counts follow the stored posts.
    const auto unseenBefore = model->snapshot().unseen.all;
    model->feedModel()->markSeen("100000");
    model->feedModel()->markSeen("100001");
    ASSERT_TRUE(waitUntil(
        [&] { return model->feedModel()->pendingWrites() == 0 && log.count("counts") > 0; }));
    EXPECT_TRUE(store->caughtPost("100000")->seen && store->caughtPost("100001")->seen);
    EXPECT_FALSE(store->caughtPost("100003")->seen);
    EXPECT_EQ(*writes, before + 2);
    EXPECT_EQ(model->snapshot().unseen.all, unseenBefore - 2);
    roles = changes.roles;
    std::ranges::sort(roles);
    EXPECT_EQ(roles, (QList<int>{MonitorFeedListModel::ItemRole,
                                 MonitorFeedListModel::roleOf(CaughtPostRow::Field::seen),
                                 MonitorFeedListModel::roleOf(CaughtPostRow::Field::unreadBar)}));

    // A hide takes its row out at once.
    model->feedModel()->hide("100001");
    EXPECT_FALSE(model->feedItem("100001"));
    EXPECT_EQ(feed->count(), 3);
    ASSERT_TRUE(waitUntil([&] { return model->feedModel()->pendingWrites() == 0; }));
    EXPECT_TRUE(store->caughtPost("100001")->hidden);
    EXPECT_EQ(*writes, before + 3);
    settle();
    EXPECT_EQ(log.count("snapshot"), 0u);
    EXPECT_FALSE(model->feedModel()->actionError());

    // Another process's change loads once and changes only the row it touched; the other rows
    // keep their identity and place.
    changes.changedRows.clear();
    ASSERT_TRUE(quarryctl(grok.temp, {"monitor", "post", "star", "100003"}));
    // The moved row is read again on a worker after the ids came back.
    ASSERT_TRUE(waitUntil([&] {
        return log.count("snapshot") == 1 && model->feedItem("100003")->caughtPost.starred;
    }));
    settle();
    EXPECT_EQ(log.count("snapshot"), 1u);
    EXPECT_EQ(changes.changedRows, std::vector<int>{feed->rowOf("100003")});
    EXPECT_EQ(changes.wholeList + changes.inserted, 0);
    EXPECT_EQ(changes.removed, 1);
    for (const auto& row : rows)
        if (row.isValid())
            EXPECT_EQ(row.data(MonitorFeedListModel::IdRole),
                      feed->data(feed->index(row.row()), MonitorFeedListModel::IdRole));
}

// A hidden post can be shown again: Undo puts its row back where it stood at once and the store
// unhides it; the undo is offered for the post hidden last only, and goes once used.
TEST_F(MonitorsScreen, UndoShowsThePostHiddenLastAgainWhereItStood) {
    const auto a = addMonitor("Alpha");
    catchPosts(a.id, 0, 4, MatchStrength::strong);
    auto model = live();
    auto* feed = model->feedModel();
    ASSERT_EQ(feed->count(), 4);
    EXPECT_FALSE(model->feedModel()->lastHiddenId());
    model->feedModel()->hide("100001");
    const int row = feed->rowOf("100002");
    model->feedModel()->hide("100002");
    EXPECT_EQ(model->feedModel()->lastHiddenId(), std::optional<std::string>("100002"));
    ASSERT_TRUE(waitUntil([&] { return model->feedModel()->pendingWrites() == 0; }));
    ASSERT_TRUE(store->caughtPost("100002")->hidden);

    model->feedModel()->undoHide();
    EXPECT_FALSE(model->feedModel()->lastHiddenId());
    EXPECT_EQ(feed->rowOf("100002"), row);
    EXPECT_EQ(feed->count(), 3);
    ASSERT_TRUE(waitUntil([&] { return model->feedModel()->pendingWrites() == 0; }));
    EXPECT_FALSE(store->caughtPost("100002")->hidden);
    EXPECT_TRUE(store->caughtPost("100001")->hidden);
    EXPECT_FALSE(model->feedModel()->actionError());
    // Used once: a second Undo does nothing.
    model->feedModel()->undoHide();
    settle();
    EXPECT_TRUE(store->caughtPost("100001")->hidden);
    EXPECT_EQ(feed->count(), 3);

    // A write that fails takes the row out again and says so.
    model->feedModel()->hide("100003");
    ASSERT_TRUE(waitUntil([&] { return model->feedModel()->pendingWrites() == 0; }));
    fs::remove_all(root() / "Monitors");
    std::ofstream(root() / "Monitors") << "not a folder";
    model->feedModel()->undoHide();
    ASSERT_TRUE(waitUntil([&] {
        return model->feedModel()->pendingWrites() == 0 && model->feedModel()->actionError();
    }));
    EXPECT_TRUE(model->feedModel()->actionError()->starts_with("The post was not shown again: "))
        << *model->feedModel()->actionError();
    EXPECT_LT(feed->rowOf("100003"), 0);
}

// Another process stars a post whose row was read far down a long feed: only that row is
// announced, every other row keeps its index and its item, and no row is fetched on its own:
// the rows shown come again with the store's first rows, read as one stretch.
TEST_F(MonitorsScreen, AnotherProcessesChangeTouchesOnlyItsRowsDownALongFeed) {
    const auto a = addMonitor("Alpha");
    catchPosts(a.id, 0, 400, MatchStrength::strong);
    auto model = live();
    auto* feed = model->feedModel();
    // Only the first rows are read, and the count comes from the store's totals.
    EXPECT_EQ(feed->count(), 40);
    EXPECT_EQ(model->feedCount(), 400);
    scrolledTo(*model, 210);
    ASSERT_GE(feed->count(), 210);
    const int shownRows = feed->count();
    const std::string target = feed->idAt(205);
    ASSERT_TRUE(feed->cachedItem(target));
    ASSERT_FALSE(feed->cachedItem(target)->caughtPost.starred);
    std::vector<std::pair<QPersistentModelIndex, MonitorFeedItem>> kept;
    for (const auto& id : feed->cachedIds())
        if (id != target) kept.emplace_back(feed->index(feed->rowOf(id)), *feed->cachedItem(id));
    FeedChanges changes(feed);
    const auto shownRevision = model->snapshot().revision;
    const auto fetchedBefore = feed->fetchedCount();

    ASSERT_TRUE(quarryctl(grok.temp, {"monitor", "post", "star", target}));
    ASSERT_TRUE(waitUntil([&] { return feed->cachedItem(target)->caughtPost.starred; }));
    settled(*model);
    EXPECT_EQ(changes.changedRows, std::vector<int>{feed->rowOf(target)});
    EXPECT_EQ(changes.wholeList + changes.inserted + changes.removed, 0);
    for (const auto& [index, item] : kept) {
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(feed->idAt(index.row()), item.id());
        ASSERT_TRUE(feed->cachedItem(item.id()));
        EXPECT_EQ(*feed->cachedItem(item.id()), item);
    }
    // The store names what moved, and the rows shown stay the rows shown.
    ASSERT_TRUE(backend->monitors().storeChangesSince(shownRevision));
    EXPECT_EQ(feed->fetchedCount() - fetchedBefore, 0);
    EXPECT_EQ(feed->count(), shownRows);
}

TEST_F(MonitorsScreen, ARefusedRowWritePutsTheRowBackAndSaysWhy) {
    const auto a = addMonitor("Alpha");
    catchPosts(a.id, 0, 3, MatchStrength::strong);
    auto model = live();
    auto* feed = model->feedModel();
    const auto shown = feed->knownItems();
    ASSERT_EQ(shown.size(), 3u);
    // A file where the store's folder should be: every write fails.
    fs::remove_all(root() / "Monitors");
    std::ofstream(root() / "Monitors") << "not a folder";

    struct Case {
        std::function<void()> act;
        std::string says;
    };
    for (const auto& c : std::vector<Case>{
             {[&] { model->feedModel()->star("100001"); }, "The star was not saved: "},
             {[&] { model->feedModel()->hide("100001"); }, "The post was not hidden: "},
             {[&] { model->feedModel()->markSeen("100001"); }, "The posts were not marked seen: "},
         }) {
        model->feedModel()->dismissActionError();
        c.act();
        ASSERT_TRUE(waitUntil([&] {
            return model->feedModel()->pendingWrites() == 0 && model->feedModel()->actionError();
        })) << c.says;
        EXPECT_EQ(feed->knownItems(), shown) << c.says;
        EXPECT_TRUE(model->feedModel()->actionError()->starts_with(c.says))
            << *model->feedModel()->actionError();
        EXPECT_GT(model->feedModel()->actionError()->size(), c.says.size());
    }
}

TEST_F(MonitorsScreen, AReloadOfFiveThousandPostsChangesOnlyTheRowsThatChanged) {
    const auto a = addMonitor("Alpha");
    catchPosts(a.id, 0, 5000, MatchStrength::strong, [](int n) { return n % 97; });
    auto model = live();
    auto* feed = model->feedModel();
    ASSERT_EQ(feed->rowCount(), 40);
    EXPECT_EQ(model->feedCount(), 5000);
    // Scrolled down to a row far down the list: only a row that is kept changes with the store.
    scrolledTo(*model, 2100);
    const int farRow = feed->rowOf("103000");
    ASSERT_GT(farRow, 100);
    (void)feed->data(feed->index(farRow), MonitorFeedListModel::LoadedRole);
    settled(*model);
    ASSERT_TRUE(feed->cachedItem("103000")) << feed->fetchedCount() << " " << feed->cachedCount();
    const int shownRows = feed->count();

    int inserted = 0, removed = 0, changed = 0, resets = 0, layouts = 0;
    QObject::connect(feed, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int f, int l) { inserted += l - f + 1; });
    QObject::connect(feed, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int f, int l) { removed += l - f + 1; });
    QObject::connect(
        feed, &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& f, const QModelIndex& l) { changed += l.row() - f.row() + 1; });
    QObject::connect(feed, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(feed, &QAbstractItemModel::layoutChanged, [&] { ++layouts; });

    catchPosts(a.id, 5000, 5007, MatchStrength::strong);
    for (const auto* id : {"100010", "102000", "104999"})
        ASSERT_TRUE(backend->monitors().monitorPostHide(id).ok());
    ASSERT_FALSE(backend->monitors().monitorPostMarkSeen({"103000"}).error);
    model->reload();
    settled(*model);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(layouts, 0);
    // The new posts above, the one hidden among the rows shown; the rows end where they did.
    EXPECT_EQ(inserted, 7);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(feed->count(), shownRows + 6);
    const auto storeIds = [&] {
        auto ids = backend->monitors().monitorFeedIds(
            MonitorFeedRequest{std::nullopt, MonitorFeedMatch::strong, model->feedSort(), false,
                               false, std::nullopt, std::nullopt, true, true});
        ids.resize(std::min(ids.size(), feed->ids().size()));
        return ids;
    };
    EXPECT_EQ(feed->ids(), storeIds());
    EXPECT_EQ(model->feedCount(), 5000 + 7 - 3);

    // A new sort keeps as many rows, those in both orders kept: one layout change, no reset.
    model->setFeedSort(MonitorFeedSort::likes);
    settled(*model);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(feed->count(), shownRows + 6);
    EXPECT_EQ(feed->ids(), storeIds());
}

TEST_F(MonitorsScreen, ReloadsAndGrokHealthRefreshesFollowEachOtherOnce) {
    addMonitor("Alpha");
    const auto clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000));
    GrokHealthController health(*backend, clock);
    auto model = live();
    model->followGrokHealth(health);
    int loads = 0, refreshes = 0;
    QObject::connect(model.get(), &MonitorsViewModel::snapshotChanged, [&] { ++loads; });
    QObject::connect(&health, &GrokHealthController::lastRefreshChanged, [&] { ++refreshes; });

    // A load for any other cause refreshes the controller once, and that refresh loads nothing.
    model->reload();
    settled(*model);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(refreshes, 1);
    // The controller refreshing for its own reasons is followed by one load, and no refresh.
    clock->advance(60);
    health.refresh();
    settled(*model);
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(refreshes, 2);
    // A run's end, and the store's change notices meanwhile, each load once and refresh once.
    model->running().runNow(true);
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    EXPECT_GE(loads, 3);
    EXPECT_EQ(refreshes, loads);
}

// ---- mutations --------------------------------------------------------------------------------

TEST_F(MonitorsScreen, CreateUpdateAndDeleteGoToTheStore) {
    auto model = live();
    auto draft = MonitorEditorDraft::newMonitor();
    draft.name = " Hiring designers ";
    draft.find = "founders hiring designers";
    draft.minLikes = "+10";
    draft.excludeWords = "intern, ,junior";
    draft.schedule = MonitorScheduleKind::everyThreeHours;
    model->editor().setShowCreate(true);
    EXPECT_TRUE(model->editor().create(draft).succeeded());
    ASSERT_EQ(store->monitors().size(), 1u);
    const Monitor created = store->monitors().front();
    EXPECT_EQ(created.name, "Hiring designers");
    EXPECT_EQ(created.filters,
              (MonitorFilters{"en", TweetType::original, 10, {}, {}, {}, {"intern", "junior"}}));
    EXPECT_EQ(created.schedule, MonitorEditorDraft::scheduleFor(
                                    MonitorScheduleKind::everyThreeHours, "Europe/Lisbon"));
    EXPECT_EQ(model->selectedMonitorId(), created.id);
    EXPECT_FALSE(model->editor().showCreate());
    EXPECT_TRUE(model->running().isRunning()); // the new monitor runs at once
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);

    // A create the backend refuses selects nothing, runs nothing, and keeps the editor open on
    // the backend's message.
    model->setSelectedMonitorId(std::nullopt);
    model->editor().setShowCreate(true);
    auto refused = draft;
    refused.find = "";
    const auto outcome = model->editor().create(refused);
    settled(*model);
    ASSERT_FALSE(outcome.succeeded());
    EXPECT_FALSE(outcome.failure->empty());
    EXPECT_EQ(store->monitors().size(), 1u);
    EXPECT_FALSE(model->selectedMonitorId());
    EXPECT_TRUE(model->editor().showCreate());
    EXPECT_FALSE(model->running().isRunning());
    model->editor().closeEditor();

    const Monitor opened = store->monitors().front();
    model->editor().setEditingMonitor(opened);
    auto edit = MonitorEditorDraft::from(opened);
    edit.operators = "designer";
    edit.live = false;
    EXPECT_TRUE(model->editor().update(opened, edit).succeeded());
    settled(*model);
    auto saved = *store->monitor(opened.id);
    EXPECT_EQ(saved.operators, "designer");
    EXPECT_FALSE(saved.live);
    EXPECT_FALSE(model->editor().editingMonitor());
    EXPECT_FALSE(model->snapshot().monitors.front().live);

    // Deleting another monitor keeps the selection; deleting the selected one clears it.
    const auto other = addMonitor("Other");
    model->reload();
    settled(*model);
    model->setSelectedMonitorId(opened.id);
    EXPECT_TRUE(model->editor().deleteMonitor(other).succeeded());
    settled(*model);
    EXPECT_EQ(model->selectedMonitorId(), opened.id);
    model->editor().setEditingMonitor(saved);
    EXPECT_TRUE(model->editor().deleteMonitor(saved).succeeded());
    settled(*model);
    EXPECT_FALSE(model->selectedMonitorId());
    EXPECT_FALSE(model->editor().editingMonitor());
    EXPECT_TRUE(store->monitors().empty());
    EXPECT_TRUE(model->snapshot().monitors.empty());
}

TEST_F(MonitorsScreen, ASaveKeepsWhatOthersStoredWhileTheEditorWasOpen) {
    const MonitorSchedule fixed{MonitorScheduleKind::daily, "Asia/Tokyo", 9, 30, false, 3600, 7200};
    const Monitor opened = addMonitor("Designers", 0, fixed);
    const auto scheduleText = [&] { return CoreJSON::string(store->monitor(opened.id)->schedule); };
    const std::string before = scheduleText();
    auto model = live();
    model->editor().setEditingMonitor(opened);

    // Rename only: the stored schedule stays byte for byte.
    auto renamed = MonitorEditorDraft::from(opened);
    renamed.name = "Hiring designers";
    EXPECT_TRUE(model->editor().update(opened, renamed).succeeded());
    settled(*model);
    EXPECT_EQ(store->monitor(opened.id)->name, "Hiring designers");
    EXPECT_EQ(scheduleText(), before);

    // An agent changes a filter while the drawer is open again; the user changes another one
    // and the name.
    const Monitor reopened = *store->monitor(opened.id);
    ASSERT_TRUE(quarryctl(
        grok.temp, {"monitor", "update", opened.id, "--language", "en", "--min-likes", "50"}));
    ASSERT_EQ(store->monitor(opened.id)->filters.minLikes, 50);
    auto edit = MonitorEditorDraft::from(reopened);
    edit.name = "Designers wanted";
    edit.minReplies = "3";
    EXPECT_TRUE(model->editor().update(reopened, edit).succeeded());
    settled(*model);
    const Monitor saved = *store->monitor(opened.id);
    EXPECT_EQ(saved.name, "Designers wanted");
    EXPECT_EQ(saved.filters.minLikes, 50);
    EXPECT_EQ(saved.filters.minReplies, 3);
    EXPECT_EQ(saved.filters.language, "en");
    EXPECT_EQ(scheduleText(), before);

    // A new kind writes a new schedule.
    auto hourly = MonitorEditorDraft::from(saved);
    hourly.schedule = MonitorScheduleKind::hourly;
    EXPECT_TRUE(model->editor().update(saved, hourly).succeeded());
    settled(*model);
    EXPECT_EQ(store->monitor(opened.id)->schedule,
              MonitorEditorDraft::scheduleFor(MonitorScheduleKind::hourly, "Europe/Lisbon"));
}

TEST_F(MonitorsScreen, NoReplyPrewarmWhileGroksCircuitIsOpen) {
    bool circuitOpen = true;
    MonitorsServices services;
    services.grokHealthSnapshot = [&] {
        GrokHealthSnapshot s = grok.health->currentSnapshot();
        s.circuitOpen = circuitOpen;
        return s;
    };
    auto model = live(services);
    const auto agents = [&] {
        int n = 0;
        for (const auto& line : fileLines(grok.peerLog()))
            if (boost::json::parse(line).at("event") == "start") ++n;
        return n;
    };
    model->drafting().prewarmReply();
    ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
    EXPECT_EQ(agents(), 0);
    circuitOpen = false;
    model->drafting().prewarmReply();
    ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
    EXPECT_EQ(agents(), 1);
}

// ---- running ------------------------------------------------------------------------------------

TEST_F(MonitorsScreen, RunningAllMonitorsAppendsTheirActivityInOrderOnTheMainThread) {
    addMonitor("Alpha", 20);
    addMonitor("Beta", 10);
    // The bed's variables, as the centre of the app would be handed them.
    const auto environment = backend->environment();
    FileUserDefaults(FileUserDefaults::defaultPath(environment))
        .set("quarry.notifications.authorization", std::string("authorized"));
    LeadNotifier notifier(std::make_shared<SystemNotificationCenter>(
        std::make_shared<FileUserDefaults>(FileUserDefaults::defaultPath(environment)),
        environment));
    notifier.refreshStatus();
    ASSERT_TRUE(waitUntil([&] { return notifier.statusName() == "authorized"; }));

    MonitorsServices services;
    services.notifier = &notifier;
    auto model = live(services);
    QThread* const main = QThread::currentThread();
    bool offMain = false;
    std::vector<bool> running;
    QObject::connect(&model->running(), &MonitorRunController::runActivityChanged,
                     [&] { offMain = offMain || QThread::currentThread() != main; });
    QObject::connect(&model->running(), &MonitorRunController::isRunningChanged,
                     [&] { running.push_back(model->running().isRunning()); });

    model->running().runNow(false);
    EXPECT_TRUE(model->running().isRunning());
    EXPECT_TRUE(model->running().runActivity().empty());
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    EXPECT_FALSE(offMain);
    EXPECT_EQ(running, (std::vector<bool>{true, false}));
    EXPECT_FALSE(model->running().lastRunError())
        << CoreJSON::string(*model->running().lastRunError());

    // Two runs, one after the other: each numbers its events from 1.
    const auto& activity = model->running().runActivity();
    ASSERT_FALSE(activity.empty());
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < activity.size(); ++i) {
        if (activity[i].seq == 1)
            starts.push_back(i);
        else
            EXPECT_EQ(activity[i].seq, activity[i - 1].seq + 1) << i;
    }
    EXPECT_EQ(starts, (std::vector<std::size_t>{0, starts.at(1)}));
    EXPECT_NE(model->running().runCurrentStep(), "Queued");

    // The data was reloaded, and one notice names the whole run.
    EXPECT_EQ(model->snapshot().feed.size(), 2u);
    EXPECT_EQ(model->snapshot().runs.size(), 2u);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(sink()); }, std::chrono::seconds(10)));
    ASSERT_TRUE(AsyncBridge::waitForIdle(10000));
    const auto notices = fileLines(sink());
    ASSERT_EQ(notices.size(), 1u);
    const auto notice = boost::json::parse(notices[0]).as_object();
    EXPECT_EQ(notice.at("title"), "2 new leads on X");
    EXPECT_EQ(notice.at("body"), "All Monitors just caught people worth replying to.");
    EXPECT_EQ(notice.at("actions").as_array().size(), 2u);

    // Nothing new the second time: no notice.
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    ASSERT_TRUE(AsyncBridge::waitForIdle(10000));
    EXPECT_EQ(fileLines(sink()).size(), 1u);
}

// The fake answers two posts: the notice of several opens the monitor, not one of them.
TEST_F(MonitorsScreen, TheNoticeOfOneMonitorsRunOpensThatMonitor) {
    const auto alpha = addMonitor("Alpha", 20);
    auto center = std::make_shared<FakeNotificationCenter>();
    center->status = NotificationAuthorization::authorized;
    LeadNotifier notifier(center);
    notifier.refreshStatus();
    ASSERT_TRUE(waitUntil([&] { return notifier.statusName() == "authorized"; }));
    std::vector<std::pair<QString, QString>> opened;
    QObject::connect(
        &notifier, &LeadNotifier::openRequested,
        [&](const QString& monitor, const QString& lead) { opened.emplace_back(monitor, lead); });
    MonitorsServices services;
    services.notifier = &notifier;
    auto model = live(services);
    model->setSelectedMonitorIdText(QString::fromStdString(alpha.id));
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    ASSERT_TRUE(AsyncBridge::waitForIdle(10000));
    ASSERT_EQ(model->snapshot().feed.size(), 2u);
    ASSERT_EQ(center->requests.size(), 1u);
    EXPECT_EQ(center->requests[0].title, "2 new leads on X");
    EXPECT_EQ(center->requests[0].group, "monitor:" + alpha.id);
    center->invoke(center->requests[0].id, "default");
    EXPECT_EQ(opened, (std::vector<std::pair<QString, QString>>{
                          {QString::fromStdString(alpha.id), QString()}}));
}

TEST_F(MonitorsScreen, TwoOverlappingRunsKeepTheScreenRunningUntilBothEnd) {
    const auto a = addMonitor("Alpha");
    // The first run's judging waits (until let go below), so the second run of the same monitor
    // meets it in flight.
    judge.scriptSubmit(
        {{200, FakeJudgeService::submitted(std::nullopt), std::chrono::seconds(60)}});
    auto model = live();
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return !model->running().runActivity().empty(); }));

    bool runningWhenTheSecondEnded = false;
    QObject::connect(&model->running(), &MonitorRunController::lastRunErrorChanged, [&] {
        if (model->running().lastRunError())
            runningWhenTheSecondEnded = model->running().isRunning();
    });
    model->setSelectedMonitorId(a.id);
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return model->running().lastRunError().has_value(); }));
    EXPECT_EQ(model->running().lastRunError()->code, "MONITOR_RUN_DUPLICATE");
    EXPECT_TRUE(runningWhenTheSecondEnded);
    EXPECT_TRUE(model->running().isRunning());
    judge.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    // The first run went on to store its catches.
    EXPECT_FALSE(model->snapshot().runs.empty());
}

// "Run" on a monitor that another process is running starts no second run: the screen shows the
// run in progress, with a step that says where, until that process lets the monitor go, and no
// failure.
TEST_F(MonitorsScreen, ARunOfAMonitorRunningInAnotherProcessShowsInProgressUntilItEnds) {
    const auto a = addMonitor("Alpha");
    auto spawned = Subprocess::spawn(
        helper("holdMonitorClaimAside", {store->filePath().parent_path().string(), a.id}));
    ASSERT_TRUE(spawned.ok());
    auto& holder = spawned.value();
    ASSERT_EQ(readLine(holder.standardOutput()), "held");

    auto model = live();
    model->setSelectedMonitorId(a.id);
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return !model->running().runActivity().empty(); }));
    EXPECT_EQ(model->running().runActivity().back().detail,
              MonitorRunController::runElsewhereDetail);
    // Still in progress a while later, with nothing wrong.
    waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_TRUE(model->running().isRunning());
    EXPECT_FALSE(model->running().lastRunError());

    ::kill(holder.pid(), SIGKILL);
    ASSERT_TRUE(holder.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    EXPECT_FALSE(model->running().lastRunError());
    EXPECT_TRUE(store->runs(a.id).empty()) << "the window started no run of its own";
    EXPECT_EQ(judge.requests().size(), 0u);
}

TEST_F(MonitorsScreen, TheFirstFailureOfARunIsShownAndReportedOnceAnHour) {
    RecordingHttpService support;
    support.setDefault("/api/report", {200, "{}"});
    const auto clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(1'780'000'000));
    SupportController reporter(std::make_shared<MemoryUserDefaults>(), clock,
                               std::make_shared<FakeAppBundle>(),
                               QuarryEnvironment({{"QUARRY_EMAIL_ENDPOINT", support.url("/api")}}));
    reporter.setErrorReportingEnabled(true);
    const auto reports = [&] {
        EXPECT_TRUE(AsyncBridge::waitForIdle(30000));
        std::vector<boost::json::object> out;
        for (const auto& r : support.requests())
            if (r.path == "/api/report") out.push_back(boost::json::parse(r.body).as_object());
        return out;
    };
    MonitorsServices services;
    services.reportError = [&](const QString& code, const QString& component,
                               const QString& message) {
        reporter.reportError(code, component, message);
    };

    const auto a = addMonitor("Alpha", 20);
    const auto b = addMonitor("Beta", 10);
    auto model = live(services);
    // Both go from the store behind the screen's back; the run still tries each.
    (void)store->deleteMonitor(a.id);
    (void)store->deleteMonitor(b.id);
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    ASSERT_TRUE(model->running().lastRunError());
    EXPECT_EQ(model->running().lastRunError()->code, "MONITOR_NOT_FOUND");
    EXPECT_NE(model->running().lastRunError()->message.find(a.id), std::string::npos)
        << model->running().lastRunError()->message;
    auto sent = reports();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("errorCode"), "MONITOR_NOT_FOUND");
    EXPECT_EQ(sent[0].at("component"), "monitor_run");
    EXPECT_EQ(sent[0].at("message"),
              boost::json::value(model->running().lastRunError()->message.c_str()));
    EXPECT_TRUE(model->snapshot().monitors.empty());

    // A good run starts and ends clean.
    const auto c = addMonitor("Gamma");
    model->reload();
    settled(*model);
    model->running().runNow(true);
    EXPECT_FALSE(model->running().lastRunError());
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    EXPECT_FALSE(model->running().lastRunError());

    // The same failure again within the hour is shown but not sent again.
    (void)store->deleteMonitor(c.id);
    clock->advance(1800);
    model->running().runNow(false);
    ASSERT_TRUE(waitUntil([&] { return !model->running().isRunning(); }));
    settled(*model);
    ASSERT_TRUE(model->running().lastRunError());
    EXPECT_EQ(model->running().lastRunError()->code, "MONITOR_NOT_FOUND");
    EXPECT_EQ(reports().size(), 1u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
