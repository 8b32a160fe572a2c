/*
 * Opens monitor editors over a real store and checks the draft, the captions and what ends up
 * stored after edits, saves, deletes and closes. A test sets fields on the model, moves the test
 * clock so that the pause after a Find edit ends, waits for the scripted drafter's answer, and
 * then reads the draft or the store. The editors reach the fixture through callbacks, so a test
 * can change its flags while an editor is open and count prompts and closes afterwards. Monitors
 * put into the store directly are reloaded into the view model before tests that depend on its
 * list.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Quarry/Background/BackgroundHuntController.h"
#include "Quarry/Editor/MonitorEditorHost.h"
#include "Quarry/Editor/MonitorEditorModel.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/DraftingBed.h"
#include "tests/support/FakeEmailService.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Editors over a live monitors model whose drafts come from the scripted drafter, with the
// pause after a Find edit on a test clock, their own e-mail capture and background hunt, and
// the delete prompt answered by the test.
class Editor : public ::testing::Test {
protected:
    void SetUp() override { monitors = bed.monitors(); }

    // The callbacks capture the fixture and read its members at the moment the model asks.
    // Flipping `emailEnabled` or setting `mailServer` therefore reaches an editor that is already
    // open.
    MonitorEditorServices services() {
        MonitorEditorServices s;
        // The answer is given before the confirmer returns, so a test can check the outcome
        // straight after requestDelete() or cancel(). The prompt is recorded first, whichever way
        // it is answered.
        s.confirmer = [this](const ConfirmPrompt& prompt, std::function<void(bool)> answer) {
            prompts.push_back(prompt);
            answer(confirm);
        };
        // The caller receives ownership and the fixture keeps a bare pointer for pass(). Call
        // pass() only while the owners of all timers made so far are alive.
        s.makeTimer = [this] {
            auto timer = std::make_unique<FakeDebounceTimer>(clock);
            timers.push_back(timer.get());
            return timer;
        };
        s.emailCapture = &capture;
        s.hunt = &hunt;
        s.emailEnabled = [this] { return emailEnabled; };
        s.mailServerRecipient = [this] { return mailServer; };
        return s;
    }
    // Each editor reports its close by raising `closes`. Editors made without this helper, as in
    // the host test, leave the counter alone.
    std::unique_ptr<MonitorEditorModel> open(std::optional<Monitor> monitor) {
        return std::make_unique<MonitorEditorModel>(monitors.get(), std::move(monitor), services(),
                                                    [this] { ++closes; });
    }
    // Moves the test clock and lets a due pause end.
    void pass(double seconds) {
        // The clock has to move before the timers are polled, because a poll can only judge the
        // pause by the time the clock shows then.
        clock->advance(seconds);
        for (auto* timer : timers) timer->poll();
    }

    // Members are built in this order and destroyed in reverse. The bed comes first because the
    // view model and the background hunt are both made from it.
    DraftingBed bed;
    std::unique_ptr<MonitorsViewModel> monitors;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(Timestamp::fromSeconds(1e9));
    std::vector<FakeDebounceTimer*> timers;
    // Must stay above `capture`, whose initializer asks it for the endpoint twice.
    FakeEmailService mail;
    EmailCaptureController capture{std::make_shared<MemoryUserDefaults>(),
                                   EmailService::make(mail.endpoint(), "inst_editor"),
                                   QuarryEnvironment{{"QUARRY_EMAIL_ENDPOINT", mail.endpoint()}}};
    BackgroundHuntController hunt{std::make_shared<FakeAppBundle>(), bed.grok.temp.environment(),
                                  [](const auto&) { return 0; }, [](const std::string&) {}};
    bool emailEnabled = true;
    std::optional<std::string> mailServer;
    // Prompts are accepted unless a test sets this to false first.
    bool confirm = true;
    std::vector<ConfirmPrompt> prompts;
    int closes = 0;
};

TEST_F(Editor, ANewMonitorOpensOnTheDefaultsAndCreatesOnlyWithANameAndAFind) {
    const auto editor = open(std::nullopt);
    EXPECT_EQ(editor->draft(), MonitorEditorDraft::newMonitor());
    EXPECT_EQ(editor->draft().language, "en");
    EXPECT_EQ(editor->draft().schedule, MonitorScheduleKind::daily);
    EXPECT_EQ(editor->draft().emailDelivery, MonitorEmailDelivery::digest);
    EXPECT_TRUE(editor->editingName());
    EXPECT_TRUE(editor->refineOpen());
    EXPECT_FALSE(editor->advancedOpen());
    EXPECT_TRUE(editor->operatorsAuto());
    EXPECT_EQ(editor->primaryTitle(), "Create");
    EXPECT_EQ(editor->statusCaption(), "Written from your Find \u2014 edit to customize.");
    EXPECT_FALSE(editor->showReset());
    // Only the last row can be saved: a Find of a space and a newline, or a name of two spaces,
    // counts as empty. One editor serves all rows, so each row overwrites both fields.
    for (const auto& [name, find, can] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"", "", false}, {"Designers", " \n", false}, {"  ", "x", false}, {"D", "x", true}}) {
        editor->setName(QString::fromStdString(name));
        editor->setFind(QString::fromStdString(find));
        EXPECT_EQ(editor->canSave(), can) << name << "|" << find;
    }

    // Manual hides the notification switch and the delivery; any other schedule shows them.
    EXPECT_TRUE(editor->showNotify());
    EXPECT_TRUE(editor->showDelivery());
    // The default delivery is still digest here, so it is the schedule alone that hides the
    // delivery, and going back to a timed schedule brings it back.
    editor->setSchedule("manual");
    EXPECT_FALSE(editor->showNotify());
    EXPECT_FALSE(editor->showDelivery());
    editor->setSchedule("hourly");
    EXPECT_TRUE(editor->showDelivery());
    // With the service off the delivery choice goes, but the address block stays until the
    // delivery itself is set to off.
    emailEnabled = false;
    EXPECT_TRUE(editor->showNotify());
    EXPECT_FALSE(editor->showDelivery());
    EXPECT_TRUE(editor->showAddressBlock());
    editor->setEmailDelivery("off");
    EXPECT_FALSE(editor->showAddressBlock());
    EXPECT_TRUE(editor->showRunAllDay());
    // Without a service, the user's own mail server carries the leads: the delivery shows, with
    // the server's recipient and no address to type.
    mailServer = "me@example.com";
    // The service is still disabled and the delivery still off at this point, so the mail server's
    // recipient alone is what makes the delivery show.
    EXPECT_TRUE(editor->showDelivery());
    editor->setEmailDelivery("instant");
    EXPECT_EQ(editor->sendingTo(), "Sending to me@example.com.");
    EXPECT_EQ(MonitorEditorModel::scheduleCaption(MonitorScheduleKind::manual),
              "Agent runtime ~5\u201310 min");
    // Looping over the enum's cases holds each kind other than manual to having no caption.
    for (auto kind : allCases<MonitorScheduleKind>())
        if (kind != MonitorScheduleKind::manual)
            EXPECT_FALSE(MonitorEditorModel::scheduleCaption(kind));
}

TEST_F(Editor, ASavedMonitorSavesOnlyWhenChangedAndWritesItsOperatorsOnlyInAutoMode) {
    // The first monitor gets the bed's default query, which reads "designer" further down. The
    // second is stored with no query, and that difference decides whether an editor opens in
    // custom or auto mode.
    const Monitor withOperators = bed.addMonitor("Designers");
    const Monitor without = bed.addMonitor("Plain", std::nullopt);
    monitors->reload();
    DraftingBed::loaded(*monitors);

    const auto plain = open(without);
    EXPECT_FALSE(plain->advancedOpen());
    EXPECT_TRUE(plain->operatorsAuto());
    EXPECT_FALSE(plain->editingName());
    EXPECT_EQ(plain->primaryTitle(), "Save");

    const auto editor = open(withOperators);
    EXPECT_TRUE(editor->advancedOpen());
    EXPECT_FALSE(editor->operatorsAuto());
    EXPECT_FALSE(editor->canSave());
    EXPECT_EQ(editor->liveLabel(), "Active");
    // The draft is compared with the stored monitor, not tracked by a "touched" flag: one trailing
    // space enables Save, and removing it disables Save again.
    editor->setName("Designers ");
    EXPECT_TRUE(editor->canSave());
    editor->setName("Designers");
    EXPECT_FALSE(editor->canSave());
    editor->setLive(false);
    EXPECT_EQ(editor->liveLabel(), "Inactive");

    // A custom query stays when Find changes.
    editor->setFind("founders hiring designers");
    // A full second is well past the 0.45 s pause, so a write that had been scheduled would have
    // started by now.
    pass(1);
    EXPECT_EQ(editor->draft().operators, "designer");
    EXPECT_TRUE(bed.drafter->requests().empty());
    EXPECT_EQ(editor->statusCaption(), "Your custom query.");
    EXPECT_TRUE(editor->showReset());

    // Reset to auto writes the search for Find at once.
    editor->resetToAuto();
    EXPECT_TRUE(editor->operatorsAuto());
    EXPECT_TRUE(editor->compiling());
    EXPECT_EQ(editor->statusCaption(), "Writing the search\u2026");
    EXPECT_FALSE(editor->showReset());
    ASSERT_TRUE(waitUntil([&] { return !editor->compiling(); }));
    // The scripted answer has the form "(find) breadth -is:retweet", so the text itself shows
    // which Find and which breadth were asked for.
    EXPECT_EQ(editor->draft().operators, "(founders hiring designers) balanced -is:retweet");

    // A change of Match rewrites at once, a custom query included; the filters never do.
    editor->setOperators("my own");
    EXPECT_FALSE(editor->operatorsAuto());
    editor->setMinLikes("10");
    editor->setLanguage("de");
    editor->setTweetType("all");
    pass(1);
    EXPECT_EQ(editor->draft().operators, "my own");
    editor->setBreadthLabel("Tight");
    EXPECT_TRUE(editor->operatorsAuto());
    // Waits for the text and not for compiling() to end, since a variant already in the cache can
    // be used without any compiling phase.
    ASSERT_TRUE(waitUntil([&] {
        return editor->draft().operators == "(founders hiring designers) tight -is:retweet";
    }));
    // A label that is not known falls back to balanced; it does not keep the tight breadth set
    // just before.
    editor->setBreadthLabel("Nonsense");
    EXPECT_EQ(editor->draft().breadth, MonitorDraftBreadth::balanced);

    EXPECT_TRUE(editor->canSave());
    // The search is already written, so the save finishes within the call and the close can be
    // counted at once.
    editor->save();
    EXPECT_EQ(closes, 1);
    // Read back from the store, which shows that the typed "10" was turned into a number and that
    // the earlier setLive(false) was saved with the rest.
    const Monitor saved = *bed.store->monitor(withOperators.id);
    EXPECT_FALSE(saved.live);
    EXPECT_EQ(saved.filters.minLikes, 10);
    EXPECT_EQ(saved.filters.tweetType, TweetType::all);
}

TEST_F(Editor, FindEditsWriteTheSearchOncePerPauseOf450Milliseconds) {
    const auto editor = open(std::nullopt);
    editor->setFind("f");
    // The second edit comes at 0.449 s and restarts the pause. At 0.898 s only 0.449 s have passed
    // since that edit, so nothing is asked; the next 0.001 s completes the 0.450 s and sends a
    // single request, for the latest text.
    pass(0.449);
    editor->setFind("founders");
    pass(0.449);
    EXPECT_TRUE(bed.drafter->requests().empty());
    EXPECT_FALSE(editor->compiling()); // the pause shows no spinner
    pass(0.001);
    EXPECT_TRUE(editor->compiling());
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 1; }));
    EXPECT_EQ(bed.drafter->requests()[0].find, "founders");
    EXPECT_TRUE(editor->compiling());
    ASSERT_TRUE(waitUntil([&] { return !editor->compiling(); }));
    EXPECT_EQ(editor->draft().operators, "(founders) balanced -is:retweet");

    // Once the other breadths are prefetched, the same words in other case and spacing are
    // answered from the cache, with no request and no spinner.
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 3; }));
    // A request is counted before its answer arrives, so the count alone does not prove that the
    // broad variant can be served from the cache yet.
    ASSERT_TRUE(waitUntil([&] {
        return monitors->drafting()
            .cachedDraftVariant("founders", MonitorDraftBreadth::broad)
            .has_value();
    }));
    editor->setFind("  FOUNDERS\n");
    pass(0.45);
    EXPECT_FALSE(editor->compiling());
    editor->setBreadthLabel("Broad");
    EXPECT_FALSE(editor->compiling());
    // The query keeps the lower-case "founders" of the first request, although Find now holds it
    // in capitals with spaces around it: the cached text is used as it was written.
    EXPECT_EQ(editor->draft().operators, "(founders) broad -is:retweet");
    EXPECT_EQ(bed.drafter->requests().size(), 3u);

    // Emptying Find empties the search at once.
    editor->setFind(" ");
    // Checked before the clock moves, so clearing does not wait for the pause. The full second
    // that follows shows that no request is sent for a blank Find.
    EXPECT_EQ(editor->draft().operators, "");
    pass(1);
    EXPECT_EQ(bed.drafter->requests().size(), 3u);

    // An answer for a Find that has changed since is dropped.
    bed.drafter->hold("stale words");
    editor->setFind("stale words");
    pass(0.45);
    // This edit starts a pause of its own, and the clock is not moved again. "fresh words" is
    // therefore never asked for, and the search must stay empty.
    editor->setFind("fresh words");
    bed.drafter->release("stale words");
    // The stale words' variant in the cache is the sign that their answers have come through.
    // Without this wait the check of the draft could pass merely because nothing had arrived.
    ASSERT_TRUE(waitUntil([&] {
        return monitors->drafting()
            .cachedDraftVariant("stale words", MonitorDraftBreadth::broad)
            .has_value();
    }));
    EXPECT_EQ(editor->draft().operators, "");
}

TEST_F(Editor, SaveWaitsForTheSearchBeingWrittenThenCreatesAndRuns) {
    const auto editor = open(std::nullopt);
    editor->setName("Designers");
    // Held before Find is set, so the search cannot be finished by the time Save is pressed.
    bed.drafter->hold("founders hiring designers");
    editor->setFind("founders hiring designers");
    // Saved inside the pause: the pending write is cancelled and made now, and waited for.
    editor->save();
    EXPECT_TRUE(editor->saving());
    editor->save(); // a second press while saving does nothing
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 1; }));
    // Moves past the end of the original pause: the count stays at one, so the cancelled write
    // does not fire beside the one that the save made.
    pass(1);
    EXPECT_EQ(bed.drafter->requests().size(), 1u);
    // Nothing is created while the search is outstanding; the monitor appears only after the
    // release, with its query in place.
    EXPECT_TRUE(bed.store->monitors().empty());
    bed.drafter->release("founders hiring designers");
    ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
    ASSERT_EQ(bed.store->monitors().size(), 1u);
    EXPECT_EQ(bed.store->monitors().front().operators,
              "(founders hiring designers) balanced -is:retweet");
    EXPECT_TRUE(monitors->running().isRunning());
    // The run started by the create is allowed to finish before the next editor opens, so that the
    // second half begins with nothing running.
    ASSERT_TRUE(waitUntil([&] { return !monitors->running().isRunning(); }));

    // When the writing fails the monitor is created without operators.
    const auto second = open(std::nullopt);
    second->setName("Failing");
    // The scripted drafter fails for this Find. The save still goes through and stores no
    // operators at all, and the editor closes without showing the failure as a blocked save.
    second->setFind("fail to write");
    second->save();
    ASSERT_TRUE(waitUntil([&] { return closes == 2; }));
    ASSERT_EQ(bed.store->monitors().size(), 2u);
    EXPECT_FALSE(bed.store->monitors().back().operators);
    ASSERT_TRUE(waitUntil([&] { return !monitors->running().isRunning(); }));
}

TEST_F(Editor, AFailedCreateUpdateOrDeleteKeepsTheDrawerOpenWithItsMessage) {
    const Monitor stored = bed.addMonitor("Designers");
    const Monitor gone = bed.addMonitor("Gone");
    monitors->reload();
    DraftingBed::loaded(*monitors);
    // Comes after the monitors are added and loaded, since adding them needs a store that takes
    // writes.
    bed.refuseWrites();

    monitors->editor().setShowCreate(true);
    const auto created = open(std::nullopt);
    created->setName("New one");
    created->setFind("founders");
    // A query typed by hand means that the save has no drafter to wait for, so the refusal is
    // known when save() returns.
    created->setOperators("founders");
    created->save();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(created->error());
    EXPECT_TRUE(monitors->editor().showCreate());
    EXPECT_EQ(created->draft().name, "New one"); // the typed form is kept

    // The drawer's state is set by hand because these editors are opened without a host. It gives
    // the test something to check for staying open after the failure.
    monitors->editor().setEditingMonitor(stored);
    const auto updated = open(stored);
    updated->setName("Renamed");
    updated->save();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(updated->error());
    EXPECT_EQ(monitors->editor().editingMonitor()->id, stored.id);

    confirm = true;
    // The prompt is accepted, so the monitor survives because the store refuses the delete and not
    // because the user cancelled.
    updated->requestDelete();
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(updated->error());
    EXPECT_EQ(bed.store->monitors().size(), 2u);

    // A monitor removed behind the drawer's back cannot be saved.
    std::filesystem::remove_all(bed.root() / "Monitors" / ".monitor-store.lock");
    ASSERT_TRUE(bed.backend->monitors().monitorDelete(gone.id).deleted);
    // Opens on the copy taken before the delete, which is how a drawer looks when its monitor was
    // removed elsewhere.
    const auto orphan = open(gone);
    orphan->setName("Still here?");
    orphan->save();
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(orphan->error(), "This monitor no longer exists.");

    // Once the store takes writes again, a second try goes through and closes.
    updated->save();
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(updated->error());
    EXPECT_EQ(bed.store->monitor(stored.id)->name, "Renamed");
}

TEST_F(Editor, DeletingAsksWithTheNameAsTypedAndCancelKeepsEverything) {
    const Monitor stored = bed.addMonitor("Designers");
    monitors->reload();
    DraftingBed::loaded(*monitors);
    // Selected beforehand so that the end of the test can show that deleting also clears the
    // selection.
    monitors->setSelectedMonitorId(stored.id);
    const auto editor = open(stored);
    editor->setName("Hiring \"designers\"");
    confirm = false;
    editor->requestDelete();
    ASSERT_EQ(prompts.size(), 1u);
    // The new name has not been saved, so the prompt must take it from the draft. The straight
    // quotes typed in it are left alone inside the curly ones.
    EXPECT_EQ(prompts[0], (ConfirmPrompt{"Delete this monitor?",
                                         "\u201cHiring \"designers\"\u201d and its caught posts "
                                         "will be removed. This can't be undone.",
                                         "Delete", "Cancel", true}));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(bed.store->monitors().size(), 1u);
    confirm = true;
    editor->requestDelete();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(bed.store->monitors().empty());
    EXPECT_FALSE(monitors->selectedMonitorId());
}

TEST_F(Editor, TheDeliveryAddressIsSentOnSaveOnlyWhenMailGoesOutAndNoneIsCaptured) {
    struct Row {
        std::string delivery, typed;
        std::size_t captures;
    };
    // The mail service and the captured address are shared by all rows and the count is
    // cumulative, so the one row that captures has to come last: 0, 0, then 1.
    for (const auto& row : std::vector<Row>{{"off", "lead@example.com", 0},
                                            {"instant", "  ", 0},
                                            {"digest", " lead@example.com ", 1}}) {
        const auto editor = open(std::nullopt);
        editor->setName("Designers " + QString::fromStdString(row.delivery));
        editor->setFind("founders");
        editor->setOperators("founders");
        editor->setEmailDelivery(QString::fromStdString(row.delivery));
        editor->setCaptureEmailText(QString::fromStdString(row.typed));
        editor->save();
        // Lets background work finish and then delivers its results to this thread. Without both
        // steps a count of zero could just mean that the request had not been sent yet.
        ASSERT_TRUE(AsyncBridge::waitForIdle(30000));
        QCoreApplication::processEvents();
        std::size_t captures = 0;
        for (const auto& r : mail.service.requests())
            captures += r.path == mail.path("email/capture");
        EXPECT_EQ(captures, row.captures) << row.delivery;
    }
    // The address was typed with spaces around it, and the caption further down shows it trimmed.
    // The new editor reads it from the shared capture controller.
    ASSERT_TRUE(waitUntil([&] { return capture.capturedEmail().has_value(); }));
    const auto after = open(std::nullopt);
    EXPECT_EQ(after->sendingTo(), "Sending to lead@example.com.");
    ASSERT_TRUE(waitUntil([&] { return !monitors->running().isRunning(); }));
}

TEST_F(Editor, TheDrawerIsMadeAfreshForEachMonitorItOpensOn) {
    const Monitor a = bed.addMonitor("Alpha");
    const Monitor b = bed.addMonitor("Beta");
    monitors->reload();
    DraftingBed::loaded(*monitors);
    // The host gets a factory instead of an editor, and calls it for each monitor it opens on.
    // Nothing here tells the host directly what to show; it follows the state of
    // `monitors->editor()`.
    MonitorEditorHost host(monitors.get(), services(),
                           [this](MonitorsViewModel* m, std::optional<Monitor> mon) {
                               return new MonitorEditorModel(m, std::move(mon), services());
                           });
    EXPECT_FALSE(host.shown());

    monitors->editor().openEditor(QString::fromStdString(a.id));
    ASSERT_TRUE(host.editor());
    EXPECT_EQ(host.identity().toStdString(), a.id);
    EXPECT_TRUE(host.editingSaved());
    // A guarded pointer turns null when its object is destroyed, so it can show that the old
    // editor is really gone and not just replaced.
    QPointer<MonitorEditorModel> first = host.editor();
    first->setName("Edited Alpha");
    first->setMinLikes("99");

    monitors->editor().openEditor(QString::fromStdString(b.id));
    EXPECT_EQ(host.identity().toStdString(), b.id);
    EXPECT_EQ(host.editor()->draft(), MonitorEditorDraft::from(b));
    // Delivers the pending deferred deletions by hand, because no event loop is running in the
    // test to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    // Closing and opening again on the same monitor starts from what is stored.
    host.close();
    EXPECT_FALSE(host.shown());
    EXPECT_FALSE(monitors->editor().editingMonitor());
    monitors->editor().openEditor(QString::fromStdString(a.id));
    EXPECT_EQ(host.editor()->draft().name, "Alpha");
    EXPECT_EQ(host.editor()->draft().minLikes, "");

    // Both asked for: the saved monitor is edited; the new monitor has an identity of its own.
    monitors->editor().openEditor("");
    EXPECT_EQ(host.identity().toStdString(), a.id);
    monitors->editor().setEditingMonitor(std::nullopt);
    EXPECT_EQ(host.identity(), "new-monitor");
    EXPECT_FALSE(host.editingSaved());
    EXPECT_TRUE(host.editor()->isNew());

    // The drawer's own close is the model's.
    MonitorEditorModel own(monitors.get(), std::nullopt, services());
    own.cancel();
    EXPECT_FALSE(monitors->editor().showCreate());
    EXPECT_FALSE(host.shown());
}

// Create says why it is disabled, in the drawer and as the button's description.
TEST_F(Editor, ADisabledCreateSaysWhatItWaitsFor) {
    const auto editor = open(std::nullopt);
    struct Case {
        const char* name;
        const char* find;
        const char* reason;
    };
    for (const auto& c : std::vector<Case>{
             {"", "", "Type the monitor's name at the top and fill in Find to create it."},
             {" ", "founders", "Type the monitor's name at the top to create it."},
             {"Designers", "\n", "Fill in Find to create it."},
             {"Designers", "founders", ""}}) {
        editor->setName(c.name);
        editor->setFind(c.find);
        EXPECT_EQ(editor->saveBlockedReason().toStdString(), c.reason) << c.name << "|" << c.find;
        // Ties the two answers together: the reason is empty exactly when the monitor can be
        // saved.
        EXPECT_EQ(editor->canSave(), std::string(c.reason).empty());
    }
    // A saved monitor left as it was needs no words for its disabled Save.
    const auto saved = open(bed.addMonitor("Designers"));
    EXPECT_FALSE(saved->canSave());
    EXPECT_EQ(saved->saveBlockedReason(), "");
    saved->setFind(" ");
    EXPECT_EQ(saved->saveBlockedReason().toStdString(), "Fill in Find to save it.");
}

// The search written from Find shows its exclusions in Exclude words, where taking one out takes
// it out of the search, and a word added there is added to it.
TEST_F(Editor, TheWrittenSearchsExclusionsShowInExcludeWordsAndFollowIt) {
    const auto editor = open(std::nullopt);
    editor->setFind("founders");
    pass(0.45);
    // Both conditions are needed: compiling() is also false before a write begins, when the query
    // is still empty.
    ASSERT_TRUE(
        waitUntil([&] { return !editor->compiling() && !editor->draft().operators.empty(); }));
    // The scripted drafter's search carries its filters' words as written.
    EXPECT_EQ(editor->excludeWords(), "jobs, intern");
    // Only the difference between the old and new lists is applied. Dropping "intern" finds
    // nothing to remove in this query; adding "giveaway" appends one term, while "jobs", on both
    // lists, is not added.
    editor->setExcludeWords("jobs");
    editor->setExcludeWords("jobs, giveaway");
    EXPECT_EQ(editor->draft().operators, "(founders) balanced -is:retweet -giveaway");
    // The arguments are the query, the words before and the words now. "intern" is gone from the
    // second list, so -Intern is removed whatever its case, and -is:retweet is left alone.
    EXPECT_EQ(MonitorEditorDraft::withExclusions("(a) -jobs -Intern -is:retweet",
                                                 {"jobs", "intern"}, {"jobs"}),
              "(a) -jobs -is:retweet");
    // With no earlier words both count as new: "jobs" is already excluded and is not repeated, and
    // " hiring " is trimmed before it is appended.
    EXPECT_EQ(MonitorEditorDraft::withExclusions("(a) -jobs", {}, {"jobs", " hiring "}),
              "(a) -jobs -hiring");
    // Typed words stay when the search is written again.
    editor->setBreadthLabel("Broad");
    ASSERT_TRUE(waitUntil([&] { return !editor->compiling(); }));
    EXPECT_EQ(editor->excludeWords(), "jobs, giveaway");
}

// Escape and Cancel close at once when nothing was typed, and ask before they throw typing away.
TEST_F(Editor, ClosingAsksBeforeItDiscardsWhatWasTyped) {
    const auto untouched = open(std::nullopt);
    untouched->cancel();
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(prompts.empty());

    const auto editor = open(std::nullopt);
    editor->setName("Designers");
    confirm = false;
    editor->cancel();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], (ConfirmPrompt{"Discard your changes?",
                                         "What you typed in this monitor is not saved yet.",
                                         "Discard", "Keep editing", true}));
    // Still the one close of the untouched editor: declining the prompt keeps this one open with
    // its typed name.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(editor->name(), "Designers");
    confirm = true;
    editor->cancel();
    EXPECT_EQ(closes, 2);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
