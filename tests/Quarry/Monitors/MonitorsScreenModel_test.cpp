/*
 * Checks what the monitors screen and its sidebar show and do for a given state. The rule tests
 * run tables of cases through static functions for banners, content, Grok health and the
 * unfinished-run notice. The others build a MonitorsViewModel from a snapshot, put a
 * MonitorsScreenModel over it by raw pointer, then change the view model or the parts and read the
 * screen's getters. Each test therefore declares the view model and the parts before the screen,
 * so that they are destroyed after it. Searches, permission reads and reports settle later, and
 * are waited for before they are checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Monitors/MonitorSidebar.h"
#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/UnfinishedRunNotice.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/FakeNotificationCenter.h"
#include "Quarry/Platform/FakePasteboard.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Reply/ReplyDrawerModel.h"
#include "Quarry/Settings/SupportController.h"
#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/Monitors/MonitorsFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The expected lists are compared as vectors, so both the choice of banners and their order from
// top to bottom are fixed here.
TEST(MonitorsBanners, TheStackFollowsItsConditionsInItsOwnOrder) {
    using B = MonitorsScreenModel::Banner;
    // The inputs are filled by position with plain bools. As the rows read, they are: Grok
    // blocked, posts in the feed, the delivery prompt wanted, running, a run error, and that error
    // being the quota one. Swapping two fields of MonitorsBannerInputs would still compile and
    // silently change what each row tests.
    struct Case {
        MonitorsBannerInputs in;
        std::vector<B> banners;
    };
    // Traced for the second row: Grok is blocked, the feed has posts, the prompt is wanted,
    // nothing runs and there is an error that is no quota, so health, prompt and error stack in
    // that order. The row before last has an error too, but marked as quota, so the health banner
    // stands alone.
    const std::vector<Case> cases = {
        {{}, {}},
        {{true, true, true, false, true, false},
         {B::BannerGrokHealth, B::BannerDeliveryPrompt, B::BannerRunError}},
        // The prompt and the running banner need posts in the feed.
        {{false, false, true, true, false, false}, {}},
        {{false, true, false, true, false, false}, {B::BannerRunning}},
        // No error banner while running, nor when the quota case is shown by the run button.
        {{false, true, false, true, true, false}, {B::BannerRunning}},
        {{true, false, false, false, true, true}, {B::BannerGrokHealth}},
        {{false, false, false, false, true, false}, {B::BannerRunError}},
    };
    // The rows have no names, so the index is printed to tell which one failed.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(MonitorsScreenModel::bannerStack(cases[i].in), cases[i].banners) << i;
}

// The rows prove precedence, not just single cases: each of the first five leaves later conditions
// true as well, and the next row switches off the one that had decided. The first row has an error
// and no monitors, and the error wins; without the error, the second row gives noMonitors although
// feed and running are set.
TEST(MonitorsBanners, TheContentAreaTakesTheFirstCaseThatApplies) {
    using C = MonitorsContent;
    // The bools stand in the order in which contentFor takes them. `monitors` and `feed` are true
    // when there are some, so it is their being false that leads to the empty states.
    struct Case {
        bool error, monitors, feed, running, neverRun, strong;
        C content;
    };
    const std::vector<Case> cases = {
        {true, false, true, true, true, true, C::error},
        {false, false, true, true, true, true, C::noMonitors},
        {false, true, true, true, true, true, C::feed},
        {false, true, false, true, true, true, C::running},
        {false, true, false, false, true, true, C::neverRun},
        {false, true, false, false, true, false, C::neverRun},
        {false, true, false, false, false, true, C::noStrongMatches},
        {false, true, false, false, false, false, C::noCaughtPosts},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(MonitorsScreenModel::contentFor(c.error, c.monitors, c.feed, c.running,
                                                  c.neverRun, c.strong),
                  c.content)
            << i;
    }
}

// Known health with nothing wrong must behave like no health at all, so both the empty optional
// and a default status are checked before the causes of a block.
TEST(MonitorsBanners, GrokHealthBlocksAndChoosesItsState) {
    EXPECT_FALSE(MonitorsScreenModel::isGrokBlocked(std::nullopt));
    GrokHealthStatus health{};
    EXPECT_FALSE(MonitorsScreenModel::isGrokBlocked(health));
    // One cause is set per round, which shows that each blocks without help from the others. A
    // round with two causes would hide a condition that had stopped working.
    for (int flag = 0; flag < 5; ++flag) {
        GrokHealthStatus h{};
        h.monitorsPaused = flag == 0;
        h.recentQuotaLikeFailures = flag == 1;
        h.snapshot.quotaBlocked = flag == 2;
        h.snapshot.circuitOpen = flag == 3;
        // A quota failure blocks by itself only while it is newer than the last success: here it
        // came at 2000 and the success at 1000. Further down the success moves to 3000 and the
        // same failure no longer blocks.
        if (flag == 4) {
            h.snapshot.lastFailureCode = "GROK_QUOTA_EXCEEDED";
            h.snapshot.lastFailureAt = Timestamp::fromSeconds(2000);
            h.snapshot.lastSuccessAt = Timestamp::fromSeconds(1000);
        }
        EXPECT_TRUE(MonitorsScreenModel::isGrokBlocked(h)) << flag;
        // A pause with no quota failure is the user's own daily budget, not Grok's limit.
        EXPECT_EQ(MonitorsScreenModel::grokBannerState(h, false),
                  flag == 0 ? MonitorsScreenModel::GrokBannerState::GrokBudget
                            : MonitorsScreenModel::GrokBannerState::GrokLimit)
            << flag;
    }
    // A failure of another kind, the latest or one since mended, blocks nothing.
    GrokHealthStatus failing{};
    failing.snapshot.lastFailureCode = "GROK_RUN_FAILED";
    failing.snapshot.lastFailureAt = Timestamp::fromSeconds(2000);
    // Even five failures in a row do not block when their code is not the quota one; the count
    // alone decides nothing.
    failing.snapshot.consecutiveFailures = 5;
    EXPECT_FALSE(MonitorsScreenModel::isGrokBlocked(failing));
    // Only the code and the success time change from the check above, so this one rests on the
    // order of the two times: the success at 3000 is later than the failure at 2000.
    failing.snapshot.lastFailureCode = "GROK_QUOTA_EXCEEDED";
    failing.snapshot.lastSuccessAt = Timestamp::fromSeconds(3000);
    EXPECT_FALSE(MonitorsScreenModel::isGrokBlocked(failing));
    using S = MonitorsScreenModel::GrokBannerState;
    struct Case {
        // Two levels of optional keep two cases apart: an empty outer one means no fallback status
        // at all, an empty inner one a status that names no backend. An empty
        // std::optional<std::string> in a row fills the outer level and leaves the inner one
        // empty.
        std::optional<std::optional<std::string>> backend;
        bool probing;
        S state;
    };
    // The x-api backend wins over a probe under way, as the first row shows. The name is matched
    // exactly, so the capital spelling falls through to the limit. For other backends, probing
    // decides between checking and limit.
    const std::vector<Case> cases = {
        {std::optional<std::string>("x-api"), true, S::GrokXApi},
        {std::optional<std::string>("x-api"), false, S::GrokXApi},
        {std::optional<std::string>("X-API"), false, S::GrokLimit},
        {std::optional<std::string>("grok"), true, S::GrokChecking},
        {std::optional<std::string>(), true, S::GrokChecking},
        {std::nullopt, false, S::GrokLimit},
    };
    for (const auto& c : cases) {
        GrokHealthStatus h{};
        h.snapshot.quotaBlocked = true;
        if (c.backend) h.harvestFallback = HarvestFallbackStatus{true, true, *c.backend, {}};
        EXPECT_EQ(MonitorsScreenModel::grokBannerState(h, c.probing), c.state);
    }
}

// An empty feed after a run that did not finish says what happened and what waits; a run that
// finished says nothing of the kind.
TEST(UnfinishedRunNotices, SayWhatHappenedAndWhatWaits) {
    // Builds a run that caught no new posts. A null code leaves the list of errors empty, and an
    // absent count stays absent rather than becoming zero, as the notice has to cope with both.
    const auto run = [](MonitorRunStatus status, const char* code,
                        std::optional<std::int64_t> unjudged,
                        std::optional<std::int64_t> leftOver = std::nullopt) {
        MonitorRun r = fixtureRun("r", "a", status, 0, 10);
        if (code) r.errors = {ErrorEnvelope::plain(code, "why", true)};
        r.postsUnjudged = unjudged;
        r.postsLeftForNextRun = leftOver;
        return r;
    };
    // Stands for the failure that the window itself remembers, as opposed to the errors kept in a
    // run's record.
    const auto stopped = ErrorEnvelope::plain("RUN_CANCELLED", "You stopped the run.", true);
    // An empty title means that no notice is expected. `session` and `runs` are the two sources
    // that UnfinishedRunNotice::of weighs against each other.
    struct Case {
        const char* name;
        std::optional<ErrorEnvelope> session;
        std::vector<MonitorRun> runs;
        std::optional<std::string> title;
    };
    // Status alone does not decide: a succeeded run that kept a judging error and 2 unjudged posts
    // still gets a notice. The waiting posts come from the unjudged count, such as 4, or from
    // those left for the next run, such as 1, and one post takes the singular. With neither count
    // the title ends after what happened.
    const std::vector<Case> cases = {
        {"the judge unreachable",
         std::nullopt,
         {run(MonitorRunStatus::failed, "RELEVANCE_JUDGE_FAILED", 4)},
         "Judging failed \u2014 4 posts waiting"},
        {"one post and one left over",
         std::nullopt,
         {run(MonitorRunStatus::failed, "RELEVANCE_JUDGE_FAILED", std::nullopt, 1)},
         "Judging failed \u2014 1 post waiting"},
        {"the hang time-out while judging",
         std::nullopt,
         {run(MonitorRunStatus::failed, "RUN_TIMEOUT", 3)},
         "Run timed out \u2014 3 posts waiting"},
        {"stopped before a post was found",
         stopped,
         {run(MonitorRunStatus::failed, "RUN_CANCELLED", std::nullopt)},
         "Run stopped"},
        {"a failure with no error kept",
         std::nullopt,
         {run(MonitorRunStatus::failed, nullptr, std::nullopt)},
         "Run failed"},
        {"a run that ended well but left posts unjudged",
         std::nullopt,
         {run(MonitorRunStatus::succeeded, "RELEVANCE_JUDGE_FAILED", 2)},
         "Judging failed \u2014 2 posts waiting"},
        {"the window's failure where no run is on record", stopped, {}, "Run stopped"},
        // The record of the latest run speaks, not an older failure of the window.
        {"a finished run",
         stopped,
         {run(MonitorRunStatus::succeeded, nullptr, std::nullopt)},
         std::nullopt},
        {"nothing ran", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = UnfinishedRunNotice::of(c.session, c.runs);
        // Asserted before either optional is read: past this line the two agree, so a notice that
        // exists has a title to compare with. A mismatch ends the test.
        ASSERT_EQ(notice.has_value(), c.title.has_value());
        if (!notice) continue;
        EXPECT_EQ(notice->title, *c.title);
        EXPECT_FALSE(notice->detail.empty());
        // Only a finished run may blame the filters; an unfinished one says they are not why.
        EXPECT_EQ(notice->detail.find("Grok didn't see"), std::string::npos);
    }
    // The wording is fixed in full for one case, since the loop checks only that the detail is
    // there and does not blame the filters.
    const auto waiting = UnfinishedRunNotice::of(
        std::nullopt, {run(MonitorRunStatus::failed, "RELEVANCE_JUDGE_FAILED", 4)});
    EXPECT_EQ(waiting->detail,
              "They were found but not judged, so the next run picks them up again. Retry runs it "
              "now.");
}

// Gives each test its own temporary home and a clock that stands at fixtureNow, the moment from
// which fixtureRun counts back. Times such as "60 seconds ago" therefore do not depend on when the
// tests run.
class MonitorsScreenFixture : public ::testing::Test {
protected:
    // One unseen post for Alpha agrees with the feed of the snapshot, where post 101 is unseen and
    // 102 is seen.
    MonitorsSnapshot threeMonitors() { return threeMonitorsSnapshot(1); }
    // Makes a view model over a snapshot instead of a working backend. The snapshot is taken by
    // value and moved in, so a test can alter its own copy afterwards and build another model from
    // it. Only the clock is set among the services; the rest keep their defaults.
    std::unique_ptr<MonitorsViewModel> fixture(MonitorsSnapshot s, MonitorsStart start = {}) {
        MonitorsServices services;
        services.clock = clock;
        return std::make_unique<MonitorsViewModel>(MonitorsViewModel::Fixture{std::move(s)},
                                                   unusedBackend(home), start, services);
    }

    TemporaryHome home;
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(fixtureNow));
};

// Every property that a change moves is announced by its group's signal, and a run's step
// announces the running views alone.
TEST_F(MonitorsScreenFixture, AChangeAnnouncesTheGroupOfEveryPropertyItMoves) {
    auto model = fixture(threeMonitors());
    MonitorsScreenModel screen(model.get(), {});
    const auto* meta = screen.metaObject();
    // Reads the properties that the screen's own class declares, as propertyOffset skips those
    // inherited from its bases. Those without a notify signal are left out, since they have none
    // that could announce a change.
    const auto values = [&] {
        std::map<std::string, QVariant> out;
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
            if (meta->property(i).hasNotifySignal())
                out[meta->property(i).name()] = meta->property(i).read(&screen);
        return out;
    };
    // A set, so how often a signal fires is not checked, only whether it did.
    std::set<std::string> announced;
    // Records under the signal's own name, which is later compared with the name that Qt's
    // meta-object gives for a property's notify signal. The string and the signal must therefore
    // match in each call below.
    const auto watch = [&](const std::string& name, auto signal) {
        QObject::connect(&screen, signal, [&announced, name] { announced.insert(name); });
    };
    // A notify signal added to the screen needs a line here too: without one, a property that
    // moves under it would count as unannounced and fail the test.
    watch("headerChanged", &MonitorsScreenModel::headerChanged);
    watch("bannersChanged", &MonitorsScreenModel::bannersChanged);
    watch("runningChanged", &MonitorsScreenModel::runningChanged);
    watch("reportChanged", &MonitorsScreenModel::reportChanged);
    watch("contentChanged", &MonitorsScreenModel::contentChanged);
    // The cases run in turn on one model, so their changes add up. The run's step has to stay
    // last, because the check after the loop reads what that case alone announced.
    const struct {
        const char* name;
        std::function<void()> change;
    } cases[] = {
        {"a selection", [&] { model->setSelectedMonitorId("b"); }},
        {"a sort", [&] { model->setFeedSort(MonitorFeedSort::likes); }},
        {"a match", [&] { model->setFeedMatch(MonitorFeedMatch::all); }},
        {"words typed",
         [&] {
             // Typed words become the applied search only after a while, so the case waits for
             // that. Otherwise the values would be read before the change had reached the feed.
             model->setSearchText("ana");
             ASSERT_TRUE(waitUntil([&] { return model->appliedSearch().has_value(); }));
         }},
        {"a run's step",
         [&] {
             model->running().appendActivity(RunActivityEvent{
                 1, Timestamp::fromSeconds(5), ActivityKind::phaseChanged, {}, {}, "x", {}, {}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: values are read first, then the record is cleared, then the change is
        // made. Signals from an earlier case would otherwise cover for one that is missing here.
        const auto before = values();
        announced.clear();
        c.change();
        const auto after = values();
        for (const auto& [name, value] : after) {
            // Only properties whose value moved need a signal. An announcement without a change is
            // allowed here, except for the run's step, checked below.
            if (before.at(name) == value) continue;
            const auto property = meta->property(meta->indexOfProperty(name.c_str()));
            EXPECT_TRUE(announced.contains(property.notifySignal().name().toStdString())) << name;
        }
    }
    // Equality, not containment: a step of a run must not announce the header, the banners, the
    // report or the content, which would make the view read them again at each step.
    EXPECT_EQ(announced, std::set<std::string>{"runningChanged"});
}

TEST_F(MonitorsScreenFixture, TheRunButtonReadsItsStateAndTheHeaderItsSelection) {
    auto model = fixture(threeMonitors());
    MonitorsScreenModel screen(model.get(), {});
    // With no monitor selected, the header speaks for all of them and the button runs them all.
    EXPECT_EQ(screen.runTitle(), "Run all");
    EXPECT_EQ(screen.runKind(), "primary");
    EXPECT_EQ(screen.title(), "All Monitors");
    EXPECT_EQ(screen.subtitle(), "Strong matches across every saved monitor");
    EXPECT_FALSE(screen.showGear());
    EXPECT_TRUE(screen.showSparkline());

    // The same screen object is read again after the change, so its getters have to follow the
    // view model's selection rather than what held at construction.
    model->setSelectedMonitorId("b");
    EXPECT_EQ(screen.runTitle(), "Run now");
    EXPECT_EQ(screen.title(), "Beta");
    EXPECT_EQ(screen.subtitle(), "people who want Beta");
    EXPECT_TRUE(screen.showGear());
    // Beta's runs caught nothing: no chart.
    EXPECT_FALSE(screen.showSparkline());
    // Gamma has no run on record at all, while Beta has one with 0 new posts; neither gives a
    // chart.
    model->setSelectedMonitorId("c");
    EXPECT_FALSE(screen.showSparkline());

    // The third value of MonitorsStart makes the model start as running.
    auto running = fixture(threeMonitors(), {false, false, true});
    MonitorsScreenModel runningScreen(running.get(), {});
    // While it runs, the run button is its Stop.
    EXPECT_EQ(runningScreen.runTitle(), "Stop");
    EXPECT_EQ(runningScreen.runIcon(), "xmark");
    EXPECT_EQ(runningScreen.runKind(), "danger");
    EXPECT_FALSE(runningScreen.runDisabled());

    // Paused Grok health wants a resume, shown as "Try Again" in the warn kind, but not with
    // no monitor to run.
    auto paused = threeMonitors();
    // The optional has to be filled before its field is set through the arrow in the next line.
    paused.grokHealth = GrokHealthStatus{};
    paused.grokHealth->monitorsPaused = true;
    auto pausedModel = fixture(paused);
    MonitorsScreenModel pausedScreen(pausedModel.get(), {});
    EXPECT_EQ(pausedScreen.runTitle(), "Try Again");
    EXPECT_EQ(pausedScreen.runKind(), "warn");
    EXPECT_FALSE(pausedScreen.runDisabled());
    // Same pause, but nothing left to run: the button is disabled, and the content names the lack
    // of monitors rather than the pause.
    paused.monitors.clear();
    auto emptyPaused = fixture(paused);
    MonitorsScreenModel emptyScreen(emptyPaused.get(), {});
    EXPECT_TRUE(emptyScreen.runDisabled());
    EXPECT_EQ(emptyScreen.contentName(), "noMonitors");
}

// The running view offers to ask for notifications only while the user has not answered, and
// else says whether they come; with no notifier it offers to ask.
TEST_F(MonitorsScreenFixture, TheNotificationOfferFollowsThePermissionAsLastRead) {
    using A = NotificationAuthorization;
    using N = MonitorsScreenModel::NotifyOffer;
    auto model = fixture(threeMonitors());
    // Empty parts mean no notifier, and the offer is then to ask.
    EXPECT_EQ(MonitorsScreenModel(model.get(), {}).notifyOffer(), N::NotifyAsk);

    auto center = std::make_shared<FakeNotificationCenter>();
    LeadNotifier notifier(center);
    MonitorsScreenModel::Parts parts;
    parts.notifier = &notifier;
    MonitorsScreenModel screen(model.get(), parts);
    // Provisional and ephemeral permission count as allowed, just like full permission; only a
    // denial and an open question get offers of their own.
    for (const auto& [status, offer] :
         std::vector<std::pair<A, N>>{{A::denied, N::NotifyDenied},
                                      {A::authorized, N::NotifyAllowed},
                                      {A::notDetermined, N::NotifyAsk},
                                      {A::provisional, N::NotifyAllowed},
                                      {A::ephemeral, N::NotifyAllowed}}) {
        // Changing the centre is not enough: the screen goes by the status that the notifier last
        // read. The refresh runs on a worker, so the test waits for it and asserts the notifier's
        // status first, which keeps a late read from looking like a wrong offer.
        center->status = status;
        notifier.refreshStatus();
        ASSERT_TRUE(workersSettled());
        ASSERT_EQ(notifier.status(), status);
        EXPECT_EQ(screen.notifyOffer(), offer) << static_cast<int>(status);
    }
}

// A Grok failure that is no quota says what happened and offers Retry; only the quota error
// turns the run button into "Try Again" and names the limit.
TEST_F(MonitorsScreenFixture, AnInternalGrokErrorIsShownAsItselfWithRetry) {
    // Goes through the quota detector, which has to leave this error as it is: the words speak of
    // an internal error, not of a limit.
    MonitorsStart start;
    start.lastRunError = GrokQuotaDetector::normalized(
        ErrorEnvelope::plain("GROK_RUN_FAILED", "ACP agent error -32603: Internal error", false));
    auto snapshot = threeMonitors();
    snapshot.grokHealth = GrokHealthStatus{};
    auto model = fixture(snapshot, start);
    MonitorsScreenModel screen(model.get(), {});
    // Health is known here but reports nothing wrong, so the error banner stands alone, with no
    // health banner above it.
    EXPECT_EQ(screen.banners(), enumList({MonitorsScreenModel::Banner::BannerRunError}));
    EXPECT_EQ(screen.runErrorMessage(), "ACP agent error -32603: Internal error");
    EXPECT_TRUE(screen.showRetry());
    EXPECT_EQ(screen.runTitle(), "Run all");

    // The code is the same as in the first error; only the words about credits mark it as a quota
    // failure. That is why the run error banner and its Retry give way to the health banner and
    // "Try Again".
    start.lastRunError = GrokQuotaDetector::normalized(
        ErrorEnvelope::plain("GROK_RUN_FAILED", "You have run out of credits", false));
    snapshot.grokHealth->snapshot.quotaBlocked = true;
    auto quota = fixture(snapshot, start);
    MonitorsScreenModel quotaScreen(quota.get(), {});
    EXPECT_EQ(quotaScreen.banners(), enumList({MonitorsScreenModel::Banner::BannerGrokHealth}));
    EXPECT_EQ(quotaScreen.grokBannerHeadline(), "Grok usage limit reached.");
    EXPECT_EQ(quotaScreen.runTitle(), "Try Again");
    EXPECT_FALSE(quotaScreen.showRetry());
}

TEST_F(MonitorsScreenFixture, RowActionsOfAFixtureOnlyOpenTheReplyDrawer) {
    auto model = fixture(threeMonitors());
    auto opener = std::make_shared<FakeUrlOpener>();
    // Shares the opener with the screen, so the list checked below would also show an address
    // opened by the drawer.
    ReplyDrawerModel reply(std::nullopt, clock, std::make_shared<FakePasteboard>(), opener);
    int settings = 0;
    MonitorsScreenModel::Parts parts;
    parts.reply = &reply;
    parts.opener = opener;
    parts.openSettings = [&] { ++settings; };
    MonitorsScreenModel screen(model.get(), parts);
    // A copy, not a reference, so that the comparison after the three actions would notice a
    // change in the model's snapshot.
    const auto before = model->snapshot();
    screen.feed()->markSeen("101");
    screen.feed()->star("101");
    screen.feed()->hide("101");
    EXPECT_EQ(model->snapshot(), before);

    // The drawer gets the post that the feed holds under this id: 102 is Ben's.
    screen.reply("102");
    EXPECT_EQ(reply.postIdText(), "102");
    ASSERT_TRUE(reply.displayPost());
    EXPECT_EQ(reply.displayPost()->handle, "ben");

    screen.openOnX("101");
    // An id that is not in the feed opens nothing and leaves no error: the list below holds just
    // the address of post 101 and the usage page.
    screen.openOnX("missing");
    screen.openGrokUsage();
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"https://x.com/ana/status/101",
                                                        std::string(GrokDefaults::usageURL)}));
    EXPECT_TRUE(screen.feed()->actionErrorText().isEmpty());
    // Connecting the X API is done in the settings, so the screen only calls the part that opens
    // them, once for each press.
    screen.connectXApi();
    EXPECT_EQ(settings, 1);
}

// A browser that cannot be handed the address: the feed's error line says which page did not
// open, rather than nothing happening.
TEST_F(MonitorsScreenFixture, AnAddressTheBrowserIsNotHandedIsShownAsTheFeedsError) {
    auto model = fixture(threeMonitors());
    // An ordinary file stands where the opener's path needs a folder, so "a-file/urls" cannot be
    // created and handing over an address fails.
    testing::writeBytes(home.base() / "a-file", "");
    MonitorsScreenModel::Parts parts;
    parts.opener = std::make_shared<FileSinkUrlOpener>((home.base() / "a-file" / "urls").string());
    MonitorsScreenModel screen(model.get(), parts);
    const struct {
        std::function<void()> press;
        std::string shown;
    } cases[] = {
        {[&] { screen.openOnX("101"); }, "The post was not opened in the browser"},
        {[&] { screen.openGrokUsage(); }, "Grok's usage page was not opened in the browser"},
    };
    for (const auto& c : cases) {
        // Clears the line before each press, so that the text read afterwards comes from this
        // press and not from the one before.
        screen.feed()->dismissActionError();
        c.press();
        EXPECT_EQ(screen.feed()->actionErrorText().toStdString(), c.shown);
    }
}

TEST_F(MonitorsScreenFixture, OpenOnXNeverOpensAnAddressOffXsOwnHosts) {
    auto snapshot = threeMonitors();
    // One post has an address with a script scheme and the other one on a foreign host, so both
    // ways of leaving X's hosts are covered.
    snapshot.feed[0].caughtPost.post.url = "javascript:alert(1)";
    snapshot.feed[1].caughtPost.post.url = "https://evil.example/ben/status/102";
    auto model = fixture(snapshot);
    auto opener = std::make_shared<FakeUrlOpener>();
    MonitorsScreenModel::Parts parts;
    parts.opener = opener;
    MonitorsScreenModel screen(model.get(), parts);
    screen.openOnX("101");
    screen.openOnX("102");
    // The count comes first because the loop would pass over an empty list without checking
    // anything. It also shows that the presses are not dropped: each opens an address on x.com in
    // place of the stored one.
    ASSERT_EQ(opener->opened.size(), 2u);
    for (const auto& url : opener->opened) EXPECT_TRUE(url.starts_with("https://x.com/")) << url;
}

TEST_F(MonitorsScreenFixture, TheSidebarMarksAFailedRunAndAPauseOfTheMonitors) {
    // Starts as running, which is what gives "All Monitors" and Alpha their accent tone.
    auto model = fixture(threeMonitors(), {false, false, true});
    const auto rows = MonitorSidebar::rows(*model);
    // One row for "All Monitors" and one for each of the three monitors, in that order; the
    // indexes below rely on it.
    ASSERT_EQ(rows.size(), 4u);
    // "All Monitors" counts the feed, with no singular, and is live while anything runs.
    EXPECT_EQ(rows[0].subtitle, "2 posts");
    EXPECT_EQ(rows[0].tone(), "accent");
    // Alpha is on both posts of the feed, but the snapshot counts 1 unseen for it, and that is the
    // number shown.
    EXPECT_EQ(rows[1].countText(), "1");
    EXPECT_EQ(rows[1].tone(), "accent");
    // Beta's last run failed: warn beats live, and the subtitle says so.
    EXPECT_EQ(rows[2].subtitle, "Two times a day \u00b7 last run failed");
    EXPECT_EQ(rows[2].tone(), "warn");
    // Beta has no entry among the unseen counts, so a dash stands in place of a number.
    EXPECT_EQ(rows[2].countText(), "\u2014");
    // Gamma is not live: the idle dot.
    EXPECT_EQ(rows[3].tone(), "idle");

    // A pause names no limit on monitors whose runs did not hit it.
    GrokHealthStatus paused{};
    // Pause and quota block are both set, yet Beta's failed run kept no error that speaks of a
    // quota, so its subtitle stays as it was.
    paused.monitorsPaused = true;
    paused.snapshot.quotaBlocked = true;
    const auto pausedRows = MonitorSidebar::rows(*model, &paused);
    EXPECT_EQ(pausedRows[1].subtitle, "Hourly");
    EXPECT_EQ(pausedRows[2].subtitle, "Two times a day \u00b7 last run failed");
}

TEST_F(MonitorsScreenFixture, TheSidebarNamesTheLimitOnlyWhereARunHitItWhileItHolds) {
    auto snapshot = threeMonitors();
    auto& runs = snapshot.runs;
    ASSERT_FALSE(runs.empty());
    // Points into the snapshot's own list of runs, which must not grow or shrink while the pointer
    // is used. Each round writes a new error through it and then builds a model from a copy of the
    // snapshot.
    MonitorRun* beta = nullptr;
    for (auto& run : runs)
        if (run.status == MonitorRunStatus::failed) beta = &run;
    ASSERT_NE(beta, nullptr);
    struct Case {
        const char* name;
        ErrorEnvelope error;
        bool quotaHolds;
        std::string subtitle;
    };
    // The limit is named only if two things hold: the run's error is a quota one, by its code or
    // by its words, and health still reports the block. The third case fails the second condition,
    // the fourth the first. A run that the user stopped reads as stopped even while the quota
    // holds.
    const std::vector<Case> cases{
        {"the quota error, still refused",
         ErrorEnvelope::plain("GROK_QUOTA_EXCEEDED", "Grok credits or usage limit reached.", false),
         true, "Two times a day \u00b7 Grok limit reached"},
        {"a quota in words, still refused",
         ErrorEnvelope::plain("GROK_RUN_FAILED", "HTTP 429 Too Many Requests", true), true,
         "Two times a day \u00b7 Grok limit reached"},
        {"the quota error, mended since", ErrorEnvelope::plain("GROK_QUOTA_EXCEEDED", "x", false),
         false, "Two times a day \u00b7 last run failed"},
        {"an internal error is no limit",
         ErrorEnvelope::plain("GROK_RUN_FAILED", "ACP agent error -32603: Internal error", true),
         true, "Two times a day \u00b7 last run failed"},
        {"a run the user stopped",
         ErrorEnvelope::plain(MonitorRunController::cancelledCode, "Run cancelled.", true), true,
         "Two times a day \u00b7 last run stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the list rather than adding to it, so that the error of the previous case
        // cannot decide this one.
        beta->errors = {c.error};
        auto model = fixture(snapshot);
        GrokHealthStatus health{};
        health.snapshot.quotaBlocked = c.quotaHolds;
        health.monitorsPaused = c.quotaHolds;
        const auto rows = MonitorSidebar::rows(*model, &health);
        EXPECT_EQ(rows[2].subtitle, c.subtitle);
        // The monitors that did not fail are never tagged.
        EXPECT_EQ(rows[1].subtitle, "Hourly");
        // The tone does not depend on the cause: a limit, a failure and a stop by the user all
        // warn.
        EXPECT_EQ(rows[2].tone(), "warn");
    }
}

// Creation time decides first, and the names go against it on purpose: Zeta was made an hour
// before the batch and Alpha a minute after it, so sorting by name alone would swap them.
TEST_F(MonitorsScreenFixture, TheSidebarKeepsCreationOrderAndNamesMadeTogetherReadAsNumbers) {
    MonitorsSnapshot snapshot;
    auto earlier = fixtureMonitor("zeta", "Zeta", MonitorScheduleKind::hourly);
    earlier.createdAt = Timestamp::fromSeconds(fixtureNow - 3600);
    snapshot.monitors.push_back(earlier);
    // A batch made in one moment, in the store's order (by id).
    for (int n : {1, 10, 11, 2, 20, 3}) {
        auto monitor =
            fixtureMonitor("big-monitor-" + std::to_string(n), "Big monitor " + std::to_string(n),
                           MonitorScheduleKind::hourly);
        // All six share one moment, so time cannot order them and the numbers in their names must.
        // As text they would read 1, 10, 11, 2, 20, 3; as numbers they read 1, 2, 3, 10, 11, 20.
        monitor.createdAt = Timestamp::fromSeconds(fixtureNow);
        snapshot.monitors.push_back(monitor);
    }
    auto later = fixtureMonitor("alpha", "Alpha", MonitorScheduleKind::hourly);
    later.createdAt = Timestamp::fromSeconds(fixtureNow + 60);
    snapshot.monitors.push_back(later);
    auto model = fixture(snapshot);
    std::vector<std::string> titles;
    for (const auto& row : MonitorSidebar::rows(*model)) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"All Monitors", "Zeta", "Big monitor 1",
                                                "Big monitor 2", "Big monitor 3", "Big monitor 10",
                                                "Big monitor 11", "Big monitor 20", "Alpha"}));
}

// The report area claims a report only when one went out or will go out.
TEST_F(MonitorsScreenFixture, TheRunErrorReportThanksOnlyWhenTheServiceAccepted) {
    ErrorEnvelope error{};
    error.code = "RUN_FAILED";
    error.message = "The run failed.";
    error.retryable = false;
    MonitorsStart start;
    start.lastRunError = error;
    SupportController support(std::make_shared<MemoryUserDefaults>(), clock,
                              std::make_shared<FakeAppBundle>(), QuarryEnvironment());
    // Reports are off until the user turns them on.
    support.setErrorReportingEnabled(true);
    bool configured = true;
    // The send answers after sendReport has returned, so what it touches is atomic: the test sets
    // the answer and reads the count from its own thread.
    std::atomic<bool> accept = false;
    std::atomic<int> sends = 0;
    MonitorsScreenModel::Parts parts;
    // The screen keeps these parts and the callbacks refer to local variables, so all of them are
    // declared before the first screen.
    parts.support = &support;
    parts.supportConfigured = [&] { return configured; };
    parts.sendReport = [&](const ErrorEnvelope& sent) {
        EXPECT_EQ(sent.code, "RUN_FAILED");
        ++sends;
        return accept.load();
    };

    auto model = fixture(threeMonitors(), start);
    MonitorsScreenModel screen(model.get(), parts);
    EXPECT_EQ(screen.banners(), enumList({MonitorsScreenModel::Banner::BannerRunError}));
    EXPECT_EQ(screen.runErrorMessage(), "The run failed.");
    // A failure not marked retryable still offers Retry: what stopped it may be mended now.
    EXPECT_TRUE(screen.showRetry());
    // Reporting on with a service: the automatic report covers it.
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportAutomatic);
    EXPECT_EQ(screen.reportText(), "Reported automatically.");
    // Reporting on without a service: nothing was sent, so nothing is claimed or offered.
    configured = false;
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportNone);
    EXPECT_EQ(screen.reportText(), "");
    support.setErrorReportingEnabled(false);
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportNone);
    // With nothing on offer, the call must do nothing; the count of 0 below shows that it did not
    // reach the service.
    screen.sendReport();
    EXPECT_EQ(sends.load(), 0);

    // Reporting off with a service: the offer, then what the send gave.
    configured = true;
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportOffer);
    screen.sendReport();
    // The sending state is there as soon as the call returns, before the service has answered. It
    // is also what turns away the second call below, so the count ends at 1.
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportSending);
    screen.sendReport(); // one send at a time
    ASSERT_TRUE(waitUntil(
        [&] { return screen.reportState() != MonitorsScreenModel::ReportState::ReportSending; }));
    EXPECT_EQ(sends.load(), 1);
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportFailed);
    EXPECT_EQ(screen.reportText(),
              "Couldn't send the report \u2014 check your connection and try again later.");
    // Turning reporting on shows the automatic line; off again, the outcome stays.
    support.setErrorReportingEnabled(true);
    EXPECT_EQ(screen.reportText(), "Reported automatically.");
    support.setErrorReportingEnabled(false);
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportFailed);

    accept = true;
    error.retryable = true;
    start.lastRunError = error;
    // A new model and screen, since the first screen still holds its failed report. This one
    // starts with the offer, and its send is accepted.
    auto again = fixture(threeMonitors(), start);
    MonitorsScreenModel second(again.get(), parts);
    EXPECT_TRUE(second.showRetry());
    second.sendReport();
    ASSERT_TRUE(waitUntil(
        [&] { return second.reportState() != MonitorsScreenModel::ReportState::ReportSending; }));
    EXPECT_EQ(second.reportText(), "Sent to support \u2014 thanks.");

    // The quota case is the run button's and the health banner's, not this banner's.
    error.code = "GROK_QUOTA_EXCEEDED";
    start.lastRunError = error;
    auto quota = fixture(threeMonitors(), start);
    MonitorsScreenModel third(quota.get(), parts);
    // The snapshot carries no Grok health, so no health banner shows either, and the list is
    // empty. The button still turns to "Try Again", from the error's code alone.
    EXPECT_TRUE(third.banners().isEmpty());
    EXPECT_EQ(third.runTitle(), "Try Again");
}

// Without a service the manual report is kept here, and can be copied and shown.
TEST_F(MonitorsScreenFixture, WithoutAServiceTheRunErrorReportIsSavedHereToCopyOrShow) {
    ErrorEnvelope error{};
    error.code = "RUN_FAILED";
    // Holds a mail address and an authorization value so that the saved file can be checked for
    // having both replaced.
    error.message = "The search was refused for ana@example.org (Authorization: Bearer abc).";
    MonitorsStart start;
    start.lastRunError = error;
    SupportController support(std::make_shared<MemoryUserDefaults>(), clock,
                              std::make_shared<FakeAppBundle>(), QuarryEnvironment());
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto opener = std::make_shared<FakeUrlOpener>();
    MonitorsScreenModel::Parts parts;
    parts.support = &support;
    parts.supportConfigured = [] { return false; };
    // Must not be called without a service. ADD_FAILURE is used because FAIL returns without a
    // value and would not compile in a function that returns bool.
    parts.sendReport = [](const ErrorEnvelope&) -> bool {
        ADD_FAILURE() << "sent";
        return false;
    };
    // Takes the temporary home's environment, so the report is written there. The pasteboard and
    // opener are the same fakes that the checks below read.
    parts.localReport = std::make_shared<const LocalSupportReport>(
        LocalSupportReport::Parts{home.environment(), {}, pasteboard, opener});

    auto model = fixture(threeMonitors(), start);
    MonitorsScreenModel screen(model.get(), parts);
    // Reporting on or off, nothing is claimed: the user saves a report when they want one.
    EXPECT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportOffer);
    EXPECT_EQ(screen.sendReportTitle(), "Save a report");
    EXPECT_FALSE(screen.reportSaved());
    screen.sendReport();
    // Read right after the call, while the saving is still under way.
    EXPECT_EQ(screen.reportText(), "Saving report\u2026");
    ASSERT_TRUE(waitUntil(
        [&] { return screen.reportState() != MonitorsScreenModel::ReportState::ReportSending; }));
    // A saved report ends in the same state as a sent one; reportSaved tells them apart. The
    // screen's text is printed on failure, as it says what went wrong.
    ASSERT_EQ(screen.reportState(), MonitorsScreenModel::ReportState::ReportSent)
        << screen.reportText().toStdString();
    ASSERT_TRUE(screen.reportSaved());

    const auto folder = home.root() / "Support";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry);
    // Asserted before the first file is used, and proof that one press writes one file.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(screen.reportText(), QString::fromStdString("Saved as " + files[0].string() + "."));
    const auto text = readBytes(files[0]);
    // The address gives way to a marker, and so does all that follows the header's name up to the
    // end of the line: the closing bracket and full stop are gone too, as the line break right
    // after the marker shows.
    EXPECT_NE(text.find("Error: RUN_FAILED: The search was refused for [email] (Authorization: "
                        "[redacted]\n"),
              std::string::npos)
        << text;

    EXPECT_EQ(screen.copyReportTitle(), "Copy report");
    screen.copyReport();
    // What is copied is the file's own content, so the user pastes the cleaned text and not the
    // original message.
    EXPECT_EQ(pasteboard->last, text);
    EXPECT_EQ(screen.copyReportTitle(), "Copied");
    screen.showReportFile();
    // Opens the folder that holds the report, not the file itself.
    EXPECT_EQ(opener->opened, (std::vector<std::string>{"file://" + folder.string()}));
}

// The feed's empty state follows the latest run of what it shows: a failed judge with posts
// waiting offers Retry, a finished run that caught nothing keeps "No strong matches".
TEST_F(MonitorsScreenFixture, AnEmptyFeedAfterAnUnfinishedRunSaysWhatWaits) {
    // Two runs matter here: Alpha's finished 60 seconds ago and succeeded, Beta's finished 120
    // seconds ago and failed. The feed is emptied so that the content area has to explain itself.
    auto snapshot = threeMonitors();
    snapshot.feed.clear();
    // Index 1 is Beta's run. It now has a judging error and 4 posts waiting, which gives the title
    // checked below.
    snapshot.runs[1].errors = {ErrorEnvelope::plain(
        "RELEVANCE_JUDGE_FAILED", "The judge service could not be reached.", true)};
    snapshot.runs[1].postsUnjudged = 4;
    auto model = fixture(snapshot);
    MonitorsScreenModel screen(model.get(), {});
    // Alpha's run ended later and finished: across every monitor nothing strong was caught.
    EXPECT_EQ(screen.contentState(), MonitorsScreenModel::ContentState::NoStrongMatches);
    EXPECT_TRUE(screen.unfinishedTitle().isEmpty());

    // With Beta selected only its own run counts, so the failure that Alpha's later run had
    // covered comes forward.
    model->setSelectedMonitorId("b");
    EXPECT_EQ(screen.contentState(), MonitorsScreenModel::ContentState::UnfinishedRun);
    EXPECT_EQ(screen.contentName(), "unfinishedRun");
    EXPECT_EQ(screen.unfinishedTitle(), "Judging failed \u2014 4 posts waiting");
    // Widening the match from strong to all changes nothing, as the reason for the empty feed is
    // the run and not the filter.
    model->setFeedMatch(MonitorFeedMatch::all);
    EXPECT_EQ(screen.contentState(), MonitorsScreenModel::ContentState::UnfinishedRun);

    // Words over the feed still say that they found nothing.
    model->setSearchText("roaster");
    // The search has to be applied first; until then the content area would still show the
    // unfinished run.
    ASSERT_TRUE(waitUntil([&] { return model->appliedSearch().has_value(); }));
    EXPECT_EQ(screen.contentState(), MonitorsScreenModel::ContentState::NoSearchMatches);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
