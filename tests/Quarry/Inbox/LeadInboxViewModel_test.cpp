/*
 * Drives the lead inbox's view model over a real backend in a temporary home and compares what the
 * view would read with what the store holds. The pattern is to call an action, wait until its load
 * or write is answered, and then read rows, labels or the detail pane; checks placed before the
 * wait are there to see what shows at once. Time comes from a fake clock, so ages are exact. The
 * same file tests the plain functions behind the screen: the export path, the tag rules and the
 * reply state texts.
 */
#include "Quarry/Inbox/LeadInboxViewModel.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Inbox/LeadDetailTexts.h"
#include "Quarry/Inbox/LeadInboxRowsModel.h"
#include "Quarry/Inbox/LeadTagRules.h"
#include "Quarry/Inbox/NoteEditorModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/DesktopUrlOpener.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::sinceEpoch;
namespace fs = std::filesystem;

// Three leads of two monitors in a fresh QUARRY_HOME, over the real backend.
class LeadInboxViewModelTest : public ::testing::Test {
protected:
    // The posts are written at 5000, 4000 and 3000 seconds, so the default order, newest post
    // first, lists 1001, 1002, 1003; many expectations below rest on that order. The model is made
    // after the leads are stored, so its first load already finds them.
    void SetUp() override {
        testing::savedMonitor(*fixture.leadStore, "m1", "Design");
        testing::savedMonitor(*fixture.leadStore, "m2", "Hiring");
        testing::seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000},
                          6000);
        testing::seedLead(*fixture.leadStore, "m1", {"1002", "bo", "widget tips?", 4000}, 6000);
        testing::seedLead(*fixture.leadStore, "m2", {"1003", "cy", "hiring a designer", 3000},
                          6000);
        model = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock);
        ASSERT_TRUE(settled());
    }
    // The order matters: the model goes first, then background work is waited for, then what that
    // work posted to the main thread is delivered, all while the fixture's backend and home still
    // exist.
    void TearDown() override {
        model.reset();
        ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
        QCoreApplication::processEvents();
    }

    // Its loads and row fetches answered.
    bool settled() const {
        return testing::waitUntil([&] { return !model->isLoading(); });
    }
    // A failed ASSERT in a helper returns from the helper alone; the test that called it carries
    // on with its next line.
    void reloaded() const {
        model->reload();
        ASSERT_TRUE(settled());
    }
    std::vector<std::string> listed() const { return model->leadIds(); }
    // An id that is not listed, or whose row is not in the cache, gives a marker instead of an
    // empty list, so a comparison with "no tags" cannot pass by accident.
    std::vector<std::string> tagsOf(const std::string& id) const {
        const auto* row = model->rows()->contains(id) ? model->rows()->cached(id) : nullptr;
        return row ? row->lead.tags : std::vector<std::string>{"(not listed)"};
    }
    // Every role of the listed row `id`, as the view reads it.
    // Asked for as a view asks, then read once its batch has arrived.
    QVariantMap shownRow(const std::string& id) const {
        (void)testing::rowRoles(*model->rows(), model->rows()->indexOf(id));
        EXPECT_TRUE(settled());
        return testing::rowRoles(*model->rows(), model->rows()->indexOf(id));
    }
    // Reads the rows as they stand, without waiting for a fetch, so that two calls can be compared
    // to show that nothing on screen changed.
    std::vector<QVariantMap> shownRows() const {
        std::vector<QVariantMap> out;
        for (int r = 0; r < model->rows()->rowCount(); ++r)
            out.push_back(testing::rowRoles(*model->rows(), r));
        return out;
    }

    // Declared before the model so that it is destroyed after it: the model is built on this
    // fixture's backend.
    testing::BackendFixture fixture;
    // Stands at 10'000 seconds until a test sets it. A post written at 5000 is therefore 5000
    // seconds old, which shows as 1h.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(10'000));
    std::unique_ptr<LeadInboxViewModel> model;
};

TEST_F(LeadInboxViewModelTest, EveryMenuWritesItsFieldOfTheRequest) {
    // The request is built from the menus' present state, so this test reads it straight after
    // each setter and waits for no load.
    auto filter = model->currentFilter();
    EXPECT_EQ(filter.limit, LeadInboxRowsModel::batchSize);
    EXPECT_EQ(filter.state, LeadInboxState::active);
    EXPECT_EQ(filter.sort, LeadInboxSort::newestPost);
    EXPECT_EQ(filter.query, std::nullopt);
    EXPECT_EQ(filter.accountTag, std::nullopt);
    EXPECT_EQ(filter.cursor, std::nullopt);

    using M = LeadInboxViewModel;
    model->setStateFilter(M::InboxState::Archived);
    model->setReplyFilter(M::ReplyState::Unreplied);
    model->setAgeFilter(M::AgeWindow::Last7d);
    model->setSortOrder(M::SortOrder::Likes);
    model->setSourceMonitorIdText("m2");
    model->setTagText("pain");
    // A state a fixture or a script names that the enumeration lacks is refused and changes
    // nothing.
    EXPECT_FALSE(model->setProperty("stateFilter", QStringLiteral("Bogus")));
    // Still archived here: the refused "Bogus" has not put the state back to its default either.
    filter = model->currentFilter();
    EXPECT_EQ(filter.state, LeadInboxState::archived);
    EXPECT_EQ(filter.reply, LeadReplyFilter::unreplied);
    EXPECT_EQ(filter.age, LeadAgeWindow::last7d);
    EXPECT_EQ(filter.sort, LeadInboxSort::likes);
    EXPECT_EQ(filter.sourceMonitorId, std::optional<std::string>("m2"));
    EXPECT_EQ(filter.tag, std::optional<std::string>("pain"));
    // An empty text means no filter. It has to become an absent value, since an empty string in
    // the request would be a monitor id or a tag to match.
    model->setSourceMonitorIdText("");
    model->setTagText("");
    EXPECT_EQ(model->currentFilter().sourceMonitorId, std::nullopt);
    EXPECT_EQ(model->currentFilter().tag, std::nullopt);

    // The view's enumerations and the stored words name the same states; every entry of a
    // state menu carries both.
    model->setProperty("stateFilter", QVariant::fromValue(M::InboxState::All));
    // setProperty goes through Qt's property system, by name, instead of calling the C++ setter.
    // The values differ from those set above, so each check below shows that this way in works
    // too.
    model->setProperty("replyFilter", QVariant::fromValue(M::ReplyState::Replied));
    model->setProperty("ageFilter", QVariant::fromValue(M::AgeWindow::Last30d));
    model->setProperty("sortOrder", QVariant::fromValue(M::SortOrder::OldestPost));
    filter = model->currentFilter();
    EXPECT_EQ(filter.state, LeadInboxState::all);
    EXPECT_EQ(filter.reply, LeadReplyFilter::replied);
    EXPECT_EQ(filter.age, LeadAgeWindow::last30d);
    EXPECT_EQ(filter.sort, LeadInboxSort::oldestPost);
    // A fixture's or a script's way in: the enumeration's key.
    EXPECT_TRUE(model->setProperty("sortOrder", QStringLiteral("Reposts")));
    EXPECT_EQ(model->sortOrder(), M::SortOrder::Reposts);
    for (const auto& options :
         {model->stateOptions(), model->replyOptions(), model->ageOptions(), model->sortOptions()})
        for (const auto& entry : options) {
            const auto map = entry.toMap();
            EXPECT_TRUE(map.contains("filter")) << map.value("label").toString().toStdString();
        }
    // The second entry of the state menu is Archived: "value" carries the stored word and "filter"
    // the number of the view's enumeration. If the two named different states, the menu would show
    // one and ask for another.
    const auto archivedEntry = model->stateOptions()[1].toMap();
    EXPECT_EQ(archivedEntry.value("value").toString().toStdString(), "archived");
    EXPECT_EQ(archivedEntry.value("filter").toInt(), static_cast<int>(M::InboxState::Archived));

    // A query of nothing but white space counts as no query, while one with text is sent as typed:
    // " widgets " keeps both its spaces.
    const std::vector<std::pair<std::string, std::optional<std::string>>> queries = {
        {"", std::nullopt}, {"  \n ", std::nullopt}, {" widgets ", " widgets "}};
    for (const auto& [typed, sent] : queries) {
        model->setQuery(QString::fromStdString(typed));
        EXPECT_EQ(model->currentFilter().query, sent) << typed;
    }
}

// The summary's counters are the whole inbox's; a search says first how many leads it lists.
TEST_F(LeadInboxViewModelTest, TheSummaryFollowsTheSearch) {
    model->setQuery("widget");
    reloaded();
    // "widget" is found in "who makes widgets?" and in "widget tips?" but not in "hiring a
    // designer". So 2 are shown while the three counters stay at 3.
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_EQ(model->headerSummary().toStdString(),
              "2 shown \u00B7 3 active \u00B7 3 unreplied \u00B7 3 fresh today");
    model->setQuery("");
    reloaded();
    EXPECT_EQ(model->headerSummary().toStdString(),
              "3 active \u00B7 3 unreplied \u00B7 3 fresh today");
}

// The result is either the path to write to or the sentence to show the user. White space around
// the text is dropped, a leading "~" becomes the home folder, and a folder that exists gets the
// default file name added. Empty text, a relative path and a path whose folder is missing each
// give their own message.
TEST(LeadInboxExport, ATypedPathNamesAFileInAFolderThatIsThere) {
    testing::TemporaryHome temp;
    const auto home = temp.home();
    // "~/Documents" is taken as a folder because it exists here; "Missing" is left out so that its
    // case is refused.
    fs::create_directories(home / "Documents");
    const std::string name = "quarry-leads-2026-12-19.csv";
    using Target = std::variant<fs::path, std::string>;
    const std::vector<std::pair<std::string, Target>> cases = {
        {(home / "Documents" / "leads.csv").string(), home / "Documents" / "leads.csv"},
        {" ~/Documents/leads.csv\n", home / "Documents" / "leads.csv"},
        {"~/Documents", home / "Documents" / name},
        {"~", home / name},
        {"", std::string("Enter the file to write the leads to.")},
        {"leads.csv", "Enter a full path, such as " + (home / name).string() + "."},
        {(home / "Missing" / "leads.csv").string(),
         "There is no folder " + (home / "Missing").string() + "."},
    };
    for (const auto& [typed, target] : cases)
        EXPECT_EQ(LeadInboxExport::exportTarget(typed, home, name), target) << typed;
    // This moment is 14:40 UTC on 11 December 2026; the date in the name comes from the time
    // passed in, not from the machine's clock.
    EXPECT_EQ(LeadInboxExport::exportFileName(Timestamp::fromSeconds(1'797'000'000)),
              "quarry-leads-2026-12-11.csv");
}

// Export writes what `quarryctl leads export` prints for the listed leads, off the main thread,
// and says where; a file that cannot be written is said and nothing else changes.
TEST_F(LeadInboxViewModelTest, ExportWritesTheListedLeadsAsTheCommandLinePrintsThem) {
    model->setQuery("widget");
    reloaded();
    const auto folder = fixture.home.base() / "exports";
    // The export does not have to make the folder: a typed path is accepted when its folder is
    // already there.
    fs::create_directories(folder);
    const auto file = folder / "leads.csv";
    model->csvExport().setExportPath(QString::fromStdString(file.string()));
    model->csvExport().exportCSV();
    // Read before any wait: the export has been started but its end has not yet been delivered to
    // this thread, so the view can show it as running.
    EXPECT_TRUE(model->csvExport().exporting());
    ASSERT_TRUE(testing::waitUntil([&] { return !model->csvExport().exporting(); }));
    EXPECT_FALSE(model->csvExport().exportFailed());
    EXPECT_EQ(model->csvExport().exportMessage().toStdString(),
              "Exported 2 leads to " + file.string() + ".");
    auto filter = model->currentFilter();
    // The inbox's own request is limited to one batch of rows, which suits a list but not a file,
    // so the expected text is asked for with a limit of 1000.
    filter.limit = 1000;
    // The fake clock has not moved since the export, so both texts are made for the same moment
    // and can be compared byte for byte.
    const auto expected = fixture.backend().leads().leadExport(
        LeadExportRequest{filter, LeadExportFormat::csv}, clock->now());
    EXPECT_EQ(expected.leadCount, 2);
    EXPECT_EQ(testing::readBytes(file), expected.content);

    // A name the file system refuses: the write's failure is said, and the earlier file stays.
    const auto refused = folder / (std::string(300, 'x') + ".csv");
    // The folder exists, so the path passes the check on typed paths and it is the write that
    // fails. With 300 letters and ".csv" the name has 304 bytes, more than the 255 that common
    // file systems allow.
    model->csvExport().setExportPath(QString::fromStdString(refused.string()));
    model->csvExport().exportCSV();
    ASSERT_TRUE(testing::waitUntil([&] { return !model->csvExport().exporting(); }));
    EXPECT_TRUE(model->csvExport().exportFailed());
    // Only the start is compared, because the reason after the colon depends on the system.
    EXPECT_TRUE(model->csvExport().exportMessage().startsWith(
        QString::fromStdString("The leads were not written to " + refused.string() + ": ")))
        << model->csvExport().exportMessage().toStdString();
    EXPECT_EQ(testing::readBytes(file), expected.content);
}

TEST_F(LeadInboxViewModelTest, ReloadKeepsSelectionToListedLeads) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002", "1003"}));
    // Nothing was clicked: the first load opens the first listed lead by itself.
    EXPECT_EQ(model->selectedLeadId(), std::optional<std::string>("1001"));
    EXPECT_EQ(model->headerSummary().toStdString(),
              "3 active \u00B7 3 unreplied \u00B7 3 fresh today");
    EXPECT_EQ(model->rows()->rowCount(), 3);

    model->select("1003");

    // Selecting a lead fetches its detail in the background, so the cache can be checked only
    // after this wait.
    ASSERT_TRUE(settled());
    EXPECT_TRUE(model->snapshot().details.count("1003"));
    // This concerns the checked leads, a set kept apart from the one lead open in the detail pane.
    // The first call checks all listed leads; the second, further down, finds them all checked and
    // clears them.
    model->toggleSelectAll();
    EXPECT_TRUE(model->allSelected());
    model->setSourceMonitorIdText("m1");
    reloaded();
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002"}));
    // 1003 belongs to m2 and is no longer listed, so it loses its check and the other two keep
    // theirs. It was also the open lead, so the pane moves to the first listed one. Without this,
    // a bulk action could reach a lead the user cannot see.
    EXPECT_EQ(model->selection(), (std::set<std::string>{"1001", "1002"}));
    EXPECT_EQ(model->selectedLeadId(), std::optional<std::string>("1001"));
    // The cache outlives reloads.
    EXPECT_TRUE(model->snapshot().details.count("1003"));
    model->toggleSelectAll();
    EXPECT_TRUE(model->selection().empty());

    model->setQuery(" zzz ");
    reloaded();
    EXPECT_TRUE(model->isEmpty());
    EXPECT_EQ(model->selectedLeadId(), std::nullopt);
    // With no rows, "all are checked" would hold trivially; the model answers false so that the
    // box is not shown ticked over an empty list.
    EXPECT_FALSE(model->allSelected());
    EXPECT_EQ(model->emptyTitle().toStdString(), "No matches");
    // The message quotes the query as typed, spaces included.
    EXPECT_EQ(model->emptyMessage().toStdString(), "Nothing matches \u201C zzz \u201D.");

    // An empty Archived tab says what it holds, not how to make a lead.
    model->setQuery("");
    model->setStateFilter(LeadInboxViewModel::InboxState::Archived);
    reloaded();
    EXPECT_TRUE(model->isEmpty());
    EXPECT_EQ(model->emptyTitle().toStdString(), "No leads here");
    EXPECT_EQ(model->emptyMessage().toStdString(),
              "Leads you archive are kept here, to unarchive later.");
}

// An inbox of a window that opens on another tab reads no lead until it is first shown; what
// was asked of it meanwhile is done by the load that showing starts.
TEST_F(LeadInboxViewModelTest, AnInboxLoadedWhenShownReadsNothingBefore) {
    LeadInboxViewModel later(fixture.backend(), clock, std::nullopt, nullptr,
                             LeadInboxViewModel::FirstLoad::whenShown);
    int reloaded = 0;
    // Asked for before the inbox is shown: the callback is kept and must run once, after the load
    // that showing starts.
    later.reload([&] { ++reloaded; });
    later.setSourceMonitorIdText("m1");
    // Gives a load that had been started by mistake the time to finish and deliver its result.
    // Without this wait the checks below could pass just because they came too early.
    ASSERT_TRUE(AsyncBridge::waitForIdle(30'000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(later.waitsToBeShown());
    // Waiting to be shown counts as first loading but not as loading, so a wait on isLoading()
    // does not hang on an inbox nobody has opened.
    EXPECT_TRUE(later.isFirstLoading());
    EXPECT_FALSE(later.isLoading());
    EXPECT_TRUE(later.leadIds().empty());
    EXPECT_EQ(reloaded, 0);

    later.shown();
    ASSERT_TRUE(testing::waitUntil([&] { return !later.isLoading() && reloaded == 1; }));
    EXPECT_FALSE(later.isFirstLoading());
    // The monitor chosen before showing is already applied by this first load: 1003 of m2 is
    // absent.
    EXPECT_EQ(later.leadIds(), (std::vector<std::string>{"1001", "1002"}));
    // Shown again: nothing more is read.
    later.shown();
    EXPECT_FALSE(later.isLoading());
}

TEST_F(LeadInboxViewModelTest, ArchiveThenUndoRestoresTheLeads) {
    model->toggleSelection("1001");
    model->toggleSelection("1002");
    model->archiveSelection();
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(model->undoLabel().toStdString(), "2 leads archived");
    EXPECT_EQ(listed(), (std::vector<std::string>{"1003"}));
    // The archived leads have left the list, so they leave the checked set too.
    EXPECT_TRUE(model->selection().empty());

    // Ids the store does not know leave the earlier toast.
    model->archive({"nope"}, std::nullopt);
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(model->undoLabel().toStdString(), "2 leads archived");

    model->undoArchive();
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_FALSE(model->hasUndo());
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002", "1003"}));
    // A second undo, with no toast left to act on, still has to come to an end.
    model->undoArchive();
    ASSERT_TRUE(testing::writesAnswered(*model));

    model->archiveLead("1003");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(model->undoLabel().toStdString(), "Lead archived");
    model->dismissUndo();
    EXPECT_FALSE(model->hasUndo());
    // Unarchived by hand, the lead takes the archive's toast with it; another lead's stays.
    model->archiveLead("1003");
    ASSERT_TRUE(testing::writesAnswered(*model));
    // 1001 is active and no part of the archive the toast speaks of, so the toast for 1003 must
    // survive this.
    model->unarchiveLead("1001");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(model->undoLabel().toStdString(), "Lead archived");
    model->unarchiveLead("1003");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_FALSE(model->hasUndo());
    EXPECT_EQ(LeadInboxViewModel::undoLabelFor(4), "4 leads archived");
}

// The Archived tab's way back, for one row and for the checked ones: each leaves that tab and
// is active again in the store.
TEST_F(LeadInboxViewModelTest, TheArchivedTabUnarchivesARowAndTheCheckedLeads) {
    model->toggleSelection("1001");
    model->toggleSelection("1002");
    model->archiveSelection();
    ASSERT_TRUE(testing::writesAnswered(*model));
    model->setStateFilter(LeadInboxViewModel::InboxState::Archived);
    reloaded();
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002"}));

    // No reload follows: the row leaves the Archived tab as part of the write. The reload further
    // down then confirms the same from the store.
    model->unarchiveLead("1001");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(listed(), (std::vector<std::string>{"1002"}));
    // Checks are made again on this tab, since archiving emptied the set.
    model->toggleSelection("1002");
    model->unarchiveSelection();
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_TRUE(model->selection().empty());
    reloaded();
    EXPECT_TRUE(listed().empty());
    // Nothing checked: no write.
    model->unarchiveSelection();

    model->setStateFilter(LeadInboxViewModel::InboxState::Active);
    reloaded();
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002", "1003"}));
}

TEST_F(LeadInboxViewModelTest, BulkTagSendsTheOneTagAsEachCheckedLeadsList) {
    model->setTags("1001", {"bug"});
    ASSERT_TRUE(testing::writesAnswered(*model));
    model->setTags("1002", {"pain"});
    ASSERT_TRUE(testing::writesAnswered(*model));
    // Nothing is checked yet, so this must leave 1001 with "bug"; a bulk action does not fall back
    // on the lead that is open.
    model->addTagToSelection("feature");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(tagsOf("1001"), (std::vector<std::string>{"bug"}));

    model->toggleSelection("1001");
    model->toggleSelection("1002");
    model->addTagToSelection("feature");
    ASSERT_TRUE(testing::writesAnswered(*model));
    // The bulk tag replaces the list and does not add to it: "bug" and "pain" are both gone. 1003
    // was not checked and keeps its empty list.
    EXPECT_EQ(tagsOf("1001"), (std::vector<std::string>{"feature"}));
    EXPECT_EQ(tagsOf("1002"), (std::vector<std::string>{"feature"}));
    EXPECT_EQ(tagsOf("1003"), (std::vector<std::string>{}));
    // Unlike archiving, tagging leaves the rows listed, so they stay checked for a further action.
    EXPECT_EQ(model->selectionCount(), 2);

    // Toggling a tag that is present removes its first occurrence alone: of "a", "b", "a" the "b"
    // and the last "a" remain. A tag that is absent goes to the end.
    EXPECT_EQ(toggledTag({"a", "b", "a"}, "a"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(toggledTag({"a"}, "b"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(LeadInboxViewModelTest, AnActionShowsAtOnceAndPatchesOnlyTheRowsItChanged) {
    auto* rows = model->rows();
    // Row numbers in the order they were reported changed. A repeated entry would mean that a row
    // was redrawn twice for one action.
    std::vector<int> changed;
    // wholeList counts resets and layout changes together. Both make a view treat all its rows as
    // new, which an action on one row must avoid.
    int inserted = 0, removed = 0, wholeList = 0;
    QObject::connect(rows, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& f, const QModelIndex& l) {
                         for (int r = f.row(); r <= l.row(); ++r) changed.push_back(r);
                     });
    QObject::connect(rows, &QAbstractItemModel::rowsInserted,
                     [&](const QModelIndex&, int f, int l) { inserted += l - f + 1; });
    QObject::connect(rows, &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int f, int l) { removed += l - f + 1; });
    QObject::connect(rows, &QAbstractItemModel::modelReset, [&] { ++wholeList; });
    QObject::connect(rows, &QAbstractItemModel::layoutChanged, [&] { ++wholeList; });
    // A persistent index follows its row when others are removed, so it shows whether 1003 was
    // moved properly or the list was rebuilt under it.
    const QPersistentModelIndex third(rows->index(2));

    // The tag shows before the write has run; the list made after it changes nothing more.
    model->setTags("1002", {"pain"});
    // Read without a wait: the model changes its cached row first and sends the write after that.
    EXPECT_EQ(tagsOf("1002"), (std::vector<std::string>{"pain"}));
    EXPECT_EQ(changed, std::vector<int>{1});
    ASSERT_TRUE(testing::writesAnswered(*model));
    // Still one entry: the list read after the write matches what is already shown, so no second
    // change is reported.
    EXPECT_EQ(changed, std::vector<int>{1});
    EXPECT_EQ(fixture.backend().leads().leadGet("1002", clock->now())->lead.tags,
              (std::vector<std::string>{"pain"}));

    // An archive takes the row out at once and counts it archived once the store has it.
    model->archiveLead("1001");
    // Again before the wait. The row goes at once, while the archived counter is checked only
    // after the store has answered.
    EXPECT_EQ(listed(), (std::vector<std::string>{"1002", "1003"}));
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(model->snapshot().list.counts.archived, 1);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(inserted + wholeList, 0);
    // With row 0 gone, the index made for row 2 now stands at row 1 and still names 1003. A reset
    // of the model would have made it invalid.
    EXPECT_EQ(third.row(), 1);
    EXPECT_EQ(third.data(Qt::UserRole).toString().toStdString(), "1003");
    EXPECT_FALSE(model->actionError());
}

TEST_F(LeadInboxViewModelTest, ARefusedWritePutsTheRowsBackAndSaysWhy) {
    // One lead has to be checked, or the bulk tag case below would have nothing to write and could
    // not fail.
    model->toggleSelection("1002");
    // The list and all roles of its rows are taken before anything fails; each case must come back
    // to exactly this.
    const auto shown = listed();
    const auto rowsShown = shownRows();
    // Files where the stores' folders should be: every write fails.
    for (const auto* folder : {"Monitors", "Contacts"}) {
        std::filesystem::remove_all(fixture.home.root() / folder);
        std::ofstream(fixture.home.root() / folder) << "not a folder";
    }

    struct Case {
        std::function<void()> act;
        std::string says;
    };
    for (const auto& c : std::vector<Case>{
             {[&] { model->archiveLead("1001"); }, "The leads were not archived: "},
             {[&] { model->setTags("1002", {"bug"}); }, "The tags were not saved: "},
             {[&] { model->addTagToSelection("pain"); }, "The tags were not saved: "},
             {[&] { model->markLeadReplied("1003"); }, "The reply was not recorded: "},
         }) {
        // Clears the message of the case before, so that each action has to produce its own. Two
        // of them share the same opening words and could otherwise pass on an old one.
        model->dismissActionError();
        c.act();
        ASSERT_TRUE(testing::writesAnswered(*model)) << c.says;
        ASSERT_TRUE(model->actionError()) << c.says;
        EXPECT_TRUE(model->actionError()->starts_with(c.says)) << *model->actionError();
        // Something must follow the opening words: the reason the write failed.
        EXPECT_GT(model->actionError()->size(), c.says.size());
        EXPECT_EQ(listed(), shown) << c.says;
        // The change shown at once has been taken back in full, tags and reply state included, not
        // just the order of the rows.
        EXPECT_EQ(shownRows(), rowsShown) << c.says;
        // An archive that failed must not offer to be undone.
        EXPECT_FALSE(model->hasUndo());
    }
}

TEST(LeadTagRules, CustomTagsAreNormalised) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Design & Dev", "design--dev"},
        {"  Needs Follow Up!  ", "needs-follow-up"},
        {"Café Ünïcode", "café-ünïcode"},
        {"-a  b-", "-a--b-"},
        {"#%!", ""},
        {"x2\ty", "x2y"},
    };
    // Outer white space is trimmed, letters are lowered (also "Ü"), each inner space becomes a
    // dash and other signs are dropped. "Design & Dev" has a space on either side of the dropped
    // "&", hence two dashes. A tab inside the text is dropped, not turned into a dash, and "#%!"
    // leaves nothing.
    for (const auto& [typed, tag] : cases) EXPECT_EQ(normalisedCustomTag(typed), tag) << typed;

    // "vip" and "customer" are kept in the order given, duplicates included. "prospect" is left
    // out, and so is "VIP", because the comparison heeds case.
    EXPECT_EQ(pinnedAccountTags({"prospect", "vip", "customer", "vip", "VIP"}),
              (std::vector<std::string>{"vip", "customer", "vip"}));
}

TEST_F(LeadInboxViewModelTest, ARowShowsEveryChip) {
    fixture.configuration.clock = [this] { return clock->now(); };
    // The same post is caught by both monitors below and must end up as one lead with two monitor
    // chips, not as two rows.
    auto post = testing::tweet({"2001", "dee", "replying here", 9'000, {}, {}, "Dee"});
    post.replyToHandle = "@ana";
    post.inReplyToStatusId = "1001";
    (void)fixture.leadStore->upsertCaughtPost("m1", post, {"widgets"}, MatchStrength::strong,
                                              "asks", std::nullopt, sinceEpoch(9'000));
    (void)fixture.leadStore->upsertCaughtPost("m2", post, {"widgets"}, MatchStrength::strong,
                                              "asks", std::nullopt, sinceEpoch(9'000));
    ASSERT_TRUE(fixture.leadStore->setStarred("2001", sinceEpoch(9'100)).ok());
    (void)fixture.backend().leads().leadAccountTagsSet("dee", {"prospect", "vip"});
    // The model has not listed 2001 yet, so this write has to work from the id alone, with no row
    // to patch.
    model->setTags("2001", {"pain"});
    ASSERT_TRUE(testing::writesAnswered(*model));
    model->archive({"2001"}, std::nullopt);
    ASSERT_TRUE(testing::writesAnswered(*model));
    // The lead is archived by now and the default Active tab would leave it out.
    model->setStateFilter(LeadInboxViewModel::InboxState::All);
    reloaded();

    const auto row = shownRow("2001");
    // Until its batch has arrived a row has no lead to show, and the role checks below would
    // compare blanks.
    ASSERT_TRUE(row.value("loaded").toBool());
    EXPECT_EQ(row.value("author").toString().toStdString(), "Dee");
    EXPECT_EQ(row.value("handle").toString().toStdString(), "@dee");
    // Written at 9000 and read at 10'000: 1000 seconds are 16 whole minutes, the rest is cut off.
    EXPECT_EQ(row.value("age").toString().toStdString(), "16m");
    EXPECT_EQ(row.value("monitorChips").toStringList(), (QStringList{"Design", "Hiring"}));
    EXPECT_EQ(row.value("replyChip").toString().toStdString(), "replying to @ana");
    EXPECT_EQ(row.value("replyState").toString().toStdString(), "Unreplied");
    EXPECT_TRUE(row.value("archived").toBool());
    const auto pills = row.value("tagPills").toList();
    // Tags of the lead come first, then those of its account. Of the account's two, "prospect" is
    // not a pinned one, so just "vip" makes a pill.
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0].toMap().value("text").toString().toStdString(), "pain");
    EXPECT_EQ(pills[0].toMap().value("kind"),
              LeadInboxRowsModel::tagKindNumber(LeadInboxRowsModel::TagKind::TagLead));
    EXPECT_EQ(pills[1].toMap().value("text").toString().toStdString(), "vip");
    EXPECT_EQ(pills[1].toMap().value("kind"),
              LeadInboxRowsModel::tagKindNumber(LeadInboxRowsModel::TagKind::TagAccount));
}

// The note field against an agent that rewrites the note through quarryctl while it is shown.
// A post whose writing time the search did not give shows no age, in its row or its detail
// pane, rather than the moment it was starred as if it had just been written.
TEST_F(LeadInboxViewModelTest, APostWithoutATimeShowsNoAge) {
    testing::catchPost(*fixture.leadStore, "m1", {"2002", "eve", "no date here", std::nullopt},
                       MatchStrength::strong, 2'000);
    // The star is set 10 seconds before the clock's time. An age wrongly taken from it would read
    // "now" here and 2h after the clock moves.
    ASSERT_TRUE(fixture.leadStore->setStarred("2002", sinceEpoch(9'990)).ok());
    reloaded();
    model->select("2002");
    ASSERT_TRUE(settled());
    // Pairs the age in the row with the line under the name in the detail pane, as both have to
    // stay blank together.
    const auto shown = [&] {
        const auto age = shownRow("2002").value("age").toString().toStdString();
        return std::pair{age, model->detailView().value("sourceByline").toString().toStdString()};
    };
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"", ""}));
    clock->set(clock->now().addingSeconds(2 * 3600));
    // The ages are worked out anew from the clock without reading the leads again.
    model->refreshTimes();
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"", ""}));
    // A dated post keeps its age.
    EXPECT_EQ(shownRow("1001").value("age").toString().toStdString(), "3h");
}

TEST_F(LeadInboxViewModelTest, TheNoteEditorSavesOnlyTheUsersOwnEdits) {
    model->setAccountNote("ana", std::string("met at the fair"));
    ASSERT_TRUE(testing::writesAnswered(*model));
    // Asks the backend and not the model, so it sees what is stored, including what another
    // process wrote.
    const auto noteOf = [&] {
        auto detail = fixture.backend().leads().leadAccountGet("ana", clock->now());
        return detail ? detail->account.notes.value_or("") : std::string("(none)");
    };
    std::vector<QString> saved;
    // The editor calls this only when a commit has something to save; the vector records each
    // call, so an unwanted save shows up as an extra entry.
    NoteEditorModel editor(QStringLiteral("met at the fair"), [&](const QString& note) {
        saved.push_back(note);
        model->saveNote(QStringLiteral("ana"), note);
        ASSERT_TRUE(testing::writesAnswered(*model));
    });

    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = {"leads", "account", "note", "ana", "agent: wants a demo"};
    // The child process gets the fixture's home in its environment, so it writes to the same store
    // the model reads.
    options.environment = testing::childEnvironment(fixture.home.programEnvironment());
    const auto ran = Subprocess::run(options);
    ASSERT_TRUE(ran.succeeded()) << ran.standardError;
    EXPECT_EQ(noteOf(), "agent: wants a demo");

    // The reload passes the agent's note; focus comes and goes without typing.
    editor.setInitial(QStringLiteral("agent: wants a demo"));
    EXPECT_EQ(editor.text().toStdString(), "agent: wants a demo");
    // Leaving the field unedited must not save. A save here would write the editor's text over
    // whatever has been stored since.
    editor.commit();
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(noteOf(), "agent: wants a demo");

    // Spaces added at the end are no change; a real edit is saved trimmed, and kept while the
    // stored note moves under it.
    editor.edit(QStringLiteral("agent: wants a demo  \n"));
    editor.commit();
    EXPECT_TRUE(saved.empty());
    editor.edit(QStringLiteral(" demo booked "));
    // An edit is pending this time, so the incoming note must not replace what the user is typing.
    editor.setInitial(QStringLiteral("someone else"));
    EXPECT_EQ(editor.text().toStdString(), " demo booked ");
    editor.commit();
    ASSERT_EQ(saved.size(), 1u);
    // The text on screen keeps its outer spaces until the commit; what is handed over is trimmed.
    EXPECT_EQ(saved[0].toStdString(), "demo booked");
    EXPECT_EQ(noteOf(), "demo booked");

    // Deleting the whole note hands over an empty text.
    editor.edit(QString());
    EXPECT_TRUE(editor.showsPlaceholder());
    editor.commit();
    // Empty text differs from the stored "demo booked", so it counts as an edit and is saved.
    // Treating it as nothing to do would make a note impossible to delete.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], QString());
    EXPECT_EQ(noteOf(), "");
}

TEST_F(LeadInboxViewModelTest, TheMenusAreLabelledByTheirChoice) {
    struct Case {
        const char* field;
        QString value;
        const char* property;
        const char* label;
    };
    const std::vector<Case> cases = {
        {"sourceMonitorId", "", "sourceMonitorLabel", "Source monitor"},
        {"sourceMonitorId", "m2", "sourceMonitorLabel", "Hiring"},
        {"sourceMonitorId", "gone", "sourceMonitorLabel", "Monitor"},
        {"ageFilter", "Any", "ageLabel", "Any age"},
        {"ageFilter", "Last24h", "ageLabel", "24h"},
        {"ageFilter", "Last30d", "ageLabel", "30d"},
        {"replyFilter", "All", "replyLabel", "All replies"},
        {"replyFilter", "Replied", "replyLabel", "Replied"},
        {"tag", "", "tagLabel", "Tag"},
        {"tag", "follow-up", "tagLabel", "#follow-up"},
        {"sortOrder", "OldestPost", "sortLabel", "Oldest post"},
        {"sortOrder", "Reposts", "sortLabel", "Most reposts"},
    };
    // The choices pile up, since one model runs through the whole table. The monitor stays at
    // "gone" from the third case on, so the later labels are read with that unknown monitor still
    // chosen and must not depend on any lead being listed.
    for (const auto& c : cases) {
        EXPECT_TRUE(model->setProperty(c.field, c.value)) << c.field;
        reloaded();
        EXPECT_EQ(model->property(c.property).toString().toStdString(), c.label)
            << c.field << "=" << c.value.toStdString();
    }
    // The sort menu offers no item for the oldest post first.
    for (const auto& option : model->sortOptions())
        EXPECT_NE(option.toMap().value("label").toString(), "Oldest post");
    // The monitor menu's divider stands alone with nothing listed; the tag menu has none.
    model->setQuery("zzz");
    // Clears the monitor left over from the table, so that the query alone empties the list.
    model->setSourceMonitorIdText("");
    model->setTagText("");
    reloaded();
    EXPECT_EQ(model->tagOptions().size(), 1);
    model->setQuery("");
    reloaded();
    const auto monitors = model->monitorOptions();
    // One leading entry, the divider and the two monitors make four.
    ASSERT_EQ(monitors.size(), 4);
    EXPECT_TRUE(monitors[1].toMap().value("divider").toBool());
    EXPECT_EQ(monitors[2].toMap().value("label").toString().toStdString(), "Design");
}

TEST_F(LeadInboxViewModelTest, TheDetailPaneTogglesTagsAndNormalisesCustomOnes) {
    model->setTags("1001", {"bug"});
    ASSERT_TRUE(testing::writesAnswered(*model));
    model->select("1001");
    ASSERT_TRUE(settled());
    // Writes each chip as its text and whether the lead carries it, so that one comparison covers
    // the order and the state of all chips. Any kind other than TagLead reads as inactive.
    const auto chips = [&] {
        std::vector<std::string> out;
        for (const auto& chip : model->detailView().value("tagChips").toList())
            out.push_back(chip.toMap().value("text").toString().toStdString() + ":" +
                          (chip.toMap().value("kind") == LeadInboxRowsModel::tagKindNumber(
                                                             LeadInboxRowsModel::TagKind::TagLead)
                               ? "lead"
                               : "inactive"));
        return out;
    };
    // The tag the lead has comes first, followed by the remaining seed tags in their fixed order;
    // "bug" is not offered a second time.
    EXPECT_EQ(chips(),
              (std::vector<std::string>{"bug:lead", "feature:inactive", "pain:inactive",
                                        "competitor:inactive", "recommendation-ask:inactive",
                                        "follow-up:inactive", "content-idea:inactive"}));

    // Toggling sends the whole new list: "pain" is put after "bug", and the next toggle takes
    // "bug" out and leaves "pain".
    model->toggleTag("1001", "pain");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(tagsOf("1001"), (std::vector<std::string>{"bug", "pain"}));
    model->toggleTag("1001", "bug");
    ASSERT_TRUE(testing::writesAnswered(*model));
    EXPECT_EQ(tagsOf("1001"), (std::vector<std::string>{"pain"}));

    struct Case {
        const char* typed;
        std::vector<std::string> tags;
    };
    // The pane sends "design--dev"; the store keeps its own form of it.
    const std::vector<Case> cases = {
        {"  Needs Follow Up! ", {"pain", "needs-follow-up"}},
        {"Design & Dev", {"pain", "needs-follow-up", "design-dev"}},
        {"!!!", {"pain", "needs-follow-up", "design-dev"}},
        {"Pain", {"pain", "needs-follow-up", "design-dev"}},
    };
    // The cases run in order on one lead, so each starts from the tags the last one left. "!!!"
    // normalises to nothing and adds nothing. "Pain" becomes "pain", which is already there:
    // adding a custom tag does not toggle it off.
    for (const auto& c : cases) {
        model->addCustomTag("1001", QString::fromUtf8(c.typed));
        ASSERT_TRUE(testing::writesAnswered(*model));
        EXPECT_EQ(tagsOf("1001"), c.tags) << c.typed;
    }
    // A tag in use elsewhere in the inbox is offered after the seed tags.
    model->setTags("1002", {"urgent"});
    ASSERT_TRUE(testing::writesAnswered(*model));
    model->select("1001");
    ASSERT_TRUE(settled());
    EXPECT_EQ(chips().back(), "urgent:inactive");
}

TEST_F(LeadInboxViewModelTest, TheDetailPaneShowsTheReplyStateAndTheContactsItRecords) {
    fixture.configuration.clock = [this] { return clock->now(); };
    // The model from SetUp was made before the backend's clock was tied to the fake one. A new
    // model is made so that contacts it records are stamped on the test's time line.
    model = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock);
    ASSERT_TRUE(settled());
    auto opener = std::make_shared<FakeUrlOpener>();
    model->setUrlOpener(opener);
    model->select("1002");
    ASSERT_TRUE(settled());
    auto detail = model->detailView();
    // The seeded post gives no display name, so the handle stands in for it.
    EXPECT_EQ(detail.value("name").toString().toStdString(), "@bo");
    EXPECT_EQ(detail.value("handle").toString().toStdString(), "@bo");
    EXPECT_EQ(detail.value("replyStateLine").toString().toStdString(), "Not replied to this post");
    EXPECT_FALSE(detail.value("hasGuardrail").toBool());
    // Without a guardrail the title is the bare question; once there is one, its message is put in
    // front, as checked further down.
    EXPECT_EQ(detail.value("guardrailTitle").toString().toStdString(), "Reply again?");
    EXPECT_TRUE(detail.value("contacts").toList().isEmpty());
    EXPECT_EQ(detail.value("notePlaceholder").toString().toStdString(),
              "Add a note about @bo\u2026");

    model->openOnX("1002");
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://x.com/bo/status/1002"}));
    EXPECT_EQ(model->actionError(), std::nullopt);
    // A browser that cannot be handed the address says so rather than doing nothing.
    testing::writeBytes(fixture.home.base() / "a-file", "");
    // The sink's path runs through "a-file", which is a plain file and not a folder, so nothing
    // can be written there and the opener fails.
    model->setUrlOpener(
        std::make_shared<FileSinkUrlOpener>((fixture.home.base() / "a-file" / "urls").string()));
    model->openOnX("1002");
    EXPECT_EQ(model->actionError(), "The post was not opened in the browser");
    model->dismissActionError();
    // With no xdg-open on the PATH (xdg-utils not installed), the screen says what to install.
    model->setUrlOpener(DesktopUrlOpener::make(
        fixture.home.environment().with("PATH", (fixture.home.base() / "no-bin").string())));
    model->openOnX("1002");
    EXPECT_EQ(model->actionError(), "The post was not opened in the browser. No program to open "
                                    "links was found: install xdg-utils (sudo apt install "
                                    "xdg-utils)");
    model->dismissActionError();
    model->setUrlOpener(opener);

    model->markLeadReplied("1002");
    ASSERT_TRUE(testing::writesAnswered(*model));
    clock->set(clock->now().addingSeconds(5 * 60));
    // The reload brings in the contact just recorded, and the texts are made with the clock five
    // minutes on, hence "5m ago" for the post and the account alike.
    reloaded();
    detail = model->detailView();
    EXPECT_EQ(detail.value("replyStateLine").toString().toStdString(),
              "Replied to this post 5m ago \u00B7 last replied to @bo 5m ago");
    EXPECT_TRUE(detail.value("hasGuardrail").toBool());
    EXPECT_EQ(detail.value("guardrailTitle").toString().toStdString(),
              detail.value("guardrailMessage").toString().toStdString() + "\nReply again?");
    const auto contacts = detail.value("contacts").toList();
    ASSERT_EQ(contacts.size(), 1);
    EXPECT_EQ(contacts[0].toMap().value("label").toString().toStdString(),
              "Marked replied \u00B7 5m ago");
    EXPECT_EQ(contacts[0].toMap().value("icon").toString().toStdString(), "hand.point.up.left");

    // With nothing listed the pane has nothing to show.
    model->setQuery("zzz");
    reloaded();
    EXPECT_TRUE(model->detailView().isEmpty());
}

// A reply handed off from the drawer goes around the inbox: the cached detail would keep showing
// the lead unreplied, and without its guardrail.
TEST_F(LeadInboxViewModelTest, AReplyRecordedElsewhereReachesTheCachedDetail) {
    fixture.configuration.clock = [this] { return clock->now(); };
    model = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock);
    ASSERT_TRUE(settled());
    model->select("1002");
    ASSERT_TRUE(settled());
    EXPECT_EQ(model->detailView().value("replyStateLine").toString().toStdString(),
              "Not replied to this post");
    // Goes straight to the backend, so the model has no way of knowing until it is told.
    const auto committed = fixture.backend().replies().replyCommit(
        ReplyCommitRequest{"1002", "Try the export.", OutreachMove::reply}, clock->now());
    // The account id is taken from the contact below, so the test must stop here if there is none.
    ASSERT_TRUE(committed.contact.has_value());

    // Takes the account's id, not the lead's, and fetches the detail again. No reload of the list
    // is asked for.
    model->contactRecorded(committed.contact->accountId);
    ASSERT_TRUE(settled());
    const auto detail = model->detailView();
    // The clock has not moved since the commit, so zero seconds have passed.
    EXPECT_EQ(detail.value("replyStateLine").toString().toStdString(),
              "Replied to this post just now \u00B7 last replied to @bo just now");
    EXPECT_TRUE(detail.value("hasGuardrail").toBool());
    ASSERT_EQ(detail.value("contacts").toList().size(), 1);
    EXPECT_EQ(detail.value("contacts").toList()[0].toMap().value("label").toString().toStdString(),
              "Replied via drawer \u00B7 just now");
}

TEST(LeadDetailTexts, TheReplyStateLineJoinsThePostAndTheAccount) {
    const auto now = sinceEpoch(100'000);
    struct Case {
        bool postReplied;
        std::optional<double> repliedAgo;
        std::optional<double> contactedAgo;
        std::int64_t contactCount;
        const char* line;
    };
    const std::vector<Case> cases = {
        {false, std::nullopt, std::nullopt, 0, "Not replied to this post"},
        {false, std::nullopt, 300, 1,
         "Not replied to this post \u00B7 last replied to @some_founder 5m ago"},
        {false, std::nullopt, 300, 0, "Not replied to this post"},
        {true, std::nullopt, 300, 1,
         "Not replied to this post \u00B7 last replied to @some_founder 5m ago"},
        {true, 7'200, 7'200, 2,
         "Replied to this post 2h ago \u00B7 last replied to @some_founder 2h ago"},
    };
    // The post counts as replied to only with both the flag and a time: the case with the flag
    // alone still says "Not replied". The account's part needs a contact count above zero as well
    // as a time, so 300 seconds with a count of 0 adds nothing.
    for (const auto& c : cases) {
        LeadReplySummary reply{};
        reply.postReplied = c.postReplied;
        if (c.repliedAgo) reply.postLastRepliedAt = now.addingSeconds(-*c.repliedAgo);
        if (c.contactedAgo) reply.accountLastContactedAt = now.addingSeconds(-*c.contactedAgo);
        reply.accountContactCount = c.contactCount;
        // The handle is passed without its "@"; the text adds it.
        EXPECT_EQ(LeadDetailTexts::replyStateLine(reply, "some_founder", now), c.line);
    }
    // A contact whose source is copyReply is worded as a reply via the drawer, and three times
    // 86'400 seconds gives "3d ago".
    Contact contact{};
    contact.source = ContactSource::copyReply;
    contact.at = now.addingSeconds(-3 * 86'400);
    EXPECT_EQ(LeadDetailTexts::contactTimelineLabel(contact, now),
              "Replied via drawer \u00B7 3d ago");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
