// Monitor runs with no judge service configured: the real runner over the real store, searches
// through the fake Grok CLI, and verdicts from the judge the settings name when the run starts
// (the Grok CLI on a refusing agent, or a loopback chat-completions server).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokSessionStore.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Grok/ToolProbeStore.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Judge/JudgeBackends.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Search/XAPISearchService.h"
#include "QuarryEngine/Search/XSearchService.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/FakeChatCompletions.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/FakeJudgeService.h"
#include "tests/support/PeerSettings.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::monitorrunjudgebackendstests {
namespace {
namespace QUARRY_UNIT {

// Runs one monitor over the same three posts with different judges, and checks which posts are
// kept, how the run ends and where the search mark stands. The fixture scripts the fake agent's
// search answer and saves the monitor; a test then sets a judge up and calls run, often twice over
// the same store. A post without a verdict must not get lost: the mark stays unset after such a
// run, so the next search brings the post back. The table of partial judges applies this rule to
// several ways a judge can fall short.
const std::string apiKey = "sk-live-judge-key-5f1e9a";

// Milliseconds since the Snowflake epoch, moved up 22 bits, so a later time gives a greater id. Of
// the fixture's posts, fit is 240 seconds younger than alsoFit, and its id is greater by 240000
// shifted up 22 bits, which is 1006632960000.
std::string idAt(Timestamp t) {
    return std::to_string((t.microsecondsSince1970() / 1000 - Snowflake::epochMs) << 22);
}

// One temporary home, store, vault and Grok gateway for a test, with the monitor already saved.
// makeGrok runs as a member initialiser and reads temp, fakeGrok, peer, pool and health, so these
// must stay declared above grok.
struct JudgedRun : ::testing::Test {
    testing::TemporaryHome temp;
    testing::FakeGrok fakeGrok{temp.base() / "fake"};
    testing::PeerSettings peer{temp.base() / "peer-settings.json"};
    std::filesystem::path grokBinary = testing::FakeGrok::install(temp.home() / ".local" / "bin");
    std::shared_ptr<WarmGrokWorkerPool> pool = std::make_shared<WarmGrokWorkerPool>(3);
    std::shared_ptr<GrokHealth> health =
        std::make_shared<GrokHealth>(temp.root() / "Settings" / "grok-health.json");
    std::shared_ptr<XAPICredentialStore> vault = std::make_shared<XAPICredentialStore>(
        XAPICredentialStore::vaultFile(temp.root()), std::nullopt,
        [] { return std::optional<std::string>("machine"); });
    GrokCLIService grok = makeGrok();
    XSearchService search{grok, XAPISearchService(vault, {}, {std::nullopt, health}),
                          QuarryPaths::scratch(temp.environment()),
                          XSearchService::Environment{health, vault, std::nullopt}};
    std::shared_ptr<LeadStore> store = std::make_shared<LeadStore>(temp.root(), nullptr, [] {});
    // Taken once and passed to each run as its time, so the posts keep the same ages in a test's
    // second run.
    const Timestamp now = Timestamp::now();
    const std::string fit = idAt(now.addingSeconds(-60));
    const std::string alsoFit = idAt(now.addingSeconds(-300));
    const std::string noise = idAt(now.addingSeconds(-600));
    int selections = 0;

    JudgedRun() {
        peer.set("ACP_PEER_SCENARIO", "turn");
        peer.set("ACP_PEER_LOG", (temp.base() / "peer.jsonl").string());
        boost::json::array list;
        for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
                 {fit, "Founders looking for a designer this week"},
                 {alsoFit, "We are looking for a product designer"},
                 {noise, "Nice weather for designers today"}})
            list.push_back({{"handle", "@author" + id.substr(id.size() - 3)},
                            {"text", text},
                            {"url", "https://x.com/a/status/" + id},
                            {"likes", "3"}});
        peer.set("ACP_PEER_ANSWERS",
                 boost::json::serialize(boost::json::array{boost::json::serialize(
                     boost::json::object{{"posts", list}, {"sampled", 3}})}));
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
        // EXPECT and not ASSERT: a fatal assertion returns from the function it is in, and
        // GoogleTest does not allow that in a constructor.
        EXPECT_TRUE(store->saveMonitor(monitor).ok());
    }
    ~JudgedRun() override { grok.shutdownAll(); }

    GrokCLIService makeGrok() {
        GrokCLIService::Parts p;
        // The fake agent reads its settings file at each start; the gateway's environment has
        // none of the product's settings, so no judge service is configured.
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

    // The parts hold this fixture by pointer, so the result must not be used after the test. The
    // key is read from the vault at the moment it is asked for, and a vault that cannot give it
    // counts as having no key.
    JudgeBackends backends() {
        return JudgeBackends(JudgeBackends::Parts{
            [this](const GrokAskRequest& r, std::stop_token stop) { return grok.ask(r, stop); },
            [this]() -> std::optional<std::string> {
                ++selections;
                auto key = vault->loadSecret(JudgeSelection::apiKeySlot);
                if (!key.ok()) return std::nullopt;
                return key.value();
            },
            [] { return false; },
            JudgeSettingsFile::defaultFile(temp.environment()),
            {},
            {}});
    }

    // Absent `judge`: the judge the settings name as the run starts.
    MonitorRunResult run(std::optional<RelevanceJudge> judge = std::nullopt) {
        MonitorRunner::Environment environment;
        environment.grokHealth = health;
        environment.executor.workingDir = [this] {
            return QuarryPaths::scratchPath(temp.environment());
        };
        // Copied into the callback below, which calls forRun when the runner wants a judge. The
        // settings file and the key are thus read then, and not when the runner is built. A judge
        // given by the caller takes their place.
        const JudgeBackends judges = backends();
        environment.judgeForRun = [judges, judge] {
            return MonitorRunner::judgeWith(judge ? *judge : judges.forRun());
        };
        // The place for a fixed judge is left empty below, since judgeForRun supplies one. The
        // runner is new at each call, so a second run knows the first through the store, the
        // folders and the shared Grok objects.
        MonitorRunner runner(
            store, temp.root(),
            [this](const XSearchRequest& r, const MonitorRunner::TurnSink& sink, std::stop_token) {
                return search.search(r, sink);
            },
            [](const MonitorOperatorSuggestRequest&, std::stop_token) {
                return MonitorOperatorSuggestResult{};
            },
            {}, std::make_shared<HarvestCacheStore>(temp.root()), environment);
        return runner.run({"m1", "grok-4", false, false, std::nullopt, std::nullopt}, now);
    }

    // Sorted as text, so lists to compare with must be in that order too: alsoFit, the older post,
    // before fit.
    std::vector<std::string> caught(const MonitorRunResult& result) {
        std::vector<std::string> ids;
        for (const auto& post : result.newPosts) ids.push_back(post.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Needs both halves: the settings file names the backend, address and model, while the key
    // goes into the vault. A failed ASSERT here leaves this helper but not the test that called
    // it.
    void useChatCompletions(const testing::FakeChatCompletions& fake) {
        JudgeSettings settings;
        settings.backend = JudgeBackendKind::openai;
        settings.baseURL = fake.baseURL();
        settings.model = "judge-model";
        ASSERT_TRUE(
            JudgeSettingsFile::save(settings, JudgeSettingsFile::defaultFile(temp.environment())));
        ASSERT_TRUE(vault->saveSecret(JudgeSelection::apiKeySlot, apiKey).ok());
    }
};

// Reads one JSON object from each line and keeps those whose event field is kind. A line that is
// not such an object throws; a log that does not exist gives an empty list.
std::vector<boost::json::object> peerEvents(const std::filesystem::path& file,
                                            std::string_view kind) {
    std::vector<boost::json::object> out;
    std::ifstream log(file);
    for (std::string line; std::getline(log, line);) {
        auto event = boost::json::parse(line).as_object();
        if (event.at("event").as_string() == kind) out.push_back(event);
    }
    return out;
}

TEST_F(JudgedRun, TheGrokJudgeKeepsExactlyThePostsItAccepted) {
    // Only one of the two posts with the marker is accepted: the verdicts are Grok's own.
    const std::string verdicts = boost::json::serialize(
        boost::json::object{{"verdicts", boost::json::array{{{"id", fit}, {"fit", "no"}},
                                                            {{"id", alsoFit}, {"fit", "yes"}},
                                                            {{"id", noise}, {"fit", "no"}}}}});
    // The rule answers just the prompts with this phrase, so the search prompt still gets the
    // fixture's posts. The verdicts are wrapped in a word of chat and a code fence, and must be
    // found inside them.
    peer.set("ACP_PEER_ANSWER_RULES", boost::json::serialize(boost::json::array{
                                          {{"contains", "Now judge these posts"},
                                           {"answer", "Sure. ```json\n" + verdicts + "\n```"}}}));
    MonitorRunResult result = run();
    ASSERT_TRUE(result.success) << CoreJSON::string(result.error);
    EXPECT_EQ(caught(result), std::vector<std::string>{alsoFit});

    // The judging turn ran on an agent of its own kind, started without auto-approval, and the
    // permission it was asked for was refused.
    std::vector<std::vector<std::string>> agents;
    auto entries = fakeGrok.entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].at("mode") == "agent") agents.push_back(fakeGrok.argv(i));
    EXPECT_NE(std::find(agents.begin(), agents.end(),
                        std::vector<std::string>{"agent", "--model", "grok-build", "stdio"}),
              agents.end());
    std::vector<std::string> outcomes;
    for (const auto& e : peerEvents(temp.base() / "peer.jsonl", "permission"))
        outcomes.emplace_back(e.at("outcome").as_string());
    EXPECT_NE(std::find(outcomes.begin(), outcomes.end(), "reject-1"), outcomes.end());
    // A billable Grok call of the judge's kind.
    EXPECT_EQ(health->currentSnapshot().callsByKindToday["judge"], 1);
}

TEST_F(JudgedRun, AChatCompletionsJudgeKeepsItsFitsAndTheKeyStaysSealed) {
    testing::FakeChatCompletions fake;
    fake.expect(apiKey, "judge-model");
    useChatCompletions(fake);
    MonitorRunResult result = run();
    ASSERT_TRUE(result.success) << CoreJSON::string(result.error);
    EXPECT_EQ(caught(result), (std::vector<std::string>{alsoFit, fit}));
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].authorization, "Bearer " + apiKey);
    EXPECT_EQ(selections, 1) << "the settings and the key are read once a run";

    // No file of the home or the support folder holds the key in the clear.
    for (const auto& folder : {temp.home(), temp.root()}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
            EXPECT_EQ(bytes.find(apiKey), std::string::npos) << entry.path();
        }
    }
    // The owner may read and write, nobody else anything: mode 0600. The mask leaves out bits
    // beyond the nine permission bits.
    const auto vaultMode = std::filesystem::status(vault->fileURL()).permissions();
    EXPECT_EQ(vaultMode & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(JudgedRun, AFailedJudgeFailsTheRunAndTheNextRunJudgesThePosts) {
    testing::FakeChatCompletions fake;
    fake.expect(apiKey, "judge-model");
    fake.behave(testing::FakeChatCompletions::Behaviour::malformed);
    useChatCompletions(fake);
    MonitorRunResult failed = run();
    EXPECT_FALSE(failed.success);
    ASSERT_TRUE(failed.error);
    // rfind from position 0 can match nowhere but at the start, so this tests for a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(failed.error->message.rfind("Judging through " + fake.baseURL() + " failed: ", 0), 0u)
        << failed.error->message;
    EXPECT_TRUE(failed.newPosts.empty());
    EXPECT_TRUE(store->posts().empty()) << "nothing unjudged is kept";
    EXPECT_FALSE(store->monitor("m1")->lastHarvestedId) << "the mark stays before them";

    // The same server now answers properly. With no mark set, the second search takes in the same
    // posts again, and both fits are caught as new.
    fake.behave(testing::FakeChatCompletions::Behaviour::plain);
    MonitorRunResult next = run();
    ASSERT_TRUE(next.success) << CoreJSON::string(next.error);
    EXPECT_EQ(caught(next), (std::vector<std::string>{alsoFit, fit}));
}

// A judge that answers only part of a batch, through a real backend: the posts without a verdict
// are asked for again once, alone; those still unanswered are unjudged, so the run is partial
// (or failed when nothing was judged), says how many went unjudged, and holds the mark; the next
// run, with a judge that answers, keeps them.
struct PartialJudge {
    const char* name;
    // Sets the judge up for the first run; given the fixture, the fake server (used by the
    // openai road) and the posts' ids.
    std::function<void(JudgedRun&, testing::FakeChatCompletions&)> first;
    // The judge of the second run answers every post.
    std::function<void(JudgedRun&, testing::FakeChatCompletions&)> second;
    MonitorRunStatus status;
    // Posts kept by the first run, and left unjudged by it, by their place: 0 fit, 1 alsoFit,
    // 2 noise.
    std::vector<int> kept;
    // Together with the number of posts in kept this makes 3, because the judges of the table call
    // each post they answer for a fit.
    std::int64_t unjudged;
    // For the openai road: the posts the second request asked for again.
    std::vector<int> askedAgain;
};

std::string grokVerdicts(const std::vector<std::pair<std::string, std::string>>& verdicts) {
    boost::json::array list;
    for (const auto& [id, fit] : verdicts) list.push_back({{"id", id}, {"fit", fit}});
    return boost::json::serialize(boost::json::object{{"verdicts", list}});
}

// Can be used between two runs of a test: once the running agents are shut down, the next run has
// to start new ones, and these answer by the new rule.
void grokAnswers(JudgedRun& t, const std::string& answer) {
    t.peer.set("ACP_PEER_ANSWER_RULES",
               boost::json::serialize(boost::json::array{
                   {{"contains", "Now judge these posts"}, {"answer", answer}}}));
    // The agents read their settings as they start.
    t.grok.shutdownAll();
}

// All three texts hold the marker, the weather post through "designers". Without this marker the
// weather post is judged no, and its return in the next run could not be seen.
void openAIBehaves(JudgedRun& t, testing::FakeChatCompletions& fake,
                   testing::FakeChatCompletions::Behaviour behaviour) {
    fake.expect(apiKey, "judge-model");
    // Every post of the fixture is a fit, so that each one left unjudged shows in the next run.
    fake.setMarker("designer");
    fake.behave(behaviour);
    t.useChatCompletions(fake);
}

const std::vector<PartialJudge>& partialJudges() {
    using B = testing::FakeChatCompletions::Behaviour;
    // Changes just the behaviour: the key, the model, the marker and the settings file stay as
    // openAIBehaves left them.
    auto answersAll = [](JudgedRun&, testing::FakeChatCompletions& fake) { fake.behave(B::plain); };
    auto grokAll = [](JudgedRun& t, testing::FakeChatCompletions&) {
        grokAnswers(t, grokVerdicts({{t.fit, "yes"}, {t.alsoFit, "yes"}, {t.noise, "yes"}}));
    };
    // The first two rows leave the same post unjudged by different ways. Skipping the last of
    // three leaves noise; asked for alone it is again the last, so it gets no verdict. Answering
    // the first only leaves alsoFit and noise; in the second request alsoFit comes first and is
    // judged, and noise is left. Both keep 0 and 1, but the second request differs: {2} against
    // {1, 2}.
    static const std::vector<PartialJudge> table = {
        {"openai skipping the last post",
         [](JudgedRun& t, testing::FakeChatCompletions& f) { openAIBehaves(t, f, B::skipLast); },
         answersAll,
         MonitorRunStatus::partial,
         {0, 1},
         1,
         {2}},
        {"openai answering only the first post",
         [](JudgedRun& t, testing::FakeChatCompletions& f) { openAIBehaves(t, f, B::firstOnly); },
         answersAll,
         MonitorRunStatus::partial,
         {0, 1},
         1,
         {1, 2}},
        {"openai answering only ids it was not asked about",
         [](JudgedRun& t, testing::FakeChatCompletions& f) { openAIBehaves(t, f, B::foreignIds); },
         answersAll,
         MonitorRunStatus::failed,
         {},
         3,
         {0, 1, 2}},
        {"grok answering only the first post",
         [](JudgedRun& t, testing::FakeChatCompletions&) {
             // Grok gives the same scripted answer when asked again, so the second try adds
             // nothing: two posts stay unjudged, where the server that answers the first post of
             // each request leaves one.
             grokAnswers(t, grokVerdicts({{t.fit, "yes"}}));
         },
         grokAll,
         MonitorRunStatus::partial,
         {0},
         2,
         {}},
        {"grok skipping a post",
         [](JudgedRun& t, testing::FakeChatCompletions&) {
             // The gap is in the middle of the batch, so verdicts have to be matched by id and not
             // by place.
             grokAnswers(t, grokVerdicts({{t.fit, "yes"}, {t.noise, "yes"}}));
         },
         grokAll,
         MonitorRunStatus::partial,
         {0, 2},
         1,
         {}},
        {"grok answering only ids it was not asked about",
         [](JudgedRun& t, testing::FakeChatCompletions&) {
             // One id has the look of a post's and the other is not even a number; neither belongs
             // to the batch, so no post is judged and the run fails.
             grokAnswers(t, grokVerdicts({{"1934175709295542272", "yes"}, {"x", "yes"}}));
         },
         grokAll,
         MonitorRunStatus::failed,
         {},
         3,
         {}},
    };
    return table;
}

struct PartlyJudgedRun : JudgedRun, ::testing::WithParamInterface<std::size_t> {};

TEST_P(PartlyJudgedRun, UnjudgedPostsHoldTheMarkAndTheNextRunKeepsThem) {
    const PartialJudge& c = partialJudges()[GetParam()];
    SCOPED_TRACE(c.name);
    const std::vector<std::string> ids = {fit, alsoFit, noise};
    auto byPlace = [&](const std::vector<int>& places) {
        std::vector<std::string> out;
        for (int place : places) out.push_back(ids[static_cast<std::size_t>(place)]);
        std::sort(out.begin(), out.end());
        return out;
    };
    testing::FakeChatCompletions fake;
    c.first(*this, fake);

    MonitorRunResult first = run();
    EXPECT_EQ(first.run.status, c.status) << CoreJSON::string(first.run);
    // A partial run counts as a success; of the statuses in the table, failed alone does not.
    EXPECT_EQ(first.success, c.status != MonitorRunStatus::failed);
    EXPECT_EQ(caught(first), byPlace(c.kept));
    auto stored = store->run(first.run.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->postsUnjudged, c.unjudged);
    ASSERT_FALSE(stored->errors.empty());
    // For the first row the message begins "The judge gave no verdict for 1 of 3 posts". The last
    // error is the one compared, so others may stand before it.
    EXPECT_EQ(stored->errors.back().message.rfind("The judge gave no verdict for " +
                                                      std::to_string(c.unjudged) +
                                                      " of 3 posts, even when asked again",
                                                  0),
              0u)
        << stored->errors.back().message;
    EXPECT_FALSE(store->monitor("m1")->lastHarvestedId) << "the mark stays before them";
    if (!c.askedAgain.empty()) {
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 2u) << "asked again once";
        std::vector<std::string> again = requests[1].postIds;
        std::sort(again.begin(), again.end());
        EXPECT_EQ(again, byPlace(c.askedAgain));
    }

    c.second(*this, fake);
    MonitorRunResult next = run();
    ASSERT_TRUE(next.success) << CoreJSON::string(next.error);
    EXPECT_EQ(next.run.status, MonitorRunStatus::succeeded);
    // With nothing left unjudged the count is absent, not zero.
    EXPECT_EQ(next.run.postsUnjudged, std::nullopt);
    // The posts kept by the first run come back in the second search but are in the store already,
    // so they are not new: with 0 and 1 kept, place 2 is expected.
    std::vector<int> rest;
    for (int place = 0; place < 3; ++place)
        if (std::find(c.kept.begin(), c.kept.end(), place) == c.kept.end()) rest.push_back(place);
    EXPECT_EQ(caught(next), byPlace(rest)) << "the posts left unjudged are kept now";
    EXPECT_EQ(store->posts().size(), 3u);
    // The mark moves now, to the newest of the three posts, even in rows where that post was kept
    // by the first run.
    EXPECT_EQ(store->monitor("m1")->lastHarvestedId, fit);
}

// The judge service's road: its verdicts for a post it was not asked about count for nothing,
// and the post it skipped, asked for again alone, stays unjudged until the next run.
TEST_F(JudgedRun, APostTheJudgeServiceSkipsIsAskedForAgainThenLeftForTheNextRun) {
    using Service = testing::FakeJudgeService;
    Service service;
    // The three jobs in order: the first run's batch, its second try for the missing post, and the
    // next run's batch.
    service.scriptSubmit({{200, Service::submitted("j1")},
                          {200, Service::submitted("j2")},
                          {200, Service::submitted("j3")}});
    // j1 has no verdict for alsoFit. j2 answers for fit with a 9 added, an id that was not asked
    // about, so alsoFit stays unjudged. j3 covers the three posts.
    service.scriptResult(
        {{200, Service::result("done", Service::Verdicts{{fit, "yes"}, {noise, "no"}})},
         {200, Service::result("done", Service::Verdicts{{fit + "9", "yes"}})},
         {200, Service::result("done",
                               Service::Verdicts{{fit, "yes"}, {alsoFit, "yes"}, {noise, "no"}})}});
    const RelevanceJudge judge(
        JudgeWorkerService::make(service.baseURL(), "", "m", 5, 0.05, [](auto, auto) {}),
        "inst_service");

    MonitorRunResult first = run(judge);
    ASSERT_TRUE(first.success) << CoreJSON::string(first.error);
    EXPECT_EQ(first.run.status, MonitorRunStatus::partial);
    EXPECT_EQ(first.run.postsUnjudged, 1);
    EXPECT_EQ(caught(first), std::vector<std::string>{fit});
    const auto submits = service.requests("/submit");
    ASSERT_EQ(submits.size(), 2u);
    EXPECT_EQ(boost::json::parse(submits[1].body).at("postIds"), boost::json::array{alsoFit});
    EXPECT_FALSE(store->monitor("m1")->lastHarvestedId);

    MonitorRunResult next = run(judge);
    ASSERT_TRUE(next.success) << CoreJSON::string(next.error);
    EXPECT_EQ(next.run.status, MonitorRunStatus::succeeded);
    // The service accepts fit again, but it was stored by the first run and is not new.
    EXPECT_EQ(caught(next), std::vector<std::string>{alsoFit});
    EXPECT_EQ(store->monitor("m1")->lastHarvestedId, fit);
}

// The range stops before its end value, so it covers the indexes 0 to size - 1 and grows with the
// table.
INSTANTIATE_TEST_SUITE_P(Judges, PartlyJudgedRun,
                         ::testing::Range<std::size_t>(0, partialJudges().size()));

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::monitorrunjudgebackendstests
