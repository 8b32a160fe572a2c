/*
 * Drives a backend through its readiness, Grok and monitor services and checks the results against
 * what lands in the home folder and the stores. The hello test needs no fakes and uses the bare
 * fixture; the other tests run in BackendWorld, where a new home, fake Grok CLI, fake X API and
 * fake judge are built per test. The tests share the vault and stores with the backend, so state
 * can be arranged on one side and read back on the other. Steps within a test build on earlier
 * ones: smoke counts add up, preferences carry over, and a feed is read after a run has filled it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <boost/json.hpp>

#include "QuarryCore/Contracts/MCPHelloJSON.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/QuarryEngine/Backend/BackendWorld.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/FakeXAPI.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::createRequest;
using testing::sinceEpoch;

// An unwritable home is a finding inside the hello document, not a tool error: both calls return
// isError false and the same summary, and storageWritable tells them apart.
TEST(BackendHello, AFreshHomeIsWritableAndAHomeUnderAFileIsNot) {
    testing::BackendFixture f;
    const QuarryBackend b = f.backend();
    // A store that does not even load is not read by the default hello.
    std::filesystem::create_directories(f.home.root() / "Monitors");
    // With this text on disk, hello still succeeds and reports zero monitors. A hello that parsed
    // the store would have to deal with the broken JSON first.
    std::ofstream(f.home.root() / "Monitors" / "monitor-store.json") << "{ broken";
    const BackendToolResult fresh = b.readiness().hello(std::nullopt);
    EXPECT_FALSE(fresh.isError);
    EXPECT_EQ(fresh.error, std::nullopt);
    ASSERT_TRUE(fresh.structuredJSON);
    const auto doc = CoreJSON::decode<MCPHelloJSON>(*fresh.structuredJSON);
    EXPECT_TRUE(doc.readySummary.storageWritable);
    EXPECT_EQ(doc.readySummary.monitorCount, 0);
    EXPECT_FALSE(doc.canRunMonitorSearch);
    EXPECT_EQ(fresh.summary, "Quarry backend reachable");
    // Holds the facts hello should find in a new home; fields not set here keep their defaults. It
    // is changed further down for the second comparison.
    AgentReadinessInput writable;
    writable.storageWritable = true;
    writable.xApiMode = "disabled";
    // The readiness document, and the judge a run would use now.
    auto expected = [&] {
        // The lambda captures by reference, so it reads writable at the moment of the call.
        // Setting storageWritable to false later therefore yields the second expected document
        // without rebuilding anything. The judge status comes from b in both cases, so the blocked
        // backend must report the same judge.
        MCPHelloJSON document = AgentReadiness::evaluate(writable);
        document.judgeBackend = b.grok().judgeBackendStatus();
        return CoreJSON::string(document);
    };
    ASSERT_TRUE(doc.judgeBackend);
    EXPECT_EQ(*doc.judgeBackend, b.grok().judgeBackendStatus());
    EXPECT_EQ(*fresh.structuredJSON, expected());

    // A backend whose support folder sits under a regular file: nothing can be written there.
    std::ofstream(f.home.base() / "plain-file") << "x";
    // A copy, so the new QUARRY_HOME does not reach the configuration that the fixture holds.
    QuarryBackendConfiguration underAFile = f.configuration;
    // A directory cannot be created below a regular file, whatever the user's permissions. This
    // makes the case hold even when the tests run as root, which removing write permission would
    // not.
    underAFile.environment = f.home.environment().with(
        "QUARRY_HOME", (f.home.base() / "plain-file" / "Quarry").string());
    const BackendToolResult blocked = QuarryBackend(underAFile).readiness().hello(std::nullopt);
    EXPECT_FALSE(blocked.isError);
    const auto blockedDoc = CoreJSON::decode<MCPHelloJSON>(*blocked.structuredJSON);
    EXPECT_FALSE(blockedDoc.readySummary.storageWritable);
    writable.storageWritable = false;
    EXPECT_EQ(*blocked.structuredJSON, expected());
    EXPECT_EQ(blocked.summary, "Quarry backend reachable");
}

// The smokeRuns helper counts fake Grok calls whose first argument is "-p" over the whole test, so
// the expected numbers are running totals: 0 after the quick detect, 1 after the full one, still 1
// after the quick doctor, 2 after the full doctor.
TEST_F(BackendWorld, DetectAndDoctorProbeTheFakeGrokAndSaveTheRecord) {
    const ToolProbeRecord quick = backend->readiness().detectGrok(false, "grok-build");
    EXPECT_EQ(smokeRuns(), 0u);
    // Without a smoke prompt the test requires no more than that the binary was found; the exact
    // ready status is checked after the full probe.
    EXPECT_NE(quick.status.kind(), ModelSetupStatusKind::notInstalled);
    EXPECT_TRUE(std::filesystem::exists(f.home.root() / "Setup" / "probes.json"));

    const ToolProbeRecord full = backend->readiness().detectGrok(true, "grok-build");
    EXPECT_EQ(full.status, ModelSetupStatus::ready("grok 0.1.0-fake"));
    EXPECT_EQ(smokeRuns(), 1u);

    // The update addresses "monitor-p1" and so on because a create request without an id gets one
    // made from its name. Each monitor is created live or not by the request defaults, then
    // explicitly paused at a later time.
    for (const std::string name : {"p1", "p2", "p3"}) {
        backend->monitors().monitorCreate(createRequest(name), sinceEpoch(1));
        auto pause = testing::updateRequest("monitor-" + name);
        pause.live = false;
        ASSERT_TRUE(backend->monitors().monitorUpdate(pause, sinceEpoch(2))->persisted);
    }
    const AppVersionInfo version = AppVersionInfo::cli(std::nullopt);
    const DoctorResult quickDoctor =
        backend->readiness().doctor(false, false, "grok-build", version);
    EXPECT_EQ(smokeRuns(), 1u) << "a quick doctor runs no smoke prompt";
    EXPECT_TRUE(quickDoctor.appliedFixes.empty());
    const DoctorResult fullDoctor = backend->readiness().doctor(true, true, "grok-build", version);
    EXPECT_EQ(smokeRuns(), 2u);
    // The three paused monitors do not count against this: it can be true with none of them live.
    EXPECT_TRUE(fullDoctor.canRunMonitorSearch) << CoreJSON::string(fullDoctor);
}

// Each setter changes one preference and keeps the other, so the pairs build up: {false, always},
// then {true, always}, then {true, fallback}.
TEST_F(BackendWorld, PreferencesCostAndHealth) {
    const auto prefs = f.home.root() / "Settings" / "grok-preferences.json";
    std::filesystem::create_directories(prefs.parent_path());
    // An unreadable preferences file must not block a change. The first setter succeeds over it
    // and starts from economy mode off.
    std::ofstream(prefs) << "not json";
    EXPECT_EQ(backend->grok().setXApiMode(XAPIMode::always).value(),
              (GrokPreferences{false, XAPIMode::always}));
    EXPECT_EQ(backend->grok().setGrokEconomyMode(true).value(),
              (GrokPreferences{true, XAPIMode::always}));
    EXPECT_EQ(backend->grok().setXApiMode(XAPIMode::fallback).value(),
              (GrokPreferences{true, XAPIMode::fallback}));
    EXPECT_EQ(backend->grok().grokPreferences(), (GrokPreferences{true, XAPIMode::fallback}));
    const GrokCostReport cost = backend->grok().grokCostReport(Timestamp::now());
    EXPECT_TRUE(cost.economyMode);
    // The expected policy is worked out from the same file the setters wrote, which ties the
    // report to the saved preferences rather than to a fixed text.
    EXPECT_EQ(cost.effectivePolicy,
              GrokPreferencesFile::resolved(GrokPreferencesFile::currentBudget(), prefs).summary());
    EXPECT_TRUE(backend->grok().grokHealth(Timestamp::now()).economyMode);
}

// Verification asks the fake X API, which accepts a single token. A failure leaves the vault's
// token alone and records the error; a success stores the token, clears the error and may raise
// the X API mode.
TEST_F(BackendWorld, VerifyAndSaveAnXApiToken) {
    xapi.acceptOnly("good-token");
    // A verified token is already stored; a rejected candidate must not unverify it.
    ASSERT_TRUE(vault->saveBearerToken("good-token", true).ok());
    const auto rejected = backend->grok().verifyAndSaveXApiToken("typo-token").failure();
    ASSERT_TRUE(rejected);
    EXPECT_TRUE(vault->hasVerifiedToken());
    EXPECT_EQ(vault->loadBearerToken().value(), "good-token");
    EXPECT_EQ(backend->grok().xApiCredentialMeta().lastError, rejected->message);
    // The message is also kept as lastError in the credential metadata, so it must not repeat the
    // token that was typed.
    EXPECT_EQ(rejected->message.find("typo-token"), std::string::npos);

    // Starting from disabled shows that a successful verification turns the X API on, as fallback.
    // Starting from always, further down, shows that it does not lower a mode that is already
    // stronger.
    ASSERT_TRUE(backend->grok().setXApiMode(XAPIMode::disabled).ok());
    EXPECT_TRUE(backend->grok().verifyAndSaveXApiToken("good-token").ok());
    EXPECT_TRUE(backend->grok().xApiCredentialMeta().verified);
    EXPECT_EQ(backend->grok().xApiCredentialMeta().lastError, std::nullopt);
    EXPECT_EQ(backend->grok().grokPreferences().xApiMode, XAPIMode::fallback);
    // The backend's health gate asks the backend's vault about the key.
    auto fallback = backend->grok().grokHealthBeforeStore(Timestamp::now()).harvestFallback;
    ASSERT_TRUE(fallback);
    EXPECT_TRUE(fallback->xApiAvailable);
    ASSERT_TRUE(backend->grok().setXApiMode(XAPIMode::always).ok());
    EXPECT_TRUE(backend->grok().verifyAndSaveXApiToken("good-token").ok());
    EXPECT_EQ(backend->grok().grokPreferences().xApiMode, XAPIMode::always);

    EXPECT_TRUE(backend->grok().forgetXApiCredentials().ok());
    EXPECT_FALSE(vault->hasToken());
}

// Follows posts from the agent's answer through the judge into the lead store, then out through
// the feed and the run list.
TEST_F(BackendWorld, AMonitorRunShowsItsPostsInTheFeedAndItsRunInTheList) {
    const std::string fit = testing::freshPostId(600);
    const std::string miss = testing::freshPostId(900);
    // One answer for every search prompt.
    answerEverySearch(
        R"({"posts":[{"handle":"@alice","accountId":"111","text":"looking for a designer","url":"https://x.com/alice/status/)" +
        fit +
        R"("},{"handle":"@bob","accountId":"222","text":"nice weather","url":"https://x.com/bob/status/)" +
        miss + R"("}],"sampled":2})");
    auto request = createRequest("Designers");
    request.operators = "designer";
    ASSERT_TRUE(backend->monitors().monitorCreate(request, sinceEpoch(1)).persisted);
    backend->monitors().monitorCreate(createRequest("Other"), sinceEpoch(2));
    // Stored directly, without a run, so that a second monitor has an unseen post and the
    // per-monitor counts can be told apart from the total.
    ASSERT_TRUE(
        f.leadStore
            ->upsertCaughtPost(
                "monitor-other",
                TweetData::make(
                    {.postId = "5", .url = "https://x.com/z/status/5", .handle = "z", .text = "t"}),
                {}, MatchStrength::strong, std::nullopt, std::nullopt, sinceEpoch(3))
            .persisted());

    std::vector<RunActivityEvent> events;
    const MonitorRunResult run =
        backend->monitors().monitorRun({"monitor-designers", "grok-build", false, false, {}, {}},
                                       [&](const RunActivityEvent& e) { events.push_back(e); });
    ASSERT_TRUE(run.success) << CoreJSON::string(run);
    EXPECT_FALSE(events.empty());
    EXPECT_FALSE(judge.requests().empty()) << "the caught posts were judged by the judge service";

    // The account the store gives alice's post is the one whose contacts are overlaid.
    const auto caught = f.leadStore->caughtPost(fit);
    ASSERT_TRUE(caught);
    ASSERT_FALSE(
        f.contactStore
            ->log(Contact{"c1", LeadStore::accountId(caught->post), fit, ContactSource::manual,
                          std::nullopt, std::nullopt, std::nullopt, sinceEpoch(5000), true})
            .failure());
    const MonitorFeedResult page = backend->monitors().monitorFeed(
        {"monitor-designers", MonitorFeedMatch::all, MonitorFeedSort::newest, false, false,
         std::nullopt, std::nullopt, false, true});
    ASSERT_TRUE(page.posts);
    // Without this flag, a page lacking alice's post would skip the checks in the loop and pass.
    bool sawAlice = false;
    for (const auto& item : *page.posts) {
        if (item.caughtPost.id != fit) continue;
        sawAlice = true;
        EXPECT_EQ(item.caughtPost.relevance, MatchStrength::strong);
        // The time comes from the contact logged after the run, so the feed must join contacts to
        // posts when it is read.
        EXPECT_EQ(item.memory.lastContactedAt, sinceEpoch(5000));
    }
    EXPECT_TRUE(sawAlice);
    // The total spans monitors although the page was asked for one: alice's post plus the one
    // stored for monitor-other make 2. Bob's post is not counted.
    EXPECT_EQ(page.unseenAll, 2);
    EXPECT_EQ(page.unseenByMonitor->at("monitor-designers"), 1);
    EXPECT_EQ(page.unseenByMonitor->at("monitor-other"), 1);

    const auto runs = backend->monitors().monitorRunList("monitor-designers").runs;
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, run.run.id);
    EXPECT_EQ(backend->monitors().monitorGet("monitor-designers").recentRunCount, 1);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
