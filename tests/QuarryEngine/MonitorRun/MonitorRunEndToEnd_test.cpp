// Two runs of one monitor with nothing scripted inside the product: the real runner over the
// real store in a fresh support folder, searches through the Grok gateway to the fake Grok CLI
// (whose agent answers the search prompt with posts), and verdicts from the loopback judge
// service.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokSessionStore.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Grok/ToolProbeStore.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Judge/JudgeReplayHarness.h"
#include "QuarryEngine/Judge/RelevanceJudge.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryHome.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::monitorrunendtoendtests {
namespace {
namespace QUARRY_UNIT {

std::string idAt(Timestamp t) {
    return std::to_string((t.microsecondsSince1970() / 1000 - Snowflake::epochMs) << 22);
}

struct RunHome : ::testing::Test {
    testing::TemporaryHome temp;
    testing::ScopedEnvironment env;
    testing::FakeGrok fakeGrok{temp.base() / "fake"};
    std::filesystem::path grokBinary = testing::FakeGrok::install(temp.home() / ".local" / "bin");
    std::filesystem::path settings = temp.root() / "Settings";
    std::shared_ptr<WarmGrokWorkerPool> pool = std::make_shared<WarmGrokWorkerPool>(3);
    std::shared_ptr<GrokHealth> health =
        std::make_shared<GrokHealth>(settings / "grok-health.json");
    std::shared_ptr<XAPICredentialStore> vault = std::make_shared<XAPICredentialStore>(
        std::nullopt, std::nullopt, [] { return std::optional<std::string>("machine"); });
    GrokCLIService grok = makeGrok();
    XSearchService search{grok, XAPISearchService(vault, {}, {std::nullopt, health}),
                          XSearchService::Environment{health, vault, std::nullopt}};
    testing::FakeJudgeService judgeService;
    std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<LeadStore> store =
        std::make_shared<LeadStore>(temp.root(), nullptr, [c = changes] { ++*c; });
    std::vector<std::string> searched;

    RunHome() {
        env.set("ACP_PEER_SCENARIO", "turn");
        env.set("ACP_PEER_LOG", (temp.base() / "peer.jsonl").string());
        judgeService.useModel("looking for");
    }
    ~RunHome() override { grok.shutdownAll(); }

    GrokCLIService makeGrok() {
        GrokCLIService::Parts p;
        p.commandRunner = std::make_shared<SubprocessCommandRunner>();
        p.probeStore = std::make_shared<ToolProbeStore>(temp.root() / "Setup" / "probes.json");
        p.sessionStore = std::make_shared<GrokSessionStore>(temp.root() / "GrokSessions");
        p.manifest = GrokDefaults::grokManifest();
        p.shellPath = "/bin/bash";
        p.warmPool = pool;
        p.health = health;
        return GrokCLIService(std::move(p));
    }

    // What the fake agent answers to every search prompt.
    void answer(const std::vector<std::pair<std::string, std::string>>& posts) {
        boost::json::array list;
        for (const auto& [id, text] : posts)
            list.push_back({{"handle", "@author" + id.substr(id.size() - 3)},
                            {"text", text},
                            {"url", "https://x.com/a/status/" + id},
                            {"likes", "3"}});
        env.set("ACP_PEER_ANSWERS",
                boost::json::serialize(boost::json::array{boost::json::serialize(
                    boost::json::object{{"posts", list}, {"sampled", posts.size()}})}));
    }

    MonitorRunner runner() {
        MonitorRunner::Environment environment;
        environment.grokHealth = health;
        return MonitorRunner(
            store,
            [this](const XSearchRequest& r, const MonitorRunner::TurnSink& sink, std::stop_token) {
                searched.push_back(r.query);
                return search.search(r, sink);
            },
            [](const MonitorOperatorSuggestRequest&, std::stop_token) {
                return MonitorOperatorSuggestResult{};
            },
            MonitorRunner::judgeWith(RelevanceJudge(
                JudgeWorkerService::make(judgeService.baseURL(), "", "m", 30, 0.05))),
            std::make_shared<HarvestCacheStore>(temp.root()), environment);
    }
};

TEST_F(RunHome, FirstRunStoresStrongPostsAndTheSecondSearchesPastTheMark) {
    const Timestamp now = Timestamp::now();
    const std::string newest = idAt(now.addingSeconds(-60));
    const std::string older = idAt(now.addingSeconds(-600));
    const std::string noise = idAt(now.addingSeconds(-900));
    const std::string future = idAt(now.addingSeconds(3600));
    answer({{newest, "Founders looking for a designer this week"},
            {older, "We are looking for a product designer"},
            {noise, "Nice weather for designers today"},
            {future, "looking for a designer from the future"}});
    Monitor monitor{
        .id = "m1",
        .name = "Designers",
        .find = "founders hiring designers",
        .filters = MonitorFilters{std::nullopt, TweetType::all, {}, {}, {}, {}, {}},
        .operators = "designer (founders OR hiring)",
        .schedule = MonitorSchedule{MonitorScheduleKind::hourly, "UTC", {}, {}, {}, {}, {}},
        .notify = true,
        .emailDelivery = std::nullopt,
        .live = true,
        .createdAt = now.addingSeconds(-86400),
        .updatedAt = now.addingSeconds(-86400),
        .revision = 2,
    };
    ASSERT_TRUE(store->saveMonitor(monitor).persisted);
    const int seeded = changes->load();

    MonitorRunner runs = runner();
    const MonitorRunRequest request{"m1", "grok-4", false, false, std::nullopt, std::nullopt};
    MonitorRunResult first = runs.run(request, now);
    ASSERT_TRUE(first.success) << CoreJSON::string(first.error);
    EXPECT_EQ(searched, std::vector<std::string>{"designer (founders OR hiring)"})
        << "a head call short of 10 posts reaches back no further";
    ASSERT_EQ(first.newPosts.size(), 2u);
    // Ordered by id as text.
    EXPECT_EQ(first.newPosts[0].id, older);
    EXPECT_EQ(first.newPosts[1].id, newest);
    EXPECT_EQ(first.newPosts[1].relevance, MatchStrength::strong);
    EXPECT_EQ(first.newPosts[1].matchedTerms, (std::vector<std::string>{"designer", "founders"}));
    auto stored = store->run(first.run.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, MonitorRunStatus::succeeded);
    EXPECT_EQ(stored->postsReturned, 3);
    EXPECT_EQ(stored->harvestReceipt->clusterId.rfind("cluster-", 0), 0u);
    auto after = store->monitor("m1");
    EXPECT_EQ(after->lastHarvestedId, newest) << "never the future post's id";
    EXPECT_EQ(after->revision, 2);
    // The running record, the caught posts, the finished record twice, the monitor.
    EXPECT_EQ(changes->load() - seeded, 5);

    auto audit =
        JudgeReplayHarness::loadAudit(temp.root() / "Logs/runs" / (first.run.id + ".json"));
    ASSERT_TRUE(std::holds_alternative<RunAuditRecord>(audit));
    const auto& record = std::get<RunAuditRecord>(audit);
    EXPECT_EQ(record.mode, "window");
    EXPECT_EQ(record.sampled, 3);
    EXPECT_EQ(record.quarantined, 1);
    EXPECT_EQ(record.decisions.back().postId, future);
    EXPECT_EQ(record.decisions.back().judgment, "unverifiable");
    EXPECT_TRUE(health->currentSnapshot().lastSuccessAt.has_value());

    MonitorRunResult second = runs.run(request, Timestamp::now());
    ASSERT_TRUE(second.success) << CoreJSON::string(second.error);
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[1], "designer (founders OR hiring) since_id:" + newest);
    EXPECT_TRUE(second.newPosts.empty()) << "the same answer holds nothing newer than the mark";
    EXPECT_EQ(store->runs("m1").size(), 2u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::monitorrunendtoendtests
