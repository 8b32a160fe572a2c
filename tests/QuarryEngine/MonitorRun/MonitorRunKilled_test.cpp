// Monitor runs in a real process that is killed outright, again and again, before each of a
// run's rewrites and at random moments: the store file is always whole, every run the process
// saw finish is in it with its posts, and the monitor's mark never stands past posts the file
// does not hold.

#include <signal.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

constexpr int postsPerRun = 5;

// The k-th post (from 1) of a search made at `ms`: ids of one search share their time.
std::string postIdAt(std::int64_t ms, int k) {
    return std::to_string(((ms - Snowflake::epochMs) << 22) + k);
}

Monitor designers(const std::string& mark) {
    Monitor m{};
    m.id = "m1";
    m.name = "Designers";
    m.find = "founders hiring designers";
    m.filters.tweetType = TweetType::all;
    m.operators = "designer hiring";
    m.schedule = MonitorSchedule{MonitorScheduleKind::hourly, "UTC", {}, {}, {}, {}, {}};
    m.live = true;
    m.createdAt = m.updatedAt = Timestamp::now().addingSeconds(-86400);
    m.revision = 1;
    m.lastHarvestedId = mark;
    return m;
}

// Runs the monitor of the store at args[0] until it is killed, printing "ACK <run id>" after
// each run that ended in success. Each search answers posts newer than the mark. With args[1]
// above 0, the process kills itself just before that rewrite (from 1) of its second run.
QY_TEST_HELPER(monitorRunsUntilKilled) {
    const std::filesystem::path root = args.at(0);
    const int killAt = std::stoi(args.at(1));
    int acknowledged = 0;
    int rewrites = 0;
    auto store = std::make_shared<LeadStore>(
        root,
        [&]() -> std::optional<std::string> {
            if (acknowledged == 1 && ++rewrites == killAt) ::raise(SIGKILL);
            return std::nullopt;
        },
        [] {});
    MonitorRunner::Environment env;
    env.grokHealth = std::make_shared<GrokHealth>(root / "Settings/grok-health.json");
    env.executor.sleep = [](std::chrono::duration<double>) {};
    MonitorRunner runner(
        store, root,
        [](const XSearchRequest& r, const MonitorRunner::TurnSink&, std::stop_token) {
            XSearchResult out{true, r.query, r.model, {}, {}, {}, {}, {}, std::string("grok")};
            const std::int64_t ms = Timestamp::now().microsecondsSince1970() / 1000;
            for (int k = postsPerRun; k >= 1; --k) {
                XPost x{};
                x.handle = "founder" + std::to_string(k);
                x.text = "founders hiring a designer";
                x.url = "https://x.com/f/status/" + postIdAt(ms, k);
                out.posts.push_back(x);
            }
            return out;
        },
        [](const MonitorOperatorSuggestRequest&, std::stop_token) {
            return MonitorOperatorSuggestResult{};
        },
        [](const RelevanceJudgeRequest& r, const MonitorRunner::TurnSink&, std::stop_token) {
            RelevanceJudgeResult out{};
            out.success = true;
            for (const auto& p : r.posts)
                out.decisions.push_back({p.postId, RelevanceJudgment::strong, "fits", "hiring"});
            return out;
        },
        nullptr, env);
    for (;;) {
        // A millisecond apart at least, so that every search's posts are newer than the mark.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        auto result = runner.run({"m1", "grok-test", false, false, std::nullopt, std::nullopt},
                                 Timestamp::now());
        if (!result.success) return 3;
        // One write: a line is never cut short by the kill.
        const std::string line = "ACK " + result.run.id + "\n";
        if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) return 4;
        // A run with fewer rewrites than the kill point ends the process here.
        if (++acknowledged == 2 && killAt > 0) return 5;
    }
}

TEST(MonitorRunKilled, AKilledRunKeepsEveryAcknowledgedRunAndNeverPassesTheMark) {
    testing::TemporaryHome home;
    const std::string firstMark =
        postIdAt(Timestamp::now().addingSeconds(-3600).microsecondsSince1970() / 1000, 1);
    {
        // A few megabytes, so that a kill often lands inside a write.
        LeadStore seed(home.root(), nullptr, [] {});
        ASSERT_TRUE(seed.saveMonitor(designers(firstMark)).ok());
        std::vector<CaughtPostUpsert> bulk;
        for (int i = 0; i < 10; ++i) {
            TweetData t{};
            t.postId = "seed" + std::to_string(i);
            t.handle = "seeder";
            t.text = std::string(200000, static_cast<char>('a' + i));
            bulk.push_back({t, {}, MatchStrength::weak, std::nullopt, std::nullopt});
        }
        ASSERT_TRUE(seed.upsertCaughtPosts("other", bulk, Timestamp::now()).front().persisted());
    }

    // Killed just before each of a run's two rewrites, then at random moments.
    std::mt19937 random(20261217);
    std::vector<std::string> acknowledged;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int killAt = round < 2 ? round + 1 : 0;
        auto spawned = Subprocess::spawn(testing::helper(
            "monitorRunsUntilKilled", {home.root().string(), std::to_string(killAt)}));
        ASSERT_TRUE(spawned.ok());
        Subprocess child = std::move(spawned.value());
        std::string line = testing::readLine(child.standardOutput(), std::chrono::seconds(60));
        ASSERT_TRUE(line.starts_with("ACK ")) << line;
        acknowledged.push_back(line.substr(4));
        if (killAt == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
            child.signalGroup(SIGKILL);
        }
        auto exit = child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit);
        ASSERT_EQ(exit->signal, SIGKILL) << "exit code " << exit->exitCode.value_or(-1);
        while (!(line = testing::readLine(child.standardOutput(), std::chrono::seconds(5))).empty())
            if (line.starts_with("ACK ")) acknowledged.push_back(line.substr(4));
        ASSERT_EQ(LeadStore::inspectLoadState(home.root()), MonitorStoreLoadState::loaded);
        // The mark is the newest post of the search that set it: all of that search is stored.
        LeadStore store(home.root(), nullptr, [] {});
        const std::optional<std::string> mark = store.monitor("m1")->lastHarvestedId;
        ASSERT_TRUE(mark);
        ASSERT_NE(*mark, firstMark);
        const std::uint64_t newest = std::stoull(*mark);
        for (std::uint64_t k = 0; k < postsPerRun; ++k)
            EXPECT_TRUE(store.caughtPost(std::to_string(newest - k))) << newest - k;
    }

    LeadStore store(home.root(), nullptr, [] {});
    for (const std::string& id : acknowledged) {
        auto run = store.run(id);
        ASSERT_TRUE(run) << id;
        EXPECT_EQ(run->status, MonitorRunStatus::succeeded) << id;
        EXPECT_EQ(run->newPosts, postsPerRun) << id;
    }
    // And no run stored part of its posts.
    std::set<std::uint64_t> searches;
    std::size_t caught = 0;
    for (const CaughtPost& post : store.posts())
        if (post.monitorIds == std::vector<std::string>{"m1"}) {
            ++caught;
            searches.insert(std::stoull(post.id) >> 22);
        }
    EXPECT_EQ(caught, searches.size() * postsPerRun);
    EXPECT_GE(searches.size(), acknowledged.size());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
