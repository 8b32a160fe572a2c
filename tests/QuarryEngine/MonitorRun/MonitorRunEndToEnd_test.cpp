// Two runs of one monitor with nothing scripted inside the product: the real runner over the
// real store in a fresh support folder, searches through the Grok gateway to the fake Grok CLI
// (whose agent answers the search prompt with posts), and verdicts from the loopback judge
// service.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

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
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/PeerSettings.h"
#include "tests/support/TemporaryHome.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::monitorrunendtoendtests {
namespace {
namespace QUARRY_UNIT {

// Takes monitors through whole runs and checks what is left behind: the kept posts, the run's
// record, the audit file and the mark from which the next search starts. Post ids are built here
// from times, so that an id tells the post's age. The fixture holds one store and one Grok gateway
// for a test, and builds runners over them that note the queries sent. A test scripts the fake
// agent through its settings file; an agent already running must be shut down before a new script
// counts.
std::string idAt(Timestamp t) {
    return std::to_string((t.microsecondsSince1970() / 1000 - Snowflake::epochMs) << 22);
}

// Members are built in the order they are declared and destroyed in reverse, and later ones take
// earlier ones as arguments. The health object, the pool and the vault must therefore stand above
// the gateway and the search service that share them.
struct RunHome : ::testing::Test {
    testing::TemporaryHome temp;
    testing::FakeGrok fakeGrok{temp.base() / "fake"};
    testing::PeerSettings peer{temp.base() / "peer-settings.json"};
    std::filesystem::path grokBinary = testing::FakeGrok::install(temp.home() / ".local" / "bin");
    std::filesystem::path settings = temp.root() / "Settings";
    std::shared_ptr<WarmGrokWorkerPool> pool = std::make_shared<WarmGrokWorkerPool>(3);
    std::shared_ptr<GrokHealth> health =
        std::make_shared<GrokHealth>(settings / "grok-health.json");
    std::shared_ptr<XAPICredentialStore> vault = std::make_shared<XAPICredentialStore>(
        XAPICredentialStore::vaultFile(temp.root()), std::nullopt,
        [] { return std::optional<std::string>("machine"); });
    GrokCLIService grok = makeGrok();
    XSearchService search{grok, XAPISearchService(vault, {}, {std::nullopt, health}),
                          QuarryPaths::scratch(temp.environment()),
                          XSearchService::Environment{health, vault, std::nullopt}};
    testing::FakeJudgeService judgeService;
    // The store's callback holds this counter through its own shared pointer, so a test can count
    // the store's change notices and the callback never outlives the counter.
    std::shared_ptr<std::atomic<int>> changes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<LeadStore> store =
        std::make_shared<LeadStore>(temp.root(), nullptr, [c = changes] { ++*c; });
    std::vector<std::string> searched;

    RunHome() {
        peer.set("ACP_PEER_SCENARIO", "turn");
        peer.set("ACP_PEER_LOG", (temp.base() / "peer.jsonl").string());
        // The results expected by the first test follow from this phrase: the two past posts that
        // contain it are accepted, and the weather post, which does not, is left out.
        judgeService.useModel("looking for");
    }
    // The body runs before the members are destroyed, so the agents are shut down while the
    // temporary folders and the settings file are still there.
    ~RunHome() override { grok.shutdownAll(); }

    // Called while the fixture's members are still being built, so it may use just those declared
    // above grok.
    GrokCLIService makeGrok() {
        GrokCLIService::Parts p;
        // The fake agent reads its settings file at each start, so a test can change what the
        // next agent does while the gateway's environment stays as it was handed.
        auto children = fakeGrok.variables();
        children.insert(peer.variable());
        const auto environment = temp.programEnvironment(children);
        p.commandRunner = std::make_shared<SubprocessCommandRunner>(environment);
        p.probeStore = std::make_shared<ToolProbeStore>(temp.root() / "Setup" / "probes.json");
        p.sessionStore = std::make_shared<GrokSessionStore>(temp.root() / "GrokSessions");
        p.manifest = GrokDefaults::grokManifest();
        p.shellPath = "/bin/bash";
        p.warmPool = pool;
        p.health = health;
        return GrokCLIService(environment, std::move(p));
    }

    // What the fake agent answers to every search prompt.
    void answer(const std::vector<std::pair<std::string, std::string>>& posts) {
        // The handle is @author and the last three digits of the id, so an id needs at least three
        // characters; with a shorter one substr would throw.
        boost::json::array list;
        for (const auto& [id, text] : posts)
            list.push_back({{"handle", "@author" + id.substr(id.size() - 3)},
                            {"text", text},
                            {"url", "https://x.com/a/status/" + id},
                            {"likes", "3"}});
        // JSON within JSON: the posts object is first turned into text, as an agent would send it,
        // and that text is the one entry of the list of answers, which is turned into text again
        // for the settings file.
        peer.set("ACP_PEER_ANSWERS",
                 boost::json::serialize(boost::json::array{boost::json::serialize(
                     boost::json::object{{"posts", list}, {"sampled", posts.size()}})}));
    }

    // Health and working folder are set here whatever the caller passed; other settings, such as
    // the limits or the sleep between tries, are kept. The callbacks hold this fixture by pointer,
    // so the runner must not outlive it.
    MonitorRunner runner(MonitorRunner::Environment environment = {}) {
        environment.grokHealth = health;
        environment.executor.workingDir = [this] {
            return QuarryPaths::scratchPath(temp.environment());
        };
        return MonitorRunner(
            store, temp.root(),
            [this](const XSearchRequest& r, const MonitorRunner::TurnSink& sink,
                   std::stop_token stop) {
                searched.push_back(r.query);
                return search.search(r, sink, stop);
            },
            [](const MonitorOperatorSuggestRequest&, std::stop_token) {
                return MonitorOperatorSuggestResult{};
            },
            MonitorRunner::judgeWith(
                RelevanceJudge(JudgeWorkerService::make(judgeService.baseURL(), "", "m", 30, 0.05),
                               "inst_end-to-end")),
            std::make_shared<HarvestCacheStore>(temp.root()), environment);
    }
};

TEST_F(RunHome, FirstRunStoresStrongPostsAndTheSecondSearchesPastTheMark) {
    // A later time gives a greater id: ids made one second apart differ by 1000 shifted up 22
    // bits, which is 4194304000. So the post of a minute ago has the greatest id of the three past
    // ones, and the post dated an hour ahead has a greater one still.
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
    ASSERT_TRUE(store->saveMonitor(monitor).ok());
    // Read after the save, so that the save's own notice is not counted as the run's.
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
    // Words of the operators found in "Founders looking for a designer this week", whatever their
    // case; hiring is not in the text and so is not listed.
    EXPECT_EQ(first.newPosts[1].matchedTerms, (std::vector<std::string>{"designer", "founders"}));
    auto stored = store->run(first.run.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, MonitorRunStatus::succeeded);
    // The weather post counts as returned although it was not kept, the future one does not: 4 - 1
    // = 3.
    EXPECT_EQ(stored->postsReturned, 3);
    EXPECT_EQ(stored->harvestReceipt->clusterId.rfind("cluster-", 0), 0u);
    auto after = store->monitor("m1");
    EXPECT_EQ(after->lastHarvestedId, newest) << "never the future post's id";
    // Moving the mark is not an edit, so the revision stays what the test saved.
    EXPECT_EQ(after->revision, 2);
    // The running record, then the caught posts with the finished record and the monitor.
    EXPECT_EQ(changes->load() - seeded, 2);

    auto audit =
        JudgeReplayHarness::loadAudit(temp.root() / "Logs/runs" / (first.run.id + ".json"));
    ASSERT_TRUE(std::holds_alternative<RunAuditRecord>(audit));
    const auto& record = std::get<RunAuditRecord>(audit);
    EXPECT_EQ(record.mode, "window");
    // The 3 sampled and the 1 quarantined make up the 4 posts of the answer, and the quarantined
    // one comes last among the decisions.
    EXPECT_EQ(record.sampled, 3);
    EXPECT_EQ(record.quarantined, 1);
    EXPECT_EQ(record.decisions.back().postId, future);
    EXPECT_EQ(record.decisions.back().judgment, "unverifiable");
    EXPECT_TRUE(health->currentSnapshot().lastSuccessAt.has_value());

    // The agent still gives the same four posts, so the run has to sift them itself: none is both
    // newer than the mark and free of a future date.
    MonitorRunResult second = runs.run(request, Timestamp::now());
    ASSERT_TRUE(second.success) << CoreJSON::string(second.error);
    ASSERT_EQ(searched.size(), 2u);
    EXPECT_EQ(searched[1], "designer (founders OR hiring) since_id:" + newest);
    EXPECT_TRUE(second.newPosts.empty()) << "the same answer holds nothing newer than the mark";
    EXPECT_EQ(store->runs("m1").size(), 2u);
}

// Two digits a byte, high half first: 0xff becomes "ff". The loop variable is unsigned because a
// plain char above 127 may be negative, and its shifted value would then index before the table.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Random and truncated answer texts and ACP frames, through whole monitor runs over the fake
// Grok CLI: nothing aborts, and every run ends, in its result and in its record, with a status.
TEST_F(RunHome, FuzzedAnswersAndFramesEndEveryRunWithAStatus) {
    const std::uint32_t seed = 20261217;
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Gives 0 to n - 1. n must not be 0, where n - 1 would wrap round to the largest value.
    auto pick = [&](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    // A prefix that is at least one byte short, and may be empty.
    auto cut = [&](const std::string& text) { return text.substr(0, pick(text.size())); };
    // With anyByte the output is raw bytes from 0 to 255. Without it the bytes come from
    // characters common in JSON, but the two characters outside ASCII are drawn byte by byte, so
    // even this text may be broken UTF-8.
    auto noise = [&](std::size_t length, bool anyByte) {
        static const std::string alphabet =
            "{}[]\":,\\ \n\t0123456789.-+eE truefalsnul\u00e9\u2028";
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += anyByte ? static_cast<char>(pick(256)) : alphabet[pick(alphabet.size())];
        return out;
    };

    const Timestamp now = Timestamp::now();
    const std::string good = boost::json::serialize(boost::json::object{
        {"posts", boost::json::array{boost::json::object{
                      {"handle", "@author1"},
                      {"text", "Founders looking for a designer this week"},
                      {"url", "https://x.com/a/status/" + idAt(now.addingSeconds(-60))},
                      {"likes", "3"}}}},
        {"sampled", 1}});
    const std::string update =
        R"({"jsonrpc":"2.0","method":"session/update","params":{"sessionId":"peer-session-1","update":{"sessionUpdate":"agent_message_chunk","content":{"type":"text","text":"more"}}}})";
    // In turn: posts that are no list, fields of the wrong type, an id too long for 64 bits with a
    // number too large for a double, 20000 open brackets, and a sound answer inside a code fence.
    std::vector<std::string> answers = {
        R"({"posts":"none"})",
        R"({"posts":[{"text":5,"url":[],"likes":{}}],"sampled":"x"})",
        R"({"posts":[{"url":"https://x.com/a/status/99999999999999999999999999"}],"sampled":1e999})",
        std::string(20000, '['),
        "```json\n" + good + "\n```",
    };
    std::vector<std::string> frames = {
        R"({"jsonrpc":"2.0","method":"session/update","params":{"update":{"sessionUpdate":"agent_message_chunk","content":5}}})",
        R"({"jsonrpc":"2.0","id":99999999999999999999999,"result":{"sessionId":7}})",
        R"({"jsonrpc":"2.0","id":"3","error":{"code":"x","message":[]}})",
        R"({"jsonrpc":"2.0","id":41,"method":"session/request_permission","params":{"toolCall":{"kind":["execute"]},"options":[{"optionId":null},{"optionId":"x","kind":7}]}})",
        R"({"jsonrpc":"2.0","id":42,"method":"fs/read_text_file","params":null})",
        std::string(20000, '{'),
        "\xff\xfe\xc3(",
    };
    for (int i = 0; i < 4; ++i) {
        answers.push_back(cut(good));
        answers.push_back(noise(1 + pick(400), false));
        frames.push_back(cut(update));
        frames.push_back(noise(1 + pick(200), true));
    }

    // Failed searches are retried at once, and each round's own query misses the harvest cache.
    MonitorRunner::Environment instant;
    instant.executor.sleep = [](std::chrono::duration<double>) {};
    MonitorRunner runs = runner(instant);
    for (std::size_t round = 0; round < answers.size(); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        boost::json::array sent;
        // Three frames are drawn, perhaps the same one twice. They travel as hex because the
        // settings are JSON text, which cannot carry arbitrary bytes.
        for (int n = 0; n < 3; ++n) sent.emplace_back(hex(frames[pick(frames.size())]));
        peer.set("ACP_PEER_ANSWERS",
                 boost::json::serialize(boost::json::array{boost::json::string(answers[round])}));
        peer.set("ACP_PEER_FRAMES", boost::json::serialize(sent));
        // Agents started from now on see the new script.
        grok.shutdownAll();
        const std::string id = "m" + std::to_string(round);
        Monitor monitor{
            .id = id,
            .name = "Designers " + id,
            .find = "founders hiring designers",
            .filters = MonitorFilters{std::nullopt, TweetType::all, {}, {}, {}, {}, {}},
            .operators = "designer (founders OR hiring) round" + std::to_string(round),
            .schedule = MonitorSchedule{MonitorScheduleKind::hourly, "UTC", {}, {}, {}, {}, {}},
            .notify = true,
            .emailDelivery = std::nullopt,
            .live = true,
            .createdAt = now.addingSeconds(-86400),
            .updatedAt = now.addingSeconds(-86400),
            .revision = 1,
        };
        ASSERT_TRUE(store->saveMonitor(monitor).ok());
        const MonitorRunResult result =
            runs.run({id, "grok-4", false, false, std::nullopt, std::nullopt}, Timestamp::now());
        EXPECT_NE(result.run.status, MonitorRunStatus::running);
        // Success must go together with the succeeded status; a run that ended partial and still
        // reported success would fail here.
        EXPECT_EQ(result.success, result.run.status == MonitorRunStatus::succeeded);
        const auto stored = store->run(result.run.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, result.run.status);
        EXPECT_TRUE(stored->finishedAt);
    }
}

// An agent that sends one piece of its answer and then nothing: the run ends at its stall limit
// with words that say so, and its record settles as failed; an agent that keeps talking is
// ended by the overall limit instead.
TEST_F(RunHome, AStalledAgentFailsTheRunAtItsDeadline) {
    const Timestamp now = Timestamp::now();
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
    ASSERT_TRUE(store->saveMonitor(monitor).ok());
    peer.set("ACP_PEER_SCENARIO", "hang-turn");
    struct Case {
        RunLimits limits;
        const char* says;
    };
    // The order is overall limit, then stall limit. In each case the other limit is 60 seconds,
    // far enough away that the short one must be what ends the run: 1.5 seconds of silence first,
    // then 2.5 seconds in all. The agent is the same silent one both times.
    const Case cases[] = {
        {{std::chrono::seconds(60), std::chrono::milliseconds(1500)}, "gave no output for"},
        {{std::chrono::milliseconds(2500), std::chrono::seconds(60)}, "took longer than its limit"},
    };
    for (const auto& c : cases) {
        MonitorRunner::Environment environment;
        environment.limits = [&c] { return c.limits; };
        MonitorRunner runs = runner(environment);
        const auto began = std::chrono::steady_clock::now();
        const MonitorRunResult result =
            runs.run({"m1", "grok-4", false, true, std::nullopt, std::nullopt}, Timestamp::now());
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_FALSE(result.success);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->code, "RUN_TIMEOUT");
        EXPECT_NE(result.error->message.find(c.says), std::string::npos) << result.error->message;
        // The longer limit is 60 seconds in both cases, so this bound is 80 seconds: it catches a
        // run that hangs on, while the message tells which limit was hit.
        EXPECT_LT(took, std::max(c.limits.run, c.limits.stall) + std::chrono::seconds(20));
        const auto stored = store->run(result.run.id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status, MonitorRunStatus::failed);
        ASSERT_EQ(stored->errors.size(), 1u);
        EXPECT_EQ(stored->errors[0].message, result.error->message);
    }
}

TEST(RunLimits, HostileNumbersInTheSettingsFileReadAsTheDefaults) {
    testing::TemporaryHome temp;
    const auto file = temp.root() / "Settings" / "monitor-run.json";
    std::filesystem::create_directories(file.parent_path());
    // Each pair is the expected run limit and stall limit in seconds; 600 and 180 are the
    // defaults. A run limit of 3600 is accepted, a stall limit of 3601 is not, and a missing stall
    // limit falls back without touching the run limit. 9223372036854776 seconds fit in 64 bits,
    // but as milliseconds they would pass the largest signed value, 9223372036854775807.
    const std::pair<const char*, std::pair<std::int64_t, std::int64_t>> cases[] = {
        {R"({"runTimeoutSeconds": 30, "stallTimeoutSeconds": 5})", {30, 5}},
        {R"({"runTimeoutSeconds": 0, "stallTimeoutSeconds": -1})", {600, 180}},
        {R"({"runTimeoutSeconds": 9223372036854776, "stallTimeoutSeconds": 3601})", {600, 180}},
        {R"({"runTimeoutSeconds": 1e300})", {600, 180}},
        {R"({"runTimeoutSeconds": 3600})", {3600, 180}},
        {"not json", {600, 180}},
    };
    for (const auto& [text, expected] : cases) {
        ASSERT_TRUE(Files::writeAtomically(file, text).ok());
        const RunLimits limits = RunLimits::load(temp.root());
        EXPECT_EQ(limits.run, std::chrono::seconds(expected.first)) << text;
        EXPECT_EQ(limits.stall, std::chrono::seconds(expected.second)) << text;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::monitorrunendtoendtests
