#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtCore/QDeadlineTimer>
#include <QtCore/QPersistentModelIndex>
#include <gtest/gtest.h>

#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/StoreReloadObserver.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

// The inbox over ids: rows fetched in batches on workers as the view asks, actions that touch
// only their rows, and changes of other processes that fetch only what moved.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;

// The signals a list sends a view, by kind; the rows whose data changed. Heard while it lives.
struct ListSignals {
    explicit ListSignals(QAbstractItemModel* rows) {
        QObject::connect(rows, &QAbstractItemModel::dataChanged, &context,
                         [this](const QModelIndex& f, const QModelIndex& l) {
                             for (int r = f.row(); r <= l.row(); ++r) changed.push_back(r);
                         });
        const auto shift = [this] { ++shifted; };
        QObject::connect(rows, &QAbstractItemModel::rowsInserted, &context, shift);
        QObject::connect(rows, &QAbstractItemModel::rowsRemoved, &context, shift);
        QObject::connect(rows, &QAbstractItemModel::rowsMoved, &context, shift);
        const auto whole = [this] { ++wholeList; };
        QObject::connect(rows, &QAbstractItemModel::modelReset, &context, whole);
        QObject::connect(rows, &QAbstractItemModel::layoutChanged, &context, whole);
    }
    QObject context;
    std::vector<int> changed;
    int shifted = 0;
    int wholeList = 0;
};

// Lets the event loop run for `milliseconds`: long enough for a change notice's quiet period.
void pump(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Three leads of two accounts in a fresh QUARRY_HOME whose store posts its change notices, and a
// live model that follows them.
class LeadInboxRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.leadStore =
            std::make_shared<LeadStore>(fixture.home.root(), LeadStore::PreRewriteHook{},
                                        LeadStore::defaultChangeNotifier(fixture.home.root()));
        fixture.configuration.leadStore = fixture.leadStore;
        savedMonitor(*fixture.leadStore, "m1", "Design");
        seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
        seedLead(*fixture.leadStore, "m1", {"1002", "bo", "widget tips?", 4000}, 6000);
        seedLead(*fixture.leadStore, "m1", {"1003", "cy", "hiring a designer", 3000}, 6000);
    }
    void TearDown() override {
        model.reset();
        ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
        QCoreApplication::processEvents();
    }

    void open(std::optional<std::filesystem::path> root = std::nullopt) {
        model = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock, root);
        ASSERT_TRUE(settled());
    }
    bool settled() const {
        return waitUntil([&] { return !model->isLoading(); });
    }
    // A row as the view reads it once its batch has arrived.
    QVariantMap shown(int r) const {
        (void)rowRoles(*model->rows(), r);
        EXPECT_TRUE(settled());
        return rowRoles(*model->rows(), r);
    }

    BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(10'000));
    std::unique_ptr<LeadInboxViewModel> model;
};

TEST_F(LeadInboxRowsTest, ALiveModelListsOnAWorkerAndShowsLoadingMeanwhile) {
    model = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock);
    // Nothing was read on this thread: the list is loading, not empty.
    EXPECT_TRUE(model->isFirstLoading());
    EXPECT_FALSE(model->isEmpty());
    EXPECT_EQ(model->rows()->rowCount(), 0);
    EXPECT_TRUE(model->property("loading").toBool());
    EXPECT_EQ(model->headerSummary(), QString());
    ASSERT_TRUE(settled());
    EXPECT_FALSE(model->isFirstLoading());
    EXPECT_EQ(model->leadIds(), (std::vector<std::string>{"1001", "1002", "1003"}));
    // The first batch came with the list.
    EXPECT_EQ(model->rows()->cachedCount(), 3u);
    EXPECT_EQ(model->rows()->fetchedCount(), 3u);
    EXPECT_EQ(shown(0).value("author").toString().toStdString(), "@ana");
}

// Each action shows at once, writes the store once, and fetches back only its own row.
TEST_F(LeadInboxRowsTest, AnActionWritesOnceAndFetchesOnlyItsRows) {
    open();
    struct Case {
        const char* name;
        std::function<void()> act;
        // Lead store writes; a reply is recorded in the contact store.
        std::int64_t writes;
    };
    const std::vector<Case> cases = {
        {"tag", [&] { model->setTags("1002", {"pain"}); }, 1},
        {"archive", [&] { model->archiveLead("1001"); }, 1},
        {"undo", [&] { model->undoArchive(); }, 1},
        {"replied", [&] { model->markLeadReplied("1003"); }, 0},
    };
    for (const auto& c : cases) {
        ListSignals signals(model->rows());
        const auto revision = fixture.backend().monitors().storeRevision();
        const auto fetched = model->rows()->fetchedCount();
        c.act();
        ASSERT_TRUE(writesAnswered(*model)) << c.name;
        ASSERT_TRUE(settled()) << c.name;
        EXPECT_FALSE(model->actionError()) << c.name;
        EXPECT_EQ(fixture.backend().monitors().storeRevision() - revision, c.writes) << c.name;
        EXPECT_EQ(model->rows()->fetchedCount() - fetched, 1u) << c.name;
        EXPECT_EQ(signals.wholeList, 0) << c.name;
    }
    EXPECT_EQ(model->leadIds(), (std::vector<std::string>{"1001", "1002", "1003"}));
    EXPECT_EQ(model->rows()->cached("1002")->lead.tags, (std::vector<std::string>{"pain"}));
    EXPECT_EQ(shown(2).value("replied").toBool(), true);
}

// A notice this process posted after its own write reloads nothing: the rows were patched.
TEST_F(LeadInboxRowsTest, TheAppsOwnNoticeReloadsNothing) {
    open(fixture.home.root());
    SignalLog log;
    log.watch(model.get(), &LeadInboxViewModel::snapshotChanged, "snapshot");
    model->setTags("1002", {"pain"});
    ASSERT_TRUE(writesAnswered(*model));
    const auto after = log.count("snapshot");
    const auto fetched = model->rows()->fetchedCount();
    pump(3 * StoreReloadObserver::quietMilliseconds);
    EXPECT_EQ(log.count("snapshot"), after);
    EXPECT_EQ(model->rows()->fetchedCount(), fetched);
}

// quarryctl tags one lead: only its row changes, the others keep their identity, and no list is
// reset. Where the store itemises what moved, the untouched cached rows are not fetched again.
TEST_F(LeadInboxRowsTest, AnotherProcesssChangeTouchesOnlyItsRows) {
    open(fixture.home.root());
    ListSignals signals(model->rows());
    const QPersistentModelIndex first(model->rows()->index(0));
    const QPersistentModelIndex third(model->rows()->index(2));
    const auto revision = fixture.backend().monitors().storeRevision();
    const auto fetched = model->rows()->fetchedCount();

    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = {"leads", "tag", "1002", "--set", "pain"};
    options.environment = testing::childEnvironment(fixture.home.programEnvironment());
    const auto ran = Subprocess::run(options);
    ASSERT_TRUE(ran.succeeded()) << ran.standardError << ran.standardOutput;
    ASSERT_TRUE(waitUntil([&] {
        const auto* row = model->rows()->cached("1002");
        return row && row->lead.tags == std::vector<std::string>{"pain"};
    }));
    ASSERT_TRUE(settled());

    EXPECT_EQ(signals.changed, std::vector<int>{1});
    EXPECT_EQ(signals.shifted + signals.wholeList, 0);
    EXPECT_EQ(first.row(), 0);
    EXPECT_EQ(third.row(), 2);
    EXPECT_EQ(third.data(LeadInboxRowsModel::IdRole).toString().toStdString(), "1003");
    // The store names what moved: only that row was read again.
    ASSERT_TRUE(fixture.backend().monitors().storeChangesSince(revision).has_value());
    EXPECT_EQ(model->rows()->fetchedCount() - fetched, 1u);
}

TEST_F(LeadInboxRowsTest, ARowAskedBeforeItsBatchShowsThePlaceholderThenTheRow) {
    LeadInboxRowsModel rows(
        [backend = fixture.backend(), clock = clock](const std::vector<std::string>& ids) {
            return backend.leads().leadInboxRows(ids, clock->now());
        },
        clock);
    rows.setIds({"1001", "1002", "1003"});
    ListSignals signals(&rows);

    const auto placeholder = rowRoles(rows, 1);
    EXPECT_EQ(placeholder.value("leadId").toString().toStdString(), "1002");
    EXPECT_FALSE(placeholder.value("loaded").toBool());
    EXPECT_EQ(placeholder.value("author").toString(), QString());
    EXPECT_TRUE(placeholder.value("tagPills").toList().isEmpty());
    EXPECT_TRUE(rows.isFetching());
    ASSERT_TRUE(waitUntil([&] { return !rows.isFetching(); }));

    const auto row = rowRoles(rows, 1);
    EXPECT_TRUE(row.value("loaded").toBool());
    EXPECT_EQ(row.value("author").toString().toStdString(), "@bo");
    EXPECT_EQ(row.value("text").toString().toStdString(), "widget tips?");
    // One fetch brought the batch, its neighbours included, and announced each row.
    EXPECT_EQ(rows.fetchedCount(), 3u);
    EXPECT_EQ(signals.changed, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(signals.shifted + signals.wholeList, 0);
}

// A thousand leads in the store's database, and the app's store over it, which has read
// none of them yet.
class LargeInboxTest : public ::testing::Test {
protected:
    static constexpr int leads = 1000;

    void SetUp() override {
        LeadStorePayload payload;
        for (int i = 0; i < leads; ++i) {
            const auto post = tweet({std::to_string(100000 + i), "author" + std::to_string(i),
                                     "post " + std::to_string(i), 1000 + i});
            const auto key = LeadStore::postId(post);
            payload.leads[key] = HarvestedLead{.id = key,
                                               .postId = key,
                                               .accountId = LeadStore::accountId(post),
                                               .sourcePost = post,
                                               .starredAt = sinceEpoch(5000),
                                               .createdAt = sinceEpoch(5000),
                                               .updatedAt = sinceEpoch(5000)};
        }
        const auto file = fixture.home.root() / "Monitors" / "monitor-store.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << CoreJSON::encode(payload);
        // Another process's first write makes the database of the file.
        LeadStore other(fixture.home.root(), LeadStore::PreRewriteHook{}, [] {});
        savedMonitor(other, "m1", "Design");
        ASSERT_TRUE(std::filesystem::exists(other.filePath()));
    }
    void TearDown() override {
        ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
        QCoreApplication::processEvents();
    }
    // Asks for the last row until no page follows, as a view scrolled to the end does.
    static void scrollToEnd(LeadInboxRowsModel& rows) {
        for (int pages = 0; rows.hasMore(); ++pages) {
            ASSERT_LT(pages, leads);
            (void)rows.data(rows.index(rows.rowCount() - 1), LeadInboxRowsModel::AuthorRole);
            ASSERT_TRUE(waitUntil([&] { return !rows.isFetching(); }));
            ASSERT_LE(rows.cachedCount(), 200u);
        }
    }
    // The text each row shows, newest post first.
    static std::string textOf(int row) { return "post " + std::to_string(leads - 1 - row); }

    BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(10'000));
};

// The inbox opens on its first page, with the counters of all 1,000 leads, and reads the next
// pages as the view nears the end; a search counts what it lists. The list reads of the app
// (its first page, its pages, its rows by id, its counts and the store's revision and changes)
// never read the store whole.
TEST_F(LargeInboxTest, TheListIsReadAPageAtATimeAndNeverTheWholeStore) {
    const auto& store = *fixture.leadStore;
    const auto backend = fixture.backend();
    auto filter = LeadInboxViewModel(backend, clock, std::nullopt, nullptr,
                                     LeadInboxViewModel::FirstLoad::whenShown)
                      .currentFilter();
    EXPECT_EQ(filter.limit, LeadInboxRowsModel::batchSize);
    auto listed = LeadInboxViewModel::listFrom(backend, filter, 40, clock->now());
    LeadInboxRowsModel rows(
        [backend, clock = clock](const std::vector<std::string>& ids) {
            return backend.leads().leadInboxRows(ids, clock->now());
        },
        clock);
    rows.setCacheLimit(200);
    rows.setPageFetch(LeadInboxViewModel::pageFetch(backend, clock, filter));
    rows.setIds(listed.list.ids, listed.more);
    rows.putFetched(std::move(listed.rows));
    ASSERT_EQ(rows.rowCount(), LeadInboxRowsModel::batchSize);
    EXPECT_TRUE(rows.hasMore());
    EXPECT_EQ(listed.listed, leads);
    EXPECT_EQ(listed.list.counts, (LeadInboxCounts{leads, 0, 0, leads, leads}));

    ListSignals signals(&rows);
    scrollToEnd(rows);
    ASSERT_EQ(rows.rowCount(), leads);
    EXPECT_EQ(signals.wholeList, 0);
    for (const int row : {0, 39, 40, 517, leads - 1})
        EXPECT_EQ(rows.ids()[static_cast<std::size_t>(row)],
                  std::to_string(100000 + leads - 1 - row));
    EXPECT_EQ(rowRoles(rows, leads - 1).value("text").toString().toStdString(), textOf(leads - 1));
    // The top, long scrolled past, was let go; asked for again, its rows are read by id.
    ASSERT_FALSE(rows.cached(rows.ids()[1]));
    (void)rows.data(rows.index(1), LeadInboxRowsModel::TextRole);
    ASSERT_TRUE(waitUntil([&] { return !rows.isFetching(); }));
    EXPECT_EQ(rowRoles(rows, 1).value("text").toString().toStdString(), textOf(1));

    // A search as it is typed, and a filter, each count what they list.
    for (const auto& [query, count] : std::vector<std::pair<std::string, std::int64_t>>{
             {"post 12", 11}, {"post 99", 11}, {"nothing like it", 0}}) {
        auto searched = filter;
        searched.query = query;
        const auto found = LeadInboxViewModel::listFrom(backend, searched, 40, clock->now());
        EXPECT_EQ(found.listed, count) << query;
        EXPECT_EQ(found.list.ids.size(), std::min<std::size_t>(40, count)) << query;
    }
    auto archived = filter;
    archived.state = LeadInboxState::archived;
    EXPECT_EQ(LeadInboxViewModel::listFrom(backend, archived, 40, clock->now()).listed, 0);

    // Another process stars a post, then the app stars one the run caught: each change is
    // itemised, and each new lead heads the list.
    const auto revision = backend.monitors().storeRevision();
    {
        LeadStore other(fixture.home.root(), LeadStore::PreRewriteHook{}, [] {});
        catchPost(other, "m1", {"999999", "zed", "the newest post", 9000});
        catchPost(other, "m1", {"999998", "yan", "a newer post", 8000});
        ASSERT_TRUE(other.setStarred("999998", sinceEpoch(9000)).ok());
    }
    auto changes = backend.monitors().storeChangesSince(revision);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->leads.contains("999998"));
    EXPECT_EQ(LeadInboxViewModel::listFrom(backend, filter, 40, clock->now()).list.ids.front(),
              "999998");
    const auto starred = backend.monitors().storeRevision();
    const auto star = backend.monitors().monitorPostStar("999999", sinceEpoch(9100));
    ASSERT_TRUE(star.ok());
    ASSERT_TRUE(star->caughtPost.starred);
    changes = backend.monitors().storeChangesSince(starred);
    ASSERT_TRUE(changes);
    EXPECT_TRUE(changes->leads.contains("999999"));
    const auto after = LeadInboxViewModel::listFrom(backend, filter, 40, clock->now());
    EXPECT_EQ(after.list.ids.front(), "999999");
    EXPECT_EQ(after.list.counts.active, leads + 2);
    EXPECT_EQ(backend.leads().leadInboxRows({"999999"}, clock->now()).at(0).lead.sourcePost.text,
              "the newest post");
    EXPECT_EQ(store.fullDecodes(), 0);
}

// The live model opens on one page and pages on as its view scrolls; another sort is a new
// order, applied at once; a reload after a lead leaves keeps the rows scrolled through.
TEST_F(LargeInboxTest, TheModelPagesOnAndAReloadKeepsTheRowsScrolledThrough) {
    LeadInboxViewModel model(fixture.backend(), clock);
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    auto& rows = *model.rows();
    EXPECT_EQ(rows.rowCount(), LeadInboxRowsModel::batchSize);
    EXPECT_EQ(rows.cachedCount(), std::size_t(LeadInboxRowsModel::batchSize));
    EXPECT_EQ(model.headerSummary().toStdString(),
              "1000 active \u00B7 1000 unreplied \u00B7 1000 fresh today");
    rows.setCacheLimit(200);
    // Three pages down.
    for (int page = 0; page < 2; ++page) {
        (void)rows.data(rows.index(rows.rowCount() - 1), LeadInboxRowsModel::AuthorRole);
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    }
    ASSERT_EQ(rows.rowCount(), 3 * LeadInboxRowsModel::batchSize);
    {
        ListSignals signals(&rows);
        model.setSortOrder(LeadInboxViewModel::SortOrder::OldestPost);
        model.reload();
        ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
        EXPECT_EQ(signals.wholeList, 1);
        EXPECT_EQ(signals.shifted, 0);
        EXPECT_EQ(rowRoles(rows, 0).value("text").toString().toStdString(), "post 0");
        EXPECT_EQ(rows.rowCount(), 3 * LeadInboxRowsModel::batchSize);
    }
    model.setQuery("post 12");
    model.reload();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    EXPECT_EQ(model.headerSummary().toStdString(),
              "11 shown \u00B7 1000 active \u00B7 1000 unreplied \u00B7 1000 fresh today");
    model.setQuery("");
    model.reload();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));

    ListSignals signals(&rows);
    const auto listedBefore = rows.rowCount();
    const auto gone = rows.ids()[10];
    ASSERT_TRUE(
        fixture.backend()
            .leads()
            .leadArchive(std::vector<std::string>{gone}, std::nullopt, std::nullopt, clock->now())
            .success);
    model.reload();
    ASSERT_TRUE(waitUntil([&] { return !model.isLoading(); }));
    // One row leaves, and the next lead moves up into the rows read.
    EXPECT_EQ(signals.wholeList, 0);
    EXPECT_EQ(signals.shifted, 2);
    EXPECT_EQ(rows.rowCount(), listedBefore);
    EXPECT_FALSE(rows.contains(gone));
    EXPECT_EQ(model.snapshot().list.counts.active, leads - 1);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
