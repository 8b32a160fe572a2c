/*
 * Tests the set-up gate's model, from the plain choice of a screen by readiness and lane to live
 * doctor checks over a fixture backend. Tests that need no backend build the model on a simulated
 * source and start from a chosen readiness. The live ones share a fixture that swaps the poll
 * timer for one the test fires by hand and counts the checks as they begin. Checks and installs
 * end on the Qt event loop, so a test starts an action, waits for a condition and only then reads
 * what the model shows.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/DesktopUrlOpener.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Setup/SetupGateModel.h"
#include "QuarryEngine/Platform/LoginShell.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/support/FakeGrokService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Lane = SetupGateModel::Lane;
using Phase = SetupGateModel::GuidedPhase;
using Screen = SetupGateModel::Screen;
using R = SetupReadiness;

// Poll timers fired by hand: each sleep waits until the test fires it.
struct ManualTimers {
    // The timer keeps nothing itself: the wake and the delay live in the ManualTimers behind the
    // pointer, so the test can still reach them after the model has taken ownership of the timer.
    struct Timer : PollTimer {
        explicit Timer(ManualTimers* owner) : owner(owner) {}
        // There is one slot, so scheduling again before the wake has fired replaces the earlier
        // wake.
        void schedule(std::chrono::milliseconds after, std::function<void()> wake) override {
            owner->lastDelay = after;
            owner->pending = std::move(wake);
        }
        // Posts the wake to the event loop instead of calling it here, so the code that cut the
        // sleep short finishes first. The slot is emptied at once, so the same wake cannot also be
        // fired by hand; with no sleep pending nothing happens.
        void cutShort() override {
            if (!owner->pending) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [wake = std::exchange(owner->pending, nullptr)] { wake(); }, Qt::QueuedConnection);
        }
        ManualTimers* owner;
    };
    // The factory captures this object, and its timers share the one slot, so it must outlive the
    // model that uses them.
    PollTimerFactory factory() {
        return [this] { return std::make_unique<Timer>(this); };
    }
    // Empties the slot before calling the wake, so a new sleep scheduled during the call is kept.
    // An empty std::function throws when called, so tests assert that a wake is pending first.
    void fire() { std::exchange(pending, nullptr)(); }
    std::function<void()> pending;
    // Keeps the delay last asked for, even after that sleep has fired or been cut short.
    std::chrono::milliseconds lastDelay{0};
};

class SetupGateTest : public ::testing::Test {
protected:
    // Runs after the test's local model is gone but while the fixture is still alive, so backend
    // work left over ends, and its queued events are delivered, before the objects it may use are
    // destroyed.
    void TearDown() override {
        EXPECT_TRUE(AsyncBridge::waitForIdle(30000));
        QCoreApplication::processEvents();
    }

    // A model over the backend whose checks are counted.
    std::unique_ptr<SetupGateModel> live(QuarryBackend backend) {
        SetupGateModel::Parts parts;
        // Without the manual timers a live model would sleep in real time between polls.
        parts.pollTimers = timers.factory();
        auto model = std::make_unique<SetupGateModel>(
            SetupGateModel::Source::live(std::move(backend)), std::move(parts));
        // The signal comes when a check begins and when it ends, so only the rise to checking is
        // counted. The connection has no context object and ends with the model that sends the
        // signal, which is why the raw pointer may be captured.
        QObject::connect(model.get(), &SetupGateModel::checkingChanged, [this, m = model.get()] {
            if (m->checking()) ++checks;
        });
        return model;
    }
    // Returns at once when no check is running, so it proves only that none is under way; tests
    // also compare the count to know that one took place.
    bool settle(SetupGateModel& m) {
        return testing::waitUntil([&] { return !m.checking(); });
    }

    // Tests that change its configuration do so before calling backend(), so that the backend is
    // built from the changed values.
    testing::BackendFixture fixture;
    ManualTimers timers;
    int checks = 0;
};

TEST(SetupGateScreens, ReadinessChoosesTheScreenAndTheLaneCountsOnlyWhileMissing) {
    // Lanes and the screens for a missing grok are paired by position, so both lists must keep the
    // same order.
    const std::vector<Lane> lanes = {Lane::Chooser, Lane::Guided, Lane::DoItMyself, Lane::AiAgent};
    const std::vector<Screen> missing = {Screen::Chooser, Screen::Guided, Screen::DoItMyself,
                                         Screen::AiAgent};
    // These readiness values fix the screen by themselves; installing shows the guided screen even
    // when the lane is another one.
    const std::vector<std::pair<R, Screen>> others = {{R::installing, Screen::Guided},
                                                      {R::authUnknown, Screen::AuthUnknown},
                                                      {R::authRequired, Screen::AuthRequired},
                                                      {R::probeFailed, Screen::ProbeFailed},
                                                      {R::ready, Screen::Ready}};
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        EXPECT_EQ(SetupGateModel::screenFor(R::missing, lanes[i]), missing[i]);
        // Five values against four lanes give twenty pairs, and the lane index in the message
        // tells which one failed.
        for (const auto& [readiness, screen] : others)
            EXPECT_EQ(SetupGateModel::screenFor(readiness, lanes[i]), screen) << i;
    }
    // The model announces a new screen only when the choice changes.
    SetupGateModel model(SetupGateModel::Source::simulation(R::authRequired), {});
    // Connected after construction, so only changes made by the test are counted.
    int announced = 0;
    QObject::connect(&model, &SetupGateModel::screenChanged, [&] { ++announced; });
    // Changes the lane from the default while sign-in is required. The screen for that readiness
    // ignores the lane, so no announcement may follow.
    model.setLane(Lane::DoItMyself);
    EXPECT_EQ(model.screen(), Screen::AuthRequired);
    EXPECT_EQ(announced, 0);
}

TEST(SetupGateFixedTexts, ThePromptTheDocsAndTheSignInRows) {
    SetupGateModel model(SetupGateModel::Source::simulation(R::missing), {});
    const auto prompt = model.agentPrompt();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Splits on newlines and keeps empty lines: "a\n\nb" gives "a", "" and "b". The last piece has
    // no newline after it, so substr takes the rest and the loop ends; a newline at the very end
    // would add one more empty line.
    for (auto end = prompt.find('\n');; end = prompt.find('\n', start)) {
        lines.push_back(prompt.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // Stops the test here when the count is wrong, because the indexes below reach up to 15.
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[8], "   curl -fsSL https://x.ai/cli/install.sh | bash");
    EXPECT_EQ(lines[15], "   grok -p \"Reply with the single token QUARRY_READY\" -m grok-build "
                         "--output-format plain");
    EXPECT_EQ(model.signInCommand(), "grok");
    EXPECT_EQ(model.altSignInRow(), "grok login");
    EXPECT_EQ(model.docsURL(), "https://docs.x.ai/docs/grok-cli");

    // A manifest without its setup section still yields the guide's address, but it loses the
    // other sign-in command, and that row becomes empty.
    SetupGateModel::Parts bare;
    bare.manifest.setup.reset();
    SetupGateModel noSetup(SetupGateModel::Source::simulation(R::missing), std::move(bare));
    EXPECT_EQ(noSetup.docsURL(), "https://docs.x.ai/docs/grok-cli");
    EXPECT_FALSE(noSetup.altSignInCommand().has_value());
    EXPECT_EQ(noSetup.altSignInRow(), "");
    // Text that is not an address falls back to the same guide instead of giving an empty link.
    EXPECT_EQ(SetupGateModel::docsDestination("not an address"), "https://docs.x.ai/docs/grok-cli");

    // The test keeps its own share of the pasteboard, so it can read what was copied after the
    // parts have been moved into the model.
    auto pasteboard = std::make_shared<FakePasteboard>();
    SetupGateModel::Parts withPasteboard;
    withPasteboard.pasteboard = pasteboard;
    SetupGateModel copying(SetupGateModel::Source::simulation(R::missing),
                           std::move(withPasteboard));
    copying.copy(copying.agentPromptText());
    EXPECT_EQ(pasteboard->last, prompt);
}

// The guide and the terminal that do not open say so on the gate, with what to install, and an
// open that works clears it.
TEST(SetupGateOpeners, AGuideOrTerminalThatDoesNotOpenSaysWhatToInstall) {
    // PATH names only a folder that is not created, so the search for a link opener fails in the
    // same way on a computer that has one installed.
    testing::TemporaryHome home;
    bool terminalOpens = false;
    SetupGateModel::Parts parts;
    parts.urlOpener =
        DesktopUrlOpener::make(home.environment().with("PATH", (home.base() / "no-bin").string()));
    // Captured by reference, so flipping the flag later changes the answer of the model that
    // already exists.
    parts.openTerminal = [&] { return terminalOpens; };
    SetupGateModel model(SetupGateModel::Source::simulation(R::missing), std::move(parts));
    EXPECT_EQ(model.openProblem(), "");

    model.openDocs();
    EXPECT_EQ(model.openProblem().toStdString(),
              "The set-up guide was not opened. No program to open links was found: install "
              "xdg-utils (sudo apt install xdg-utils)");
    model.openTerminal();
    // The terminal's problem replaces the guide's, so the gate shows only the latest failure.
    EXPECT_EQ(model.openProblem().toStdString(), SetupGateModel::noTerminalProblem);
    terminalOpens = true;
    model.openTerminal();
    EXPECT_EQ(model.openProblem(), "");
}

TEST(SetupGateRoute, EachSetupCodeReopensTheGateAtItsReadinessAndOthersChangeNothing) {
    // Several codes may lead to one readiness. The last two lead nowhere: one is not a set-up
    // code, and the other shows that the match is case sensitive. An empty optional stands for no
    // route.
    const std::vector<std::pair<std::string, std::optional<R>>> cases = {
        {"GROK_NOT_INSTALLED", R::missing},      {"GROK_SHIM_NEEDS_CONFIRM", R::missing},
        {"GROK_AUTH_REQUIRED", R::authRequired}, {"GROK_PROBE_FAILED", R::probeFailed},
        {"GROK_RUN_FAILED", R::probeFailed},     {"MONITOR_NOT_FOUND", std::nullopt},
        {"grok_run_failed", std::nullopt}};
    for (const auto& [code, readiness] : cases) {
        // A fresh model for each case starts ready, continued and on the agent lane, so both a
        // reset and the lack of one can be seen.
        SetupGateModel model(SetupGateModel::Source::simulation(R::ready), {});
        model.setLane(Lane::AiAgent);
        model.setContinued(true);
        const auto error = ErrorEnvelope::fromCatalog(code, "It broke.");
        EXPECT_EQ(model.route(error), readiness.has_value()) << code;
        // A routed error moves the readiness and takes the gate back to the chooser, not
        // continued; an unrouted one must leave the three starting values as they were.
        EXPECT_EQ(model.readiness(), readiness.value_or(R::ready)) << code;
        EXPECT_EQ(model.lane(), readiness ? Lane::Chooser : Lane::AiAgent) << code;
        EXPECT_EQ(model.continued(), !readiness) << code;
        EXPECT_EQ(model.routedError().has_value(), readiness.has_value()) << code;
    }
}

TEST_F(SetupGateTest, RoutingALiveGateChecksAndPollsEvenAtTheSameReadiness) {
    auto model = live(fixture.backend());
    EXPECT_TRUE(model->route(ErrorEnvelope::fromCatalog("GROK_NOT_INSTALLED", "No grok.")));
    EXPECT_EQ(model->readiness(), R::missing);
    // The check has begun by the time route returns, so the count is read without waiting.
    EXPECT_EQ(checks, 1);
    EXPECT_TRUE(model->isPolling());
    ASSERT_TRUE(settle(*model));
    // The check found grok missing and not ready, so the routed error is still there to show.
    EXPECT_EQ(model->routedErrorVariant().toMap().value("message"), "No grok.");
}

TEST_F(SetupGateTest, PollingWaitsFourSecondsAfterEachCheckAndChecksOnceMoreAfterStop) {
    auto model = live(fixture.backend());
    model->start();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(model->readiness(), R::missing);
    // The sleep must exist before it is fired, since firing an empty slot would throw.
    ASSERT_TRUE(timers.pending);
    EXPECT_EQ(timers.lastDelay, std::chrono::milliseconds(4000));

    // The next sleep starts only when the polled check has ended.
    timers.fire();
    // The wake runs inside fire(), so the second check is already counted here while the slot is
    // still empty.
    EXPECT_EQ(checks, 2);
    EXPECT_FALSE(timers.pending);
    ASSERT_TRUE(settle(*model));
    ASSERT_TRUE(timers.pending);

    // Stopping cuts the sleep short; that pass still checks, and the loop then ends.
    model->stopPolling();
    EXPECT_FALSE(model->isPolling());
    // Waits for both conditions: the cut sleep wakes through the event loop, and until then
    // nothing is being checked, so waiting only for the check to end would succeed too early.
    ASSERT_TRUE(testing::waitUntil([&] { return checks == 3 && !model->checking(); }));
    // Gives the loop one more turn in which it could schedule a sleep, so the empty slot below
    // means that it has ended.
    QCoreApplication::processEvents();
    EXPECT_FALSE(timers.pending);

    // Activation checks again while not ready; polling stays off.
    model->recheckOnActivate();
    // Activation starts its check within the call, making four: start, the fired sleep, the cut
    // sleep and this one.
    EXPECT_EQ(checks, 4);
    ASSERT_TRUE(settle(*model));
    EXPECT_FALSE(model->isPolling());
}

TEST_F(SetupGateTest, AReadyCheckEndsPollingClearsTheErrorsAndKeepsTheLane) {
    // Stands in for a grok that works and is signed in, so that the doctor reports ready.
    testing::FakeGrokService grok;
    fixture.configuration.grok = grok.service;
    auto model = live(fixture.backend());
    model->route(ErrorEnvelope::fromCatalog("GROK_AUTH_REQUIRED", "Sign in."));
    // Set after routing, because routing takes the lane back to the chooser, and before the check
    // ends, so the ready result is what could disturb it.
    model->setLane(Lane::DoItMyself);
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(model->readiness(), R::ready);
    EXPECT_FALSE(model->routedError().has_value());
    EXPECT_EQ(model->lane(), Lane::DoItMyself);
    EXPECT_FALSE(model->isPolling());
    // The sleep that was pending wakes to a ready gate and checks nothing.
    ASSERT_TRUE(timers.pending);
    // Polling has ended, but the timer was left armed. Its wake must look at the readiness first,
    // or the count would go up to two.
    timers.fire();
    EXPECT_EQ(checks, 1);
    model->recheckOnActivate();
    EXPECT_EQ(checks, 1);
}

// One simulated install: the readiness it starts from, how the guided phase and readiness end, and
// the text of the last log line. A message is set just for the runs that fail, and the test uses
// its presence to tell the two outcomes apart.
struct InstallCase {
    R carried;
    Phase phase;
    R readinessAfter;
    std::optional<std::string> message;
    std::string lastLine;
};

TEST(SetupGuidedInstall, TheSimulatedExecutorPlaysEachReadinessToItsEnd) {
    const std::vector<InstallCase> cases = {
        {R::missing, Phase::Failed, R::missing, "Simulated install failed; grok was not installed.",
         "Installed grok to ~/.local/bin (simulated)"},
        {R::probeFailed, Phase::Failed, R::probeFailed,
         "Simulated install completed but grok --version failed.",
         "Installed grok to ~/.local/bin (simulated)"},
        {R::installing, Phase::SignInOpening, R::authUnknown, std::nullopt,
         "Install finished (simulated)."},
        {R::authRequired, Phase::SignInOpening, R::authRequired, std::nullopt,
         "Install finished (simulated)."},
        {R::ready, Phase::SignInOpening, R::ready, std::nullopt, "Install finished (simulated)."}};
    for (const auto& c : cases) {
        SetupGateModel model(SetupGateModel::Source::simulation(c.carried), {});
        // Used only to name the case in a failure message.
        const auto token = std::string(SetupReadinessRules::simulatorToken(c.carried));
        model.chooseGuided();
        // Choosing the guided lane asks for consent and writes no progress; the install starts
        // with the approval below.
        EXPECT_TRUE(model.showConsentSheet());
        EXPECT_TRUE(model.progressLines().empty()) << token;
        model.approveInstall();
        EXPECT_FALSE(model.showConsentSheet());
        EXPECT_EQ(model.guidedPhase(), Phase::Installing);
        // On success the phase may change before the readiness has settled, so the wait also asks
        // for the final readiness. Failed runs wait only for the phase, and their readiness is
        // compared afterwards.
        ASSERT_TRUE(testing::waitUntil([&] {
            return model.guidedPhase() != Phase::Installing && model.readiness() != R::installing &&
                   (c.message || model.readiness() == c.readinessAfter);
        })) << token;
        EXPECT_EQ(model.guidedPhase(), c.phase) << token;
        EXPECT_EQ(model.readiness(), c.readinessAfter) << token;
        const auto lines = model.progressLinesVariant();
        // Must hold before the first two lines are indexed.
        ASSERT_GE(lines.size(), 4) << token;
        EXPECT_EQ(lines[0].toMap().value("mark"), "•");
        EXPECT_EQ(lines[0].toMap().value("text"), "Downloading…");
        EXPECT_EQ(lines[1].toMap().value("mark"), "›");
        EXPECT_EQ(lines[1].toMap().value("text"), "Fetching install.sh (simulated)");
        EXPECT_EQ(lines.back().toMap().value("text").toString().toStdString(), c.lastLine) << token;
        const auto banner = model.installErrorVariant().toMap();
        if (c.message) {
            // The suggested action is taken from the catalogue by code, so the test does not
            // repeat its wording and follows a change there.
            const auto expected = ErrorEnvelope::fromCatalog("GROK_RUN_FAILED", *c.message);
            EXPECT_EQ(banner.value("code"), "GROK_RUN_FAILED") << token;
            EXPECT_EQ(banner.value("message").toString().toStdString(), *c.message) << token;
            EXPECT_EQ(banner.value("agentAction").toString().toStdString(),
                      expected.agentAction.value_or(""))
                << token;
        } else {
            EXPECT_TRUE(banner.isEmpty()) << token;
        }
    }
}

TEST(SetupGuidedInstall, ConsentCancelRetryAndTheLogCap) {
    SetupGateModel model(SetupGateModel::Source::simulation(R::missing), {});
    model.chooseGuided();
    // Cancelling takes the lane back to the chooser, unlike closing the sheet below, which leaves
    // the guided lane chosen.
    model.cancelConsent();
    EXPECT_EQ(model.lane(), Lane::Chooser);
    // Closed some other way: only the flag falls.
    model.chooseGuided();
    model.setShowConsentSheet(false);
    EXPECT_EQ(model.lane(), Lane::Guided);

    // Fifty lines more than the log keeps: of 250, the oldest 50 are dropped, so the first left is
    // 51 and the last is 250.
    for (int i = 1; i <= 250; ++i)
        model.appendProgress({SetupProgressLine::Stream::standardError, std::to_string(i)});
    const auto lines = model.progressLinesVariant();
    ASSERT_EQ(lines.size(), 200);
    EXPECT_EQ(lines.front().toMap().value("text"), "51");
    EXPECT_EQ(lines.back().toMap().value("text"), "250");
    // The stream decides the mark and its colour, while the text of an error line keeps the
    // ordinary secondary colour.
    EXPECT_EQ(lines.back().toMap().value("mark"), "!");
    EXPECT_EQ(lines.back().toMap().value("markColor"), "danger");
    EXPECT_EQ(lines.back().toMap().value("textColor"), "textSecondary");

    // Runs the install again without asking for consent.
    model.retryInstall();
    ASSERT_TRUE(testing::waitUntil([&] { return model.guidedPhase() == Phase::Failed; }));
    // Four lines, not two hundred and more, show that the retry emptied the log first.
    EXPECT_EQ(model.progressLines().size(), 4u);
    // Picking another lane after a failure also drops the install error and returns the guided
    // phase to idle.
    model.selectLane(Lane::DoItMyself);
    EXPECT_FALSE(model.installError().has_value());
    EXPECT_EQ(model.guidedPhase(), Phase::Idle);
    EXPECT_EQ(model.screen(), Screen::DoItMyself);
}

TEST_F(SetupGateTest, WithTheSimulatorNamedALiveGateInstallsThroughItButAsksTheRealDoctor) {
    // Must be set before the backend is made, which carries this environment to the model.
    fixture.configuration.environment =
        fixture.configuration.environment.with("QUARRY_SETUP_SIM", "probe_failed");
    auto model = live(fixture.backend());
    model->chooseGuided();
    model->approveInstall();
    ASSERT_TRUE(testing::waitUntil([&] { return model->guidedPhase() == Phase::Failed; }));
    EXPECT_EQ(model->installErrorVariant().toMap().value("message"),
              "Simulated install completed but grok --version failed.");
    // The simulated install ended without a doctor check, so the next one counted is the one asked
    // for below.
    EXPECT_EQ(checks, 0);
    model->checkNow();
    ASSERT_TRUE(settle(*model));
    EXPECT_EQ(checks, 1);
    // The simulator was told probe_failed, but the doctor finds no grok in the fixture; missing
    // therefore shows that the answer did not come from the simulator.
    EXPECT_EQ(model->readiness(), R::missing);
}

// A check the user asks for always answers on screen: what was looked for and where when grok
// is missing, else what the doctor found; the answer goes with the screen it was given on.
TEST_F(SetupGateTest, CheckNowSaysWhatItLookedForAndWhereEvenWhenNothingChanged) {
    // Built here and not through live(), which offers no way to pass a time of day; the fixed time
    // makes the whole answer comparable.
    SetupGateModel::Parts parts;
    parts.pollTimers = timers.factory();
    parts.timeOfDay = [] { return std::string("05:21:07"); };
    // Kept in a variable because the expected text needs the environment the model searched.
    const auto backend = fixture.backend();
    SetupGateModel model(SetupGateModel::Source::live(backend), std::move(parts));
    EXPECT_TRUE(model.checkResult().isEmpty());
    model.checkNow();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.readiness(), R::missing);
    // The shell's path depends on the environment and is worked out, while the folder count is
    // spelt out, so adding a folder to the search breaks this test.
    const std::string answer =
        "Checked at 05:21:07: no grok command found. Looked through your login shell (" +
        LoginShell::defaultPath(backend.environment()) +
        ") and in 16 common folders such as ~/.local/bin and ~/.grok/bin.";
    EXPECT_EQ(model.checkResult().toStdString(), answer);
    // Another lane is another screen: its own press answers again.
    model.setLane(Lane::DoItMyself);
    // Changing the lane cleared the answer, so the one compared below must come from the second
    // press.
    EXPECT_TRUE(model.checkResult().isEmpty());
    model.checkNow();
    ASSERT_TRUE(settle(model));
    EXPECT_EQ(model.checkResult().toStdString(), answer);

    // Made by hand, so the wording for a grok that is found is tested without running a doctor.
    DoctorResult found{};
    found.checks = {DoctorCheck{"grok_installed",
                                DoctorCheckStatus::pass,
                                "grok 1.4.0 at /usr/bin/grok",
                                RemedyTier::cannotFix,
                                {},
                                {}},
                    DoctorCheck{"grok_authenticated",
                                DoctorCheckStatus::fail,
                                "Not signed in to Grok.",
                                RemedyTier::userInteractive,
                                {},
                                {}}};
    // Details of passing and failing checks are joined with "; " in order, and the shell is left
    // out because grok was found. The final full stop belongs to the last detail.
    EXPECT_EQ(SetupGateModel::checkAnswer(found, "/bin/bash", "09:00:00"),
              "Checked at 09:00:00: grok 1.4.0 at /usr/bin/grok; Not signed in to Grok.");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
