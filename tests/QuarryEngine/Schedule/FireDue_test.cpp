// The fire-due pass over the real scheduler, runner, lead store and harvest pool in a temporary
// support folder, with scripted search and judge functions.

#include <chrono>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "QuarryEngine/Schedule/MonitorScheduler.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Schedule/ScheduleTestSupport.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace std::chrono_literals;

// A snowflake id holds the milliseconds since its epoch above the low 22 bits. Leaving those bits
// at zero gives the smallest id for that millisecond.
std::string idAt(std::int64_t ms) {
    return std::to_string((ms - Snowflake::epochMs) << 22);
}

// Posts just below the query's max_id, else below the real clock.
std::vector<XPost> postsFor(const XSearchRequest& r, const std::vector<std::string>& texts) {
    // One minute before now, in milliseconds, so that the posts are recent but not in the future.
    std::int64_t top = Timestamp::now().microsecondsSince1970() / 1000 - 60000;
    if (auto at = r.query.find("max_id:"); at != std::string::npos) {
        // Skips the 7 characters of "max_id:" and reads up to the next space. With no space after
        // it, the length is huge and substr stops at the end of the query.
        auto id = r.query.substr(at + 7, r.query.find(' ', at + 7) - at - 7);
        // One second below the given id, so a follow-up page holds older posts than the page
        // before it and does not repeat its ids.
        top = Snowflake::timestampMs(id).value_or(top) - 1000;
    }
    std::vector<XPost> out;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        XPost x{};
        // Posts are one second apart, newest first, so ids fall as k rises.
        const std::string id = idAt(top - static_cast<std::int64_t>(k) * 1000);
        x.handle = "user" + id.substr(id.size() - 5);
        x.text = texts[k];
        x.url = "https://x.com/u/status/" + id;
        out.push_back(std::move(x));
    }
    return out;
}

Monitor monitor(const std::string& id, const std::string& find, const std::string& operators,
                bool notify, std::optional<std::int64_t> effective = std::nullopt) {
    // Created a day ago with an hourly schedule, so the monitor is already due in the first pass.
    // The optional effective interval, in seconds, is what later decides how long a pooled harvest
    // lasts.
    auto m = testing::scheduledMonitor(
        id, MonitorSchedule{MonitorScheduleKind::hourly, "UTC", {}, {}, {}, {}, effective},
        Timestamp::now().addingSeconds(-86400));
    m.find = find;
    m.operators = operators;
    m.notify = notify;
    return m;
}

// Holds the real stores together with the records kept by the scripted search and judge functions.
// A scheduler built here is temporary, so whatever carries over from one pass to the next does so
// through the shared store, pool and health objects. The scripted functions capture this fixture,
// so a scheduler must not outlive it.
struct Pass : ::testing::Test {
    testing::TemporaryHome home;
    std::shared_ptr<LeadStore> store =
        std::make_shared<LeadStore>(home.root(), LeadStore::PreRewriteHook{}, [] {});
    std::shared_ptr<GrokHealth> health =
        std::make_shared<GrokHealth>(home.root() / "Settings" / "grok-health.json");
    std::shared_ptr<HarvestPoolStore> pool = std::make_shared<HarvestPoolStore>(home.root());
    std::mutex lock;
    std::vector<std::string> searched;
    std::map<std::string, std::vector<std::string>> judgedTexts;
    // Called before a batch is judged; a test replaces it to change the store in the middle of a
    // pass.
    std::function<void(const RelevanceJudgeRequest&)> onJudge = [](const auto&) {};

    MonitorScheduler scheduler() {
        MonitorRunner::Environment env;
        env.grokHealth = health;
        // Replaces the executor's waiting with nothing, so pauses between its steps cost the test
        // no time.
        env.executor.sleep = [](std::chrono::duration<double>) {};
        MonitorRunner runner(
            store, home.root(),
            [this](const XSearchRequest& r, const MonitorRunner::TurnSink&, std::stop_token) {
                {
                    std::lock_guard guard(lock);
                    searched.push_back(r.query);
                }
                // The texts are the same for any query, with new ids per page. Two match the
                // coffee words, one matches yoga and one matches neither, so a test can see which
                // posts were filtered out before judging.
                return XSearchResult{true,
                                     r.query,
                                     r.model,
                                     postsFor(r, {"Fresh COFFEE beans in", "a new espresso bar",
                                                  "yoga studio opens", "nothing to see"}),
                                     {},
                                     {},
                                     {},
                                     {},
                                     std::string("grok")};
            },
            [](const MonitorOperatorSuggestRequest&, std::stop_token) {
                return MonitorOperatorSuggestResult{};
            },
            [this](const RelevanceJudgeRequest& r, const MonitorRunner::TurnSink&,
                   std::stop_token) {
                onJudge(r);
                RelevanceJudgeResult out{};
                out.success = true;
                // Judges every post strong, so a post missing from the judged texts was removed
                // earlier and not rejected here.
                for (const auto& p : r.posts) {
                    judgedTexts[r.monitor.id].push_back(p.text);
                    out.decisions.push_back({p.postId, RelevanceJudgment::strong, "fits", {}});
                }
                return out;
            },
            nullptr, env);
        return MonitorScheduler(store, runner, pool, std::nullopt, health);
    }

    // The stagger in seconds is the one setting these tests vary.
    MonitorScheduleRequest request(double stagger) {
        return MonitorScheduleRequest{MonitorScheduleAction::fireDue, "grok-build", false, stagger};
    }
};

// Follows one pass through its stages: grouping monitors that share words, harvesting once for the
// group, judging per member, filling the pool, then deciding on notices. The numbers are chosen so
// that a wrong member or a wrong time gives a different result.
TEST_F(Pass, AloneAndAsAClusterWithStaggerPoolAndADeletedMember) {
    // A alone; B, C and D share their words, and C's operators are the longest.
    ASSERT_TRUE(store->saveMonitor(monitor("A", "yoga studio", "yoga studio", true)).ok());
    ASSERT_TRUE(store
                    ->saveMonitor(monitor("B", "coffee roaster espresso", "coffee roaster espresso",
                                          false, 10800))
                    .ok());
    // The two trailing spaces make these operators the longest, which makes C the canonical member
    // that searches for the whole cluster.
    ASSERT_TRUE(store
                    ->saveMonitor(monitor("C", "coffee roaster espresso",
                                          "coffee roaster espresso  ", true, 5400))
                    .ok());
    ASSERT_TRUE(store
                    ->saveMonitor(monitor("D", "coffee roaster espresso", "coffee roaster espresso",
                                          true, 1800))
                    .ok());
    // D is deleted while the canonical monitor is judged.
    onJudge = [&](const RelevanceJudgeRequest& r) {
        // By now the pass has already chosen its due monitors with D among them, so D has to be
        // dropped when its turn comes and not run from the earlier list.
        if (r.monitor.id == "C") {
            ASSERT_TRUE(store->deleteMonitor("D").value());
        }
    };

    const Timestamp now = Timestamp::now();
    const auto started = std::chrono::steady_clock::now();
    auto result = scheduler().fireDue(request(30), now);
    // Sleeping through a stagger of 30 seconds would break this bound of 20.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << "the stagger is never slept";

    // A, B and C; the deleted D leaves no run behind. C's harvest has to exist before B can be
    // judged on it, yet the results list B first.
    ASSERT_EQ(result.runs.size(), 3u);
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.operation, MonitorScheduleAction::fireDue);
    std::vector<std::pair<std::string, Timestamp>> stamped;
    for (const auto& run : result.runs) stamped.emplace_back(run.monitorId, run.scheduledAt);
    // Positions 0 (A), 1 (the cluster); C and D keep their positions though skipped.
    EXPECT_EQ(stamped,
              (std::vector<std::pair<std::string, Timestamp>>{
                  {"A", now}, {"B", now.addingSeconds(30)}, {"C", now.addingSeconds(30)}}));
    // Records take their times from the real clock, not from the stagger.
    for (const auto& run : result.runs) {
        // A start time shifted by the stagger would be at or after now plus 30 seconds.
        EXPECT_LT(run.result.run.startedAt, now.addingSeconds(30));
        EXPECT_TRUE(run.result.success) << run.monitorId;
    }

    // Only A and the canonical C searched; B judged C's harvest cut to its own words.
    for (const auto& query : searched)
        EXPECT_TRUE(query.starts_with("yoga studio") ||
                    query.starts_with("coffee roaster espresso"))
            << query;
    EXPECT_EQ(judgedTexts.count("B"), 1u);
    // The set folds repeats, since later pages return the same texts. One shared word in any case
    // is enough to keep a post, so "roaster" need not appear.
    std::set<std::string> bTexts(judgedTexts["B"].begin(), judgedTexts["B"].end());
    EXPECT_EQ(bTexts, (std::set<std::string>{"Fresh COFFEE beans in", "a new espresso bar"}));
    EXPECT_FALSE(judgedTexts.count("D"));
    // B made no search of its own but still carries a receipt for the shared harvest.
    EXPECT_TRUE(result.runs[1].result.run.harvestReceipt);

    // The pool holds C's harvest, stamped with the cluster's run time, for the smallest
    // effective interval among the members still stored.
    auto entry = pool->entry(result.runs[2].result.run.harvestReceipt->clusterId, now);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->harvestedAt, now.addingSeconds(30));
    // C's 5400 is below B's 10800. D's 1800 would have been smaller still, but D is gone, so the
    // entry expires 5430 seconds after now.
    EXPECT_EQ(entry->expiresAt, now.addingSeconds(30 + 5400));
    EXPECT_EQ(entry->posts, result.runs[2].result.harvestedPosts);
    // The pool and the stored monitor must agree on how far the harvest reached.
    EXPECT_EQ(entry->lastHarvestedId, store->monitor("C")->lastHarvestedId);

    // Notices: A and C notify, B's are off; every decision is listed.
    ASSERT_EQ(result.notifications.size(), 3u);
    EXPECT_TRUE(result.notifications[0].shouldNotify);
    EXPECT_EQ(result.notifications[1].suppression, MonitorNotificationSuppression::policyDisabled);
    EXPECT_TRUE(result.notifications[2].shouldNotify);
    // The message counts the notices to be shown, 2, not the 3 decisions listed.
    EXPECT_EQ(result.message, "fired 3 due monitors; 2 notifications");
    ASSERT_EQ(result.failureNotifications.size(), 1u) << "B's notices are off";
    EXPECT_EQ(result.failureNotifications[0].suppression,
              MonitorNotificationSuppression::policyDisabled);

    // The view after the pass shows the new runs: nobody is due any more.
    ASSERT_EQ(result.schedules.size(), 3u);
    for (const auto& s : result.schedules) EXPECT_FALSE(s.due) << s.monitorId;

    // A second pass finds nothing due; plurals for zero.
    auto idle = scheduler().fireDue(request(30), now);
    EXPECT_TRUE(idle.success);
    EXPECT_TRUE(idle.runs.empty());
    EXPECT_EQ(idle.message, "fired 0 due monitors; 0 notifications");
}

TEST_F(Pass, OneRunOneNoticeAndAStaggerThatCannotOverflow) {
    ASSERT_TRUE(store->saveMonitor(monitor("A", "yoga studio", "yoga studio", true)).ok());
    const Timestamp now = Timestamp::now();
    // A is at position 0, and 0 times infinity is not a number, so the stagger must be clamped
    // before it is multiplied. Clamped to 86400, it adds 0 and A is stamped with now.
    auto result = scheduler().fireDue(request(std::numeric_limits<double>::infinity()), now);
    ASSERT_EQ(result.runs.size(), 1u);
    EXPECT_EQ(result.runs[0].scheduledAt, now);
    EXPECT_EQ(result.message, "fired 1 due monitor; 1 notification");
    for (auto [given, clamped] :
         std::vector<std::pair<double, double>>{{-5, 0},
                                                {std::nan(""), 0},
                                                {12.5, 12.5},
                                                {1e300, 86400},
                                                {std::numeric_limits<double>::infinity(), 86400}}) {
        // Finite values inside 0 to 86400 pass unchanged, as 12.5 does. Larger ones are cut to one
        // day, while negative ones and NaN become 0.
        EXPECT_EQ(MonitorScheduler::clampedStagger(given), clamped);
    }
}

TEST_F(Pass, ARefusedGateRunsNothing) {
    ASSERT_TRUE(store->saveMonitor(monitor("A", "yoga studio", "yoga studio", true)).ok());
    const ErrorEnvelope quota{"GROK_QUOTA_EXCEEDED", "used up", {}, {}, false, false, {}, {}};
    // Quota failures are recorded up front, through the health object the scheduler shares, so the
    // gate is already closed when the pass asks.
    for (int i = 0; i < 3; ++i) health->recordFailure(quota);
    const Timestamp now = Timestamp::now();
    auto sched = scheduler();
    // Taken for the same time as the pass, so any difference afterwards would come from the pass
    // itself.
    const auto before = sched.scheduledMonitors(now);
    auto result = sched.fireDue(request(30), now);
    EXPECT_FALSE(result.success);
    EXPECT_TRUE(result.runs.empty());
    EXPECT_TRUE(result.notifications.empty());
    EXPECT_TRUE(searched.empty());
    EXPECT_EQ(result.schedules, before);
    // Asks the health object for its own reason, so the test ties the message to that text without
    // repeating the wording.
    const auto gate = health->gateDecision(false, GrokCallBudget::defaultBudget(), {});
    ASSERT_TRUE(gate.reason);
    EXPECT_EQ(result.message, *gate.reason);
    ASSERT_EQ(result.failureNotifications.size(), 1u);
    // The notice speaks for the application as a whole and gives the gate's reason as its body.
    const auto& fleet = result.failureNotifications[0];
    EXPECT_TRUE(fleet.shouldNotify);
    EXPECT_EQ(fleet.notification->title, "Quarry paused \u2014 Grok credits exhausted");
    EXPECT_EQ(fleet.notification->body, *gate.reason);
    // A refused pass leaves no record, not even a failed run, so it does not look as if the
    // monitor had run.
    EXPECT_TRUE(store->runs().empty());
}

// Tests the filter by itself. A member keeps a post that contains at least one of its words; "tea
// only" contains neither and is dropped.
TEST(FireDueFilter, MemberShareOfASharedHarvest) {
    auto withText = [](const std::string& text) {
        TweetData t{};
        t.postId = text;
        t.text = text;
        return t;
    };
    const std::vector<TweetData> posts = {withText("COFFEE time"), withText("espressos"),
                                          withText("tea only")};
    auto member = monitor("B", "coffee espresso", "", true);
    auto kept = MonitorScheduler::filterPosts(posts, member);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].text, "COFFEE time") << "any case";
    EXPECT_EQ(kept[1].text, "espressos") << "inside a longer word";
    // A monitor without words has nothing to filter by, so it receives the whole harvest and not
    // an empty one.
    auto wordless = monitor("W", "", "", true);
    EXPECT_EQ(MonitorScheduler::filterPosts(posts, wordless).size(), 3u);
}

QY_TEST_HELPER(writeMonitors) {
    LeadStore store(args.at(0), {}, [] {});
    for (int i = 0; i < std::stoi(args.at(1)); ++i) {
        // A manual schedule keeps these monitors from becoming due, so they add no runs to the
        // pass in the other process.
        auto m = testing::scheduledMonitor(
            "w" + std::to_string(i),
            MonitorSchedule{MonitorScheduleKind::manual, "UTC", {}, {}, {}, {}, {}},
            Timestamp::now());
        // A failed save ends the child with a nonzero code, which the parent's exit check reports.
        if (!store.saveMonitor(m).ok()) return 2;
    }
    return 0;
}

TEST_F(Pass, AnotherProcessWritingDuringThePassLosesNothing) {
    for (const char* id : {"A", "B"})
        ASSERT_TRUE(store->saveMonitor(monitor(id, std::string("topic ") + id, id, true)).ok());
    // Started before the pass and waited for after it, so both processes can be writing to the
    // same folder at once.
    auto spawned =
        Subprocess::spawn(testing::helper("writeMonitors", {home.root().string(), "40"}));
    ASSERT_TRUE(spawned.ok());
    // With a stagger of 0, both monitors are stamped with the time of the pass.
    auto result = scheduler().fireDue(request(0), Timestamp::now());
    auto exit = spawned.value().wait(std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(result.runs.size(), 2u);

    // Reads from disk with a new store, because the fixture's own store could still hold entries
    // that the file has lost.
    LeadStore fresh(home.root(), {}, [] {});
    // The 2 monitors saved here plus 40 from the child. The loop below checks the other direction,
    // that the child's writes did not remove the runs of this pass.
    EXPECT_EQ(fresh.monitors().size(), 42u);
    for (const auto& run : result.runs) EXPECT_TRUE(fresh.run(run.result.run.id)) << run.monitorId;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
