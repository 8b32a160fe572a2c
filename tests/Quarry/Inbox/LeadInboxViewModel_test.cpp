#include "Quarry/Inbox/LeadInboxViewModel.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Inbox/LeadTagRules.h"
#include "Quarry/Inbox/NoteEditorModel.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::sinceEpoch;

// Three leads of two monitors in a fresh QUARRY_HOME, over the real backend.
class LeadInboxViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::savedMonitor(*fixture.leadStore, "m1", "Design");
        testing::savedMonitor(*fixture.leadStore, "m2", "Hiring");
        testing::seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000},
                          6000);
        testing::seedLead(*fixture.leadStore, "m1", {"1002", "bo", "widget tips?", 4000}, 6000);
        testing::seedLead(*fixture.leadStore, "m2", {"1003", "cy", "hiring a designer", 3000},
                          6000);
        model = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock);
    }

    std::vector<std::string> listed() const {
        return testing::leadIds(model->snapshot().list.leads);
    }
    std::vector<std::string> tagsOf(const std::string& id) const {
        for (const auto& row : model->snapshot().list.leads)
            if (row.lead.id == id) return row.lead.tags;
        return {"(not listed)"};
    }

    testing::BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(10'000));
    std::unique_ptr<LeadInboxViewModel> model;
};

TEST_F(LeadInboxViewModelTest, EveryMenuWritesItsFieldOfTheRequest) {
    auto filter = model->currentFilter();
    EXPECT_EQ(filter.limit, 200);
    EXPECT_EQ(filter.state, LeadInboxState::active);
    EXPECT_EQ(filter.sort, LeadInboxSort::newestPost);
    EXPECT_EQ(filter.query, std::nullopt);
    EXPECT_EQ(filter.accountTag, std::nullopt);
    EXPECT_EQ(filter.cursor, std::nullopt);

    model->setStateName("archived");
    model->setReplyName("unreplied");
    model->setAgeName("7d");
    model->setSortName(QString::fromUtf8(rawValue(LeadInboxSort::likes).data()));
    model->setSourceMonitorIdText("m2");
    model->setTagText("pain");
    model->setStateName("bogus");
    filter = model->currentFilter();
    EXPECT_EQ(filter.state, LeadInboxState::archived);
    EXPECT_EQ(filter.reply, LeadReplyFilter::unreplied);
    EXPECT_EQ(filter.age, LeadAgeWindow::last7d);
    EXPECT_EQ(filter.sort, LeadInboxSort::likes);
    EXPECT_EQ(filter.sourceMonitorId, std::optional<std::string>("m2"));
    EXPECT_EQ(filter.tag, std::optional<std::string>("pain"));
    model->setSourceMonitorIdText("");
    model->setTagText("");
    EXPECT_EQ(model->currentFilter().sourceMonitorId, std::nullopt);
    EXPECT_EQ(model->currentFilter().tag, std::nullopt);

    const std::vector<std::pair<std::string, std::optional<std::string>>> queries = {
        {"", std::nullopt}, {"  \n ", std::nullopt}, {" widgets ", " widgets "}};
    for (const auto& [typed, sent] : queries) {
        model->setQuery(QString::fromStdString(typed));
        EXPECT_EQ(model->currentFilter().query, sent) << typed;
    }
}

TEST_F(LeadInboxViewModelTest, ReloadKeepsSelectionToListedLeads) {
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002", "1003"}));
    EXPECT_EQ(model->selectedLeadId(), std::optional<std::string>("1001"));
    EXPECT_EQ(model->headerSummary().toStdString(),
              "3 active \u00B7 3 unreplied \u00B7 3 fresh today");
    EXPECT_EQ(model->rows()->rowCount(), 3);

    model->select("1003");
    EXPECT_TRUE(model->snapshot().details.count("1003"));
    model->toggleSelectAll();
    EXPECT_TRUE(model->allSelected());
    model->setSourceMonitorIdText("m1");
    model->reload();
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_EQ(model->selection(), (std::set<std::string>{"1001", "1002"}));
    EXPECT_EQ(model->selectedLeadId(), std::optional<std::string>("1001"));
    // The cache outlives reloads.
    EXPECT_TRUE(model->snapshot().details.count("1003"));
    model->toggleSelectAll();
    EXPECT_TRUE(model->selection().empty());

    model->setQuery(" zzz ");
    model->reload();
    EXPECT_TRUE(model->isEmpty());
    EXPECT_EQ(model->selectedLeadId(), std::nullopt);
    EXPECT_FALSE(model->allSelected());
    EXPECT_EQ(model->emptyTitle().toStdString(), "No matches");
    EXPECT_EQ(model->emptyMessage().toStdString(), "Nothing matches \u201C zzz \u201D.");
}

TEST_F(LeadInboxViewModelTest, ArchiveThenUndoRestoresTheLeads) {
    model->toggleSelection("1001");
    model->toggleSelection("1002");
    model->archiveSelection();
    EXPECT_EQ(model->undoLabel().toStdString(), "2 leads archived");
    EXPECT_EQ(listed(), (std::vector<std::string>{"1003"}));
    EXPECT_TRUE(model->selection().empty());

    // Ids the store does not know leave the earlier toast.
    model->archive({"nope"}, std::nullopt);
    EXPECT_EQ(model->undoLabel().toStdString(), "2 leads archived");

    model->undoArchive();
    EXPECT_FALSE(model->hasUndo());
    EXPECT_EQ(listed(), (std::vector<std::string>{"1001", "1002", "1003"}));
    model->undoArchive();

    model->archiveLead("1003");
    EXPECT_EQ(model->undoLabel().toStdString(), "Lead archived");
    model->dismissUndo();
    EXPECT_FALSE(model->hasUndo());
    EXPECT_EQ(LeadInboxViewModel::undoLabelFor(4), "4 leads archived");
}

TEST_F(LeadInboxViewModelTest, BulkTagSendsTheOneTagAsEachCheckedLeadsList) {
    model->setTags("1001", {"bug"});
    model->setTags("1002", {"pain"});
    model->addTagToSelection("feature");
    EXPECT_EQ(tagsOf("1001"), (std::vector<std::string>{"bug"}));

    model->toggleSelection("1001");
    model->toggleSelection("1002");
    model->addTagToSelection("feature");
    EXPECT_EQ(tagsOf("1001"), (std::vector<std::string>{"feature"}));
    EXPECT_EQ(tagsOf("1002"), (std::vector<std::string>{"feature"}));
    EXPECT_EQ(tagsOf("1003"), (std::vector<std::string>{}));
    EXPECT_EQ(model->selectionCount(), 2);

    EXPECT_EQ(toggledTag({"a", "b", "a"}, "a"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(toggledTag({"a"}, "b"), (std::vector<std::string>{"a", "b"}));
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
    for (const auto& [typed, tag] : cases) EXPECT_EQ(normalisedCustomTag(typed), tag) << typed;

    EXPECT_EQ(pinnedAccountTags({"prospect", "vip", "customer", "vip", "VIP"}),
              (std::vector<std::string>{"vip", "customer", "vip"}));
}

TEST_F(LeadInboxViewModelTest, ARowShowsEveryChip) {
    fixture.configuration.clock = [this] { return clock->now(); };
    auto post = testing::tweet({"2001", "dee", "replying here", 9'000, {}, {}, "Dee"});
    post.replyToHandle = "@ana";
    post.inReplyToStatusId = "1001";
    (void)fixture.leadStore->upsertCaughtPost("m1", post, {"widgets"}, MatchStrength::strong,
                                              "asks", std::nullopt, sinceEpoch(9'000));
    (void)fixture.leadStore->upsertCaughtPost("m2", post, {"widgets"}, MatchStrength::strong,
                                              "asks", std::nullopt, sinceEpoch(9'000));
    ASSERT_FALSE(fixture.leadStore->setStarred("2001", sinceEpoch(9'100)).failed());
    (void)fixture.backend().leadAccountTagsSet("dee", {"prospect", "vip"});
    model->setTags("2001", {"pain"});
    model->archive({"2001"}, std::nullopt);
    model->setStateName("all");
    model->reload();

    QVariantMap row;
    for (const auto& r : model->rows()->rows())
        if (r.value("id") == "2001") row = r;
    ASSERT_FALSE(row.isEmpty());
    EXPECT_EQ(row.value("author").toString().toStdString(), "Dee");
    EXPECT_EQ(row.value("handle").toString().toStdString(), "@dee");
    EXPECT_EQ(row.value("age").toString().toStdString(), "16m");
    EXPECT_EQ(row.value("monitorChips").toStringList(), (QStringList{"Design", "Hiring"}));
    EXPECT_EQ(row.value("replyChip").toString().toStdString(), "replying to @ana");
    EXPECT_EQ(row.value("replyState").toString().toStdString(), "Unreplied");
    EXPECT_TRUE(row.value("archived").toBool());
    const auto pills = row.value("tagPills").toList();
    ASSERT_EQ(pills.size(), 2);
    EXPECT_EQ(pills[0].toMap().value("text").toString().toStdString(), "pain");
    EXPECT_EQ(pills[0].toMap().value("kind").toString().toStdString(), "lead");
    EXPECT_EQ(pills[1].toMap().value("text").toString().toStdString(), "vip");
    EXPECT_EQ(pills[1].toMap().value("kind").toString().toStdString(), "account");
}

// The note field against an agent that rewrites the note through quarryctl while it is shown.
TEST_F(LeadInboxViewModelTest, TheNoteEditorSavesOnlyTheUsersOwnEdits) {
    model->setAccountNote("ana", std::string("met at the fair"));
    const auto noteOf = [&] {
        auto detail = fixture.backend().leadAccountGet("ana", clock->now());
        return detail ? detail->account.notes.value_or("") : std::string("(none)");
    };
    std::vector<QString> saved;
    NoteEditorModel editor(QStringLiteral("met at the fair"), [&](const QString& note) {
        saved.push_back(note);
        model->saveNote(QStringLiteral("ana"), note);
    });

    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = {"leads", "account", "note", "ana", "agent: wants a demo"};
    const auto ran = Subprocess::run(options);
    ASSERT_TRUE(ran.succeeded()) << ran.standardError;
    EXPECT_EQ(noteOf(), "agent: wants a demo");

    // The reload passes the agent's note; focus comes and goes without typing.
    editor.setInitial(QStringLiteral("agent: wants a demo"));
    EXPECT_EQ(editor.text().toStdString(), "agent: wants a demo");
    editor.commit();
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(noteOf(), "agent: wants a demo");

    // Spaces added at the end are no change; a real edit is saved trimmed, and kept while the
    // stored note moves under it.
    editor.edit(QStringLiteral("agent: wants a demo  \n"));
    editor.commit();
    EXPECT_TRUE(saved.empty());
    editor.edit(QStringLiteral(" demo booked "));
    editor.setInitial(QStringLiteral("someone else"));
    EXPECT_EQ(editor.text().toStdString(), " demo booked ");
    editor.commit();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].toStdString(), "demo booked");
    EXPECT_EQ(noteOf(), "demo booked");

    // Deleting the whole note hands over an empty text.
    editor.edit(QString());
    EXPECT_TRUE(editor.showsPlaceholder());
    editor.commit();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[1], QString());
    EXPECT_EQ(noteOf(), "");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
