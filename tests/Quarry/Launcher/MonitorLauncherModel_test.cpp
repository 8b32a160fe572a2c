/*
 * Drives the launcher model from a typed sentence to a stored, running monitor, and through the
 * ways that path can fail or be overtaken. Tests call the model as a view would, wait for the
 * background work, then read back the model's state, the requests the drafter recorded, the stored
 * monitors and the signals noted in events and made. Holding a sentence in the drafter leaves its
 * draft pending until it is released, which lets a test act between request and reply. Drafts from
 * the form path are cached by sentence and breadth in the monitors model, and the expected request
 * counts depend on that cache.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quarry/Launcher/MonitorLauncherModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "QuarryCore/Monitor/MonitorSuggestionCatalog.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/DraftingBed.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The launcher over a live monitors model whose drafts come from the scripted drafter; the
// rewrite prompt is answered by the test.
class Launcher : public ::testing::Test {
protected:
    // The monitors model has to exist first, because make passes its address to the launcher.
    void SetUp() override {
        monitors = bed.monitors();
        launcher = make(std::nullopt);
    }

    std::unique_ptr<MonitorLauncherModel> make(std::optional<LauncherFixture> fixture) {
        MonitorLauncherServices services;
        // The confirmer records the question and answers within the same call, so a setter that
        // asks has already applied the answer when it returns. The lambda reads rewrite at that
        // moment, which lets a test change the answer between two questions.
        services.confirmer = [this](const ConfirmPrompt& prompt, std::function<void(bool)> answer) {
            prompts.push_back(prompt);
            answer(rewrite);
        };
        services.randomExamples = [] {
            // A fixed pair in place of a random one, so that the examples can be compared exactly.
            return std::vector<std::string>{"people switching CRMs", "founders hiring designers"};
        };
        services.timeZone = [] { return std::string("Asia/Tokyo"); };
        auto model = std::make_unique<MonitorLauncherModel>(monitors.get(), fixture, services);
        // These connections end when the model is destroyed. Close and agents go into one list so
        // that a test can check their order as well as their presence.
        QObject::connect(model.get(), &MonitorLauncherModel::closeRequested,
                         [this] { events.push_back("close"); });
        QObject::connect(model.get(), &MonitorLauncherModel::agentsRequested,
                         [this] { events.push_back("agents"); });
        QObject::connect(model.get(), &MonitorLauncherModel::monitorMade,
                         [this](const QString& name, bool shown) {
                             made.push_back(name.toStdString() + (shown ? " shown" : " closed"));
                         });
        return model;
    }

    // Both conditions are needed: a rewrite for another breadth leaves the phase at Advanced, so
    // the phase alone would report a form that is still being replaced as settled.
    bool settled(LauncherPhase phase) {
        return waitUntil([&] { return launcher->phase() == phase && !launcher->regenerating(); });
    }
    // The launcher built and tuned `query` at the current breadth.
    void tuned(const std::string& query) {
        // The waiting happens in a void helper, so a failed ASSERT leaves the helper and not the
        // test that called it; the failure is still recorded.
        launcher->setQuery(query);
        launcher->buildAndTune();
        ASSERT_TRUE(settled(LauncherPhase::Advanced));
    }
    // Waits until the prefetch has drafted every breadth of `query`.
    bool prefetched(const std::string& query) {
        // A single missing breadth makes the condition false and the wait goes on, so this returns
        // true only once the cache holds a draft for each of them.
        return waitUntil([&] {
            for (auto b : allCases<MonitorDraftBreadth>())
                if (!monitors->drafting().cachedDraftVariant(query, b)) return false;
            return true;
        });
    }

    DraftingBed bed;
    // The launcher keeps a plain pointer to the monitors model, so it is declared after it and is
    // destroyed first.
    std::unique_ptr<MonitorsViewModel> monitors;
    std::unique_ptr<MonitorLauncherModel> launcher;
    std::vector<ConfirmPrompt> prompts;
    bool rewrite = true;
    std::vector<std::string> events;
    // The monitors made, as "name shown" or "name closed".
    std::vector<std::string> made;
};

TEST_F(Launcher, OpensEmptyOrInEachFixturesState) {
    EXPECT_EQ(launcher->examples(),
              (std::vector<std::string>{"people switching CRMs", "founders hiring designers"}));
    EXPECT_TRUE(launcher->focusOnOpen());
    EXPECT_TRUE(launcher->showIntroduction());
    EXPECT_EQ(launcher->breadthLabel(), "Balanced");
    EXPECT_EQ(launcher->form(), LauncherDraftForm{});
    EXPECT_EQ(launcher->form().language, "en");
    EXPECT_FALSE(launcher->generated());

    // Each row gives one fixture and the state it must open in; the remaining expectations are
    // worked out from the row, such as focus for an empty query and a generated form for the
    // Advanced phase.
    struct Row {
        LauncherFixture fixture;
        std::string query, label;
        LauncherPhase phase;
        LauncherDraftForm form;
    };
    for (const auto& row : std::vector<Row>{
             {LauncherFixture::empty, "", "Balanced", LauncherPhase::Idle, {}},
             {LauncherFixture::typed, "advertising on X", "Broad", LauncherPhase::Idle, {}},
             {LauncherFixture::advanced, "advertising on X", "Broad", LauncherPhase::Advanced,
              MonitorLauncherModel::advancedFixtureForm()}}) {
        const auto model = make(row.fixture);
        SCOPED_TRACE(std::string(rawValue(row.fixture)));
        EXPECT_EQ(model->query(), row.query);
        EXPECT_EQ(model->breadthLabel(), row.label);
        EXPECT_EQ(model->phase(), row.phase);
        EXPECT_EQ(model->form(), row.form);
        // make passes the same example service here as in SetUp, yet a launcher opened from a
        // fixture shows the catalogue's featured pair, which keeps its picture the same from run
        // to run.
        EXPECT_EQ(model->examples(), MonitorSuggestionCatalog::featuredPair());
        EXPECT_EQ(model->focusOnOpen(), row.query.empty());
        EXPECT_EQ(model->generated().has_value(), row.phase == LauncherPhase::Advanced);
    }
    EXPECT_EQ(MonitorLauncherModel::advancedFixtureForm().excludeWords, "jobs, hiring");
}

TEST_F(Launcher, BlankDescriptionsAndExamplesDraftNothing) {
    // The last sample ends in an em space, U+2003, so blank has to cover Unicode white space and
    // not just the ASCII kind.
    for (const std::string blank : {"", "   ", " \n\t\u2003"}) {
        launcher->setQuery(blank);
        EXPECT_TRUE(launcher->showIntroduction()) << blank;
        EXPECT_FALSE(launcher->canSubmit());
        // Both ways of starting a draft have to refuse by themselves; canSubmit being false does
        // not stop a caller from calling them.
        launcher->submit();
        launcher->buildAndTune();
        EXPECT_EQ(launcher->phase(), LauncherPhase::Idle);
    }
    int focus = 0;
    QObject::connect(launcher.get(), &MonitorLauncherModel::descriptionFocusRequested,
                     [&] { ++focus; });
    launcher->pickExample("founders hiring designers");
    EXPECT_EQ(launcher->query(), "founders hiring designers");
    EXPECT_EQ(focus, 1);
    EXPECT_FALSE(launcher->showIntroduction());
    EXPECT_TRUE(launcher->showActionRows());
    launcher->shuffleExamples();
    // Work already handed to the background has to finish before the count is read, or a request
    // on its way could be missed.
    ASSERT_TRUE(AsyncBridge::waitForIdle(5000));
    EXPECT_TRUE(bed.drafter->requests().empty());
}

TEST_F(Launcher, StartWatchingDraftsAsTypedCreatesRunsAndCloses) {
    launcher->setQuery("  Founders hiring designers\n");
    launcher->setBreadthLabel("Broad");
    EXPECT_EQ(launcher->breadthDescription(),
              "Casts a wide net \u2014 more posts, looser matches.");
    launcher->submit();
    // The phase changes within the call, before any draft has arrived, and that is what lets the
    // second submit below be turned away.
    EXPECT_EQ(launcher->phase(), LauncherPhase::Drafting);
    EXPECT_EQ(launcher->buildTitle(), "Building the search\u2026");
    EXPECT_EQ(launcher->startTitle(), "Start watching");
    EXPECT_FALSE(launcher->canSubmit());
    launcher->submit(); // a second Return while drafting starts nothing
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"close"});

    const auto requests = bed.drafter->requests();
    ASSERT_EQ(requests.size(), 1u);
    // The sentence goes to the drafter exactly as typed, with its leading spaces and line break,
    // and the same characters turn up in the operators of the created monitor below.
    EXPECT_EQ(requests[0].find, "  Founders hiring designers\n");
    EXPECT_EQ(requests[0].breadth, MonitorDraftBreadth::broad);
    // This path leaves the cache alone.
    EXPECT_FALSE(monitors->drafting().cachedDraftVariant("founders hiring designers",
                                                         MonitorDraftBreadth::broad));
    ASSERT_EQ(bed.store->monitors().size(), 1u);
    const Monitor created = bed.store->monitors().front();
    EXPECT_EQ(created.operators, "(  Founders hiring designers\n) broad -is:retweet");
    // The shell is told what was made, so that it shows it.
    EXPECT_EQ(made, std::vector<std::string>{created.name + " shown"});
    EXPECT_EQ(monitors->selectedMonitorId(), created.id);
    EXPECT_TRUE(monitors->running().isRunning());
    // Waits for the run that creation started, so that it is over before the test's objects are
    // torn down.
    ASSERT_TRUE(waitUntil([&] { return !monitors->running().isRunning(); }));
}

TEST_F(Launcher, FailuresLeaveTheLauncherOpenWithTheirMessage) {
    // A failed draft, on either path.
    launcher->setQuery("fail to draft");
    launcher->submit();
    ASSERT_TRUE(settled(LauncherPhase::Idle));
    EXPECT_EQ(launcher->error(), ScriptedDrafter::failureMessage);
    // The sentence is unchanged, so this is the same failure by the form path. The old message has
    // to go at once, otherwise the wait two lines down would be satisfied by it.
    launcher->buildAndTune();
    EXPECT_FALSE(launcher->error()); // cleared when a draft starts
    ASSERT_TRUE(waitUntil([&] { return launcher->error().has_value(); }));
    EXPECT_EQ(launcher->phase(), LauncherPhase::Idle);
    EXPECT_EQ(launcher->error(), ScriptedDrafter::failureMessage);

    // A create the store refuses: the launcher stays open in idle on the store's message.
    bed.refuseWrites();
    // From here the store refuses to save while drafting still works, so the failure comes from
    // the create step and not from the draft.
    launcher->setQuery("founders hiring designers");
    launcher->submit();
    ASSERT_TRUE(waitUntil([&] { return launcher->error().has_value(); }));
    EXPECT_EQ(launcher->phase(), LauncherPhase::Idle);
    // The message is the store's own, so only one telling word of it is looked for and its full
    // wording stays free to change.
    EXPECT_NE(launcher->error()->find("lock"), std::string::npos) << *launcher->error();
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(monitors->running().isRunning());

    // The same from the form: back in the form, the user's values kept.
    launcher->buildAndTune();
    ASSERT_TRUE(settled(LauncherPhase::Advanced));
    launcher->setFormName("My own name");
    launcher->createFromForm();
    // createFromForm moves the phase to Creating before it returns, so a wait for Advanced cannot
    // pass until the refused save has come back.
    ASSERT_TRUE(settled(LauncherPhase::Advanced));
    EXPECT_EQ(launcher->form().name, "My own name");
    EXPECT_NE(launcher->error()->find("lock"), std::string::npos);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(bed.store->monitors().empty());

    // Over a fixture source drafting always fails with its own message.
    auto fixture = bed.fixtureMonitors();
    // Built directly, without a LauncherFixture or services: it is the monitors model that is the
    // fixture here, and the launcher itself takes the ordinary path.
    MonitorLauncherModel offline(fixture.get());
    offline.setQuery("founders hiring designers");
    offline.submit();
    ASSERT_TRUE(waitUntil([&] { return offline.phase() == LauncherPhase::Idle; }));
    EXPECT_EQ(offline.error(), MonitorDraftingController::fixtureDraftMessage);
}

TEST_F(Launcher, BuildAndTuneFillsTheFormAndPrefetchesTheOtherBreadths) {
    tuned("founders hiring designers");
    const auto draft =
        ScriptedDrafter::draftFor("founders hiring designers", MonitorDraftBreadth::balanced);
    // The form holds text where the draft holds values: the numbers become "7" and "1200", and the
    // list of excluded words is joined into "jobs, intern".
    const LauncherDraftForm expected{draft.name,
                                     draft.find,
                                     draft.operators,
                                     "en",
                                     "7",
                                     "1200",
                                     "jobs, intern",
                                     TweetType::withReplies,
                                     MonitorDraftBreadth::balanced};
    EXPECT_EQ(launcher->form(), expected);
    EXPECT_EQ(launcher->generated(), expected);
    EXPECT_EQ(launcher->warnings(), std::vector<std::string>{"Drafted balanced."});
    EXPECT_TRUE(launcher->showForm());
    ASSERT_TRUE(prefetched("founders hiring designers"));
    // The order is part of the check: the chosen breadth is asked for first, so the user does not
    // wait for the other two, which follow as tight and then broad.
    EXPECT_EQ(
        bed.drafter->breadthsAsked(),
        (std::vector<MonitorDraftBreadth>{MonitorDraftBreadth::balanced, MonitorDraftBreadth::tight,
                                          MonitorDraftBreadth::broad}));

    // A prefetched breadth applies at once, with no request and no rewriting shown.
    bool everRegenerating = false;
    // Listening to the signal catches a brief switch to true during the call, which reading the
    // property afterwards would miss.
    QObject::connect(launcher.get(), &MonitorLauncherModel::regeneratingChanged,
                     [&] { everRegenerating = everRegenerating || launcher->regenerating(); });
    launcher->setBreadthLabel("Tight");
    EXPECT_EQ(launcher->form().breadth, MonitorDraftBreadth::tight);
    EXPECT_EQ(launcher->warnings(), std::vector<std::string>{"Drafted tight."});
    EXPECT_FALSE(everRegenerating);
    // Still the three requests from before: one for the form and two from the prefetch.
    EXPECT_EQ(bed.drafter->requests().size(), 3u);
    EXPECT_TRUE(prompts.empty()); // the form was unedited

    // An edited form asks first; Cancel puts the breadth back and asks nothing more.
    launcher->setFormExcludeWords("jobs");
    rewrite = false;
    // Taken after the edit, so the comparison below shows that Cancel keeps the user's "jobs" and
    // does not fall back to the drafted "jobs, intern".
    const auto edited = launcher->form();
    launcher->setBreadthLabel("Broad");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], (ConfirmPrompt{"Rewrite the search?",
                                         "Changing the match re-writes the X query and filters, "
                                         "replacing your edits.",
                                         "Rewrite", "Cancel", false}));
    EXPECT_EQ(launcher->breadthLabel(), "Tight");
    EXPECT_EQ(launcher->form(), edited);
    EXPECT_EQ(launcher->generated()->breadth, MonitorDraftBreadth::tight);
    // Rewrite replaces the edits with the new breadth's draft.
    rewrite = true;
    launcher->setBreadthLabel("Broad");
    // The question comes up a second time because Cancel left the edit in place: the form says
    // "jobs" while the generated one says "jobs, intern". The cached draft is applied within the
    // call, so no wait is needed before reading the form.
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_EQ(launcher->form().breadth, MonitorDraftBreadth::broad);
    EXPECT_EQ(launcher->form().excludeWords, "jobs, intern");

    // Back keeps the description, the breadth and the form; the next build drafts afresh.
    launcher->goBack();
    EXPECT_EQ(launcher->phase(), LauncherPhase::Idle);
    EXPECT_FALSE(launcher->error());
    EXPECT_EQ(launcher->query(), "founders hiring designers");
    EXPECT_EQ(launcher->breadthLabel(), "Broad");
    EXPECT_TRUE(launcher->showActionRows());
}

TEST_F(Launcher, AnUncachedBreadthShowsRewritingUntilItsDraftArrives) {
    // A sentence has to be held before its draft is asked for, otherwise the reply could arrive
    // before the test has looked at the state in between.
    bed.drafter->hold("people frustrated with Notion");
    launcher->setQuery("people frustrated with Notion");
    // While idle a breadth change only changes what the next draft asks for.
    launcher->setBreadthLabel("Tight");
    EXPECT_EQ(launcher->breadthDescription(),
              "Only strong matches \u2014 fewer posts, higher signal.");
    launcher->buildAndTune();
    // The request is made in the background, so its arrival at the drafter is waited for before
    // its breadth is read.
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 1; }));
    EXPECT_EQ(bed.drafter->requests()[0].breadth, MonitorDraftBreadth::tight);
    bed.drafter->release("people frustrated with Notion");
    ASSERT_TRUE(settled(LauncherPhase::Advanced));
    // The next step relies on Broad being cached already, so the prefetch has to be complete.
    ASSERT_TRUE(prefetched("people frustrated with Notion"));

    // Held so that a request for this spelling, if one were made, would get no reply and would
    // show as a rewrite still going on at the check below.
    bed.drafter->hold("people frustrated with Notion ");
    launcher->setQuery("people frustrated with Notion "); // another cache entry? no: same key
    launcher->setBreadthLabel("Broad");
    EXPECT_FALSE(launcher->regenerating());               // normalised key: cached
    launcher->setQuery("people frustrated  with Notion"); // inner spacing: a different entry
    bed.drafter->hold("people frustrated  with Notion");
    launcher->setBreadthLabel("Balanced");
    EXPECT_TRUE(launcher->regenerating());
    EXPECT_TRUE(launcher->createDisabled());
    // An edit made during a rewrite does not keep the draft from landing: the form's search text
    // ends up as the new sentence.
    launcher->setFormOperators("typed while rewriting");
    bed.drafter->release("people frustrated  with Notion");
    ASSERT_TRUE(waitUntil([&] { return !launcher->regenerating(); }));
    EXPECT_EQ(launcher->form().find, "people frustrated  with Notion");
    EXPECT_FALSE(launcher->createDisabled());
}

TEST_F(Launcher, AStaleDraftIsCachedUnderItsOwnSentenceAndBreadthAndNotApplied) {
    // A slow draft of sentence A arrives after the user typed B.
    bed.drafter->hold("sentence A");
    launcher->setQuery("sentence A");
    launcher->buildAndTune();
    // The draft of A has to be under way before the sentence changes; otherwise there would be no
    // late reply to test.
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 1; }));
    launcher->setQuery("sentence B");
    bed.drafter->release("sentence A");
    ASSERT_TRUE(waitUntil([&] {
        return monitors->drafting()
            .cachedDraftVariant("sentence A", MonitorDraftBreadth::balanced)
            .has_value();
    }));
    // The late draft still ends the Drafting phase. The launcher goes back to idle with an empty
    // form and no error, and does not start drafting B by itself.
    ASSERT_TRUE(settled(LauncherPhase::Idle));
    EXPECT_EQ(launcher->form(), LauncherDraftForm{});
    EXPECT_FALSE(launcher->generated());
    EXPECT_FALSE(
        monitors->drafting().cachedDraftVariant("sentence B", MonitorDraftBreadth::balanced));
    EXPECT_FALSE(launcher->error());

    // A slow Tight rewrite arriving after the user moved on to Broad is kept for Tight only.
    tuned("sentence B");
    ASSERT_TRUE(prefetched("sentence B"));
    launcher->setQuery("sentence C");
    bed.drafter->hold("sentence C");
    launcher->setBreadthLabel("Tight");
    EXPECT_TRUE(launcher->regenerating());
    // The count adds up as one request for A, three for B (its own draft and two prefetched) and
    // one for the Tight rewrite of C. Waiting for the fifth makes sure that the Tight request is
    // out before Broad is chosen.
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 5; }));
    launcher->setBreadthLabel("Broad");
    EXPECT_EQ(launcher->phase(), LauncherPhase::Advanced);
    // The sixth request is the Broad rewrite of C, which goes out while Tight is still held. The
    // lambda that lists the requests is called on the spot, and only when the check fails.
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 6; })) << [&] {
        std::string all;
        for (const auto& r : bed.drafter->requests())
            all += r.find + ":" + std::string(rawValue(r.breadth)) + " ";
        return all;
    }();
    // Whichever lands first, only the Broad rewrite is shown, and Tight is cached.
    bed.drafter->release("sentence C");
    ASSERT_TRUE(waitUntil([&] { return !launcher->regenerating(); }));
    EXPECT_TRUE(monitors->drafting().cachedDraftVariant("sentence C", MonitorDraftBreadth::tight));
    EXPECT_EQ(launcher->form().breadth, MonitorDraftBreadth::broad);
    EXPECT_EQ(launcher->form().find, "sentence C");
    EXPECT_EQ(launcher->phase(), LauncherPhase::Advanced);
}

TEST_F(Launcher, ReturnInTheFormStartsWatchingFromTheDescription) {
    tuned("founders hiring designers");
    launcher->setFormName("Edited in the form");
    // submit works from the description even while the form is open. The scripted name is made
    // from the sentence and the breadth, so the stored name shows that the edited one was not
    // used.
    launcher->submit();
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    ASSERT_EQ(bed.store->monitors().size(), 1u);
    EXPECT_EQ(bed.store->monitors().front().name, "Watch founders hiring designers balanced");
}

TEST_F(Launcher, TheFormsCreateRequestParsesItsTextsAndRunsOnlyWhenAsked) {
    // The texts carry spaces at their ends and two of them are nothing but spaces: the request is
    // expected to trim the first kind and to treat the second as not given.
    LauncherDraftForm form;
    form.name = "  Designers ";
    form.find = " founders hiring designers ";
    form.operators = "   ";
    form.language = "  ";
    form.tweetType = TweetType::all;
    form.breadth = MonitorDraftBreadth::tight;
    struct Row {
        std::string minReplies, minViews, exclude;
        std::optional<std::int64_t> replies, views;
        std::vector<std::string> words;
    };
    // Plain whole numbers count, with a sign or with spaces around them: "+3" gives 3, " 250 "
    // gives 250 and "-2" gives -2. "1,000", "many" and "1.5" give no value, nor does the
    // twenty-digit number, which is too large for 64 bits. The exclusions are split at commas and
    // blank pieces dropped, so "jobs, ,hiring," gives two words and ",," gives none.
    for (const auto& row :
         std::vector<Row>{{"", "1,000", "jobs, ,hiring,", {}, {}, {"jobs", "hiring"}},
                          {"+3", " 250 ", " one ", 3, 250, {"one"}},
                          {"-2", "many", ",,", -2, {}, {}},
                          {"1.5", "99999999999999999999", "", {}, {}, {}}}) {
        form.minReplies = row.minReplies;
        form.minViews = row.minViews;
        form.excludeWords = row.exclude;
        const auto r = form.createRequest("Asia/Tokyo");
        SCOPED_TRACE(row.minReplies + "|" + row.minViews);
        EXPECT_EQ(r.filters, (MonitorFilters{std::nullopt, TweetType::all, std::nullopt,
                                             std::nullopt, row.replies, row.views, row.words}));
        EXPECT_EQ(r.name, "Designers");
        EXPECT_EQ(r.find, "founders hiring designers");
        EXPECT_FALSE(r.operators);
        EXPECT_EQ(r.schedule,
                  (MonitorSchedule{MonitorScheduleKind::manual, "Asia/Tokyo", std::nullopt,
                                   std::nullopt, true, std::nullopt, std::nullopt}));
        EXPECT_TRUE(r.notify);
        EXPECT_FALSE(r.emailDelivery);
        EXPECT_EQ(r.breadth, MonitorDraftBreadth::tight);
        // The request names no existing monitor, template or mutation, so what comes of it is a
        // new monitor.
        EXPECT_FALSE(r.id || r.templateId || r.clientMutationId);
    }

    // Created and run from the form, then closed.
    tuned("founders hiring designers");
    // "1,000" is not read as a number, as in the table above, so the stored monitor ends up
    // without a minimum of views, while the drafted 7 replies are kept.
    launcher->setFormMinViews("1,000");
    launcher->createFromForm();
    // The save runs on a worker: the launcher shows it creating meanwhile.
    EXPECT_EQ(launcher->phase(), LauncherPhase::Creating);
    ASSERT_TRUE(waitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"close"});
    ASSERT_EQ(bed.store->monitors().size(), 1u);
    const Monitor created = bed.store->monitors().front();
    EXPECT_EQ(created.schedule.kind, MonitorScheduleKind::manual);
    // The zone comes from the time zone service that make supplies, not from the machine the test
    // runs on.
    EXPECT_EQ(created.schedule.timezoneIdentifier, "Asia/Tokyo");
    EXPECT_FALSE(created.filters.minViews);
    EXPECT_EQ(created.filters.minReplies, 7);
    EXPECT_TRUE(monitors->running().isRunning());
    ASSERT_TRUE(waitUntil([&] { return !monitors->running().isRunning(); }));
}

TEST_F(Launcher, WithoutAConfirmerTheRewriteQuestionWaitsForTheViewsAnswer) {
    // Without services there is no confirmer to answer on the spot, so the question has to stay
    // open in the launcher's own prompt object.
    MonitorLauncherModel own(monitors.get());
    own.setQuery("founders hiring designers");
    own.buildAndTune();
    ASSERT_TRUE(waitUntil([&] { return own.phase() == LauncherPhase::Advanced; }));
    auto* prompt = qobject_cast<PendingPrompt*>(own.prompt());
    ASSERT_TRUE(prompt);
    EXPECT_FALSE(prompt->shown());
    own.setFormName("Edited");
    // The name was edited, so this asks first. The setter returns with the question open and the
    // rewrite not yet begun.
    own.setBreadthLabel("Tight");
    ASSERT_TRUE(prompt->shown());
    EXPECT_EQ(prompt->title(), "Rewrite the search?");
    EXPECT_EQ(prompt->confirmTitle(), "Rewrite");
    EXPECT_EQ(prompt->cancelTitle(), "Cancel");
    EXPECT_EQ(own.breadthLabel(), "Tight"); // shown as chosen until answered
    prompt->answer(false);
    EXPECT_FALSE(prompt->shown());
    // The breadth returns to the one the present form was drafted with, and the edit survives.
    EXPECT_EQ(own.breadthLabel(), "Balanced");
    EXPECT_EQ(own.form().name, "Edited");
    prompt->answer(true); // no prompt is open: nothing happens
    EXPECT_EQ(own.form().name, "Edited");
    own.setBreadthLabel("Broad");
    prompt->answer(true);
    // Nothing waited for the prefetch here, so the Broad draft may be cached or may still have to
    // arrive; the wait covers both cases.
    ASSERT_TRUE(waitUntil([&] { return own.form().breadth == MonitorDraftBreadth::broad; }));
}

TEST(LauncherShortcut, KeyCapsReadAsSymbols) {
    // The function is static and needs no launcher, hence a plain TEST. A key it has no symbol
    // for, such as "tab", comes back unchanged, and empty text stays empty.
    for (const auto& [raw, label] : std::vector<std::pair<std::string, std::string>>{
             {"return", "\u21b5"}, {"ctrl+return", "Ctrl \u21b5"}, {"", ""}, {"tab", "tab"}})
        EXPECT_EQ(MonitorLauncherModel::shortcutLabel(raw), label) << raw;
}

TEST_F(Launcher, HandingOffClosesThenShowsTheAgents) {
    launcher->handOffToAgents();
    // Comparing the whole list checks the order too: the launcher has to ask to be closed before
    // the agents are asked for.
    EXPECT_EQ(events, (std::vector<std::string>{"close", "agents"}));
}

TEST_F(Launcher, ADraftThatLandsAfterTheLauncherWasRemovedStillCreatesItsMonitor) {
    bed.drafter->hold("founders hiring designers");
    // release gives up the unique_ptr's ownership, so no owner in the test deletes the model and
    // its lifetime is left to dispose. The QPointer below turns null by itself when the object is
    // destroyed, so it can be asked about the model without touching freed memory.
    auto* removed = make(std::nullopt).release();
    QPointer<MonitorLauncherModel> watch(removed);
    removed->setQuery("founders hiring designers");
    removed->submit();
    // The draft has to be under way before dispose is called, as it is the pending draft that
    // keeps the model alive.
    ASSERT_TRUE(waitUntil([&] { return bed.drafter->requests().size() == 1; }));
    removed->dispose();
    QCoreApplication::processEvents();
    ASSERT_TRUE(watch); // kept alive for its draft
    bed.drafter->release("founders hiring designers");
    // Destruction comes after the monitor has been created, so once the pointer is null the store
    // can be read without another wait.
    ASSERT_TRUE(waitUntil([&] { return watch.isNull(); }));
    EXPECT_EQ(bed.store->monitors().size(), 1u);
    // After dispose the close request is no longer sent, but monitorMade still is, with shown
    // false, which the handler records as "closed".
    EXPECT_TRUE(events.empty()); // nothing asked of the shell any more
    // But the shell hears of the monitor, to say it was made.
    EXPECT_EQ(made, std::vector<std::string>{bed.store->monitors().front().name + " closed"});
    ASSERT_TRUE(waitUntil([&] { return !monitors->running().isRunning(); }));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
