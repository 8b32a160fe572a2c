/*
 * Checks how failures, call counts and budgets decide whether Grok may be called, together with
 * the quota texts, the preferences file and the fleet semaphore. Health objects record calls and
 * failures in a snapshot; the gate, the status and the notification checks then combine it with
 * recent runs, the key flag and the preferences. The fixture supplies a clock moved by hand, so
 * waits and day changes take no real time. One test instead lets child processes write the same
 * health file at once, through the helper defined first. The semaphore test uses real threads and
 * reads its log lines from standard error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Grok/FleetGrokSemaphore.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Records `count` calls on the health file named.
QY_TEST_HELPER(recordCalls) {
    // Takes the health file and the number of calls. A missing argument or a count that is not a
    // number throws before the first call is recorded.
    quarry::GrokHealth health(std::filesystem::path(args.at(0)));
    for (int i = 0, n = std::stoi(args.at(1)); i < n; ++i)
        health.recordCall(quarry::GrokCallKind::search, 10, 1);
    return 0;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;

// A clock the test moves, and a calendar one hour east of UTC.
struct HealthFixture {
    testing::TemporaryHome temp;
    Timestamp now = Timestamp::fromSeconds(1767225600); // 2026-01-01T00:00:00Z, 01:00 local
    bool key = false;
    std::filesystem::path file = temp.root() / "Settings" / "grok-health.json";
    std::filesystem::path prefs = temp.root() / "Settings" / "grok-preferences.json";

    // Shifts the time into local seconds, cuts it to a whole day and shifts it back. For
    // 1767225600 the local value is 1767229200, which is 3600 past a day, so the result is
    // 1767222000, or 23:00 UTC the evening before. The doubled remainder keeps the cut downward
    // for times before 1970, where a single % would be negative.
    static Timestamp localStart(Timestamp t) {
        auto local = t.floorSeconds() + 3600;
        return Timestamp::fromSeconds(local - (local % 86400 + 86400) % 86400 - 3600);
    }
    // The clock and the key callback hold this fixture's address, so the health object must not
    // outlive it. In return, later changes to now and key reach an object that already exists.
    std::unique_ptr<GrokHealth> make() {
        GrokHealth::Environment env;
        env.clock = [this] { return now; };
        env.startOfDay = localStart;
        // Two times share a day exactly when their local midnights agree, so this check cannot
        // drift from startOfDay.
        env.isSameDay = [](Timestamp a, Timestamp b) { return localStart(a) == localStart(b); };
        env.hasVerifiedKey = [this] { return key; };
        env.preferencesFile = prefs;
        return std::make_unique<GrokHealth>(file, env);
    }
    void advance(double seconds) {
        now = Timestamp::fromSecondsSince1970(now.secondsSince1970() + seconds);
    }
};

// The remaining fields stay empty or false, which leaves the code and the message as the only
// things a classification can rest on.
ErrorEnvelope failure(std::string code, std::string message) {
    return ErrorEnvelope{std::move(code), std::move(message), {}, {}, false, false, {}, {}};
}

// Start and end are the same moment, so the run's age is the same whichever of the two is
// measured.
MonitorRun failedRun(Timestamp at, ErrorEnvelope error,
                     MonitorRunStatus status = MonitorRunStatus::failed) {
    MonitorRun run{};
    run.startedAt = at;
    run.finishedAt = at;
    run.status = status;
    run.errors = {std::move(error)};
    return run;
}

TEST(GrokQuotaDetector, DiagnosticTextsAndWholeTokenCodes) {
    struct Case {
        std::string text;
        bool quota;
    };
    // Numbers count only as whole tokens: 1402 contains 402 and 1874294290001 contains 429, yet
    // neither is a quota text. "RATE LIMIT" shows that case does not matter, "ratelimit" that the
    // space does. The JSON-RPC internal error -32603 is no quota sign either.
    for (const auto& c : std::vector<Case>{{"HTTP 429 Too Many Requests", true},
                                           {"RATE LIMIT hit", true},
                                           {"ratelimit", false},
                                           {"agent error -32603 internal error", false},
                                           {"code=-32603", false},
                                           {"monitor number 1402", false},
                                           {"post 1874294290001 is fine", false},
                                           {"status 402: payment", true},
                                           {"", false}})
        EXPECT_EQ(GrokQuotaDetector::matchesQuota(c.text), c.quota) << c.text;

    // The error itself says nothing about a quota; the separate diagnostic text "HTTP 429" is what
    // turns it into the quota code and the standard message.
    auto quota = GrokQuotaDetector::normalized(failure("GROK_RUN_FAILED", "failed"), "HTTP 429");
    EXPECT_EQ(quota.code, "GROK_QUOTA_EXCEEDED");
    EXPECT_EQ(quota.message, GrokQuotaDetector::normalizedMessage);
    // Normalising twice changes nothing, so an error may pass through more than one layer that
    // does it.
    EXPECT_EQ(GrokQuotaDetector::normalized(quota), quota);
    // An error with only white space in code and message comes back untouched.
    auto blank = failure(" ", "\n");
    EXPECT_EQ(GrokQuotaDetector::normalized(blank), blank);
    EXPECT_FALSE(GrokQuotaDetector::isQuotaBlocked(std::nullopt));
    // The quota code is enough by itself, even with an empty message.
    EXPECT_TRUE(GrokQuotaDetector::isQuotaBlocked(failure("GROK_QUOTA_EXCEEDED", "")));
}

TEST(GrokHealth, QuotaFailuresBlockThenOpenTheCircuit) {
    HealthFixture f;
    auto health = f.make();
    // The message makes this a quota failure although the code is a general one.
    health->recordFailure(failure("GROK_RUN_FAILED", "out of credits"));
    // The timeout raises the run of failures to 2 but leaves the quota count at 1. The quota block
    // from the failure before it stays in force.
    auto s = health->recordFailure(failure("GROK_TIMEOUT", "timed out"));
    EXPECT_TRUE(s.quotaBlocked);
    EXPECT_FALSE(s.circuitOpen);
    EXPECT_EQ(s.consecutiveFailures, 2);
    EXPECT_EQ(s.consecutiveQuotaFailures, 1);
    EXPECT_EQ(s.lastFailureCode, "GROK_TIMEOUT");
    // These two bring the quota failures to three, and the circuit is then open.
    health->recordFailure(failure("X", "credits"));
    auto opened = health->recordFailure(failure("X", "credits"));
    EXPECT_TRUE(opened.circuitOpen);
    auto openedAt = opened.circuitOpenedAt;
    f.advance(60);
    // A further quota failure a minute later keeps the first opening time, so the pause is not
    // dated anew by each failure.
    EXPECT_EQ(health->recordFailure(failure("X", "quota")).circuitOpenedAt, openedAt);

    auto policy = GrokCallBudget::defaultBudget();
    // The first argument is an override: false meets the open circuit and is refused with the
    // pause message, true goes through in the same state.
    auto refused = health->gateDecision(false, policy, {});
    EXPECT_FALSE(refused.allowed);
    EXPECT_EQ(refused.reason, std::string(GrokHealthStatus::pausedMessage));
    EXPECT_TRUE(health->gateDecision(true, policy, {}).allowed);

    // The reset clears the flags, but the last failure still reads as a quota block.
    auto reset = health->acknowledgeCircuitReset();
    EXPECT_FALSE(reset.circuitOpen || reset.quotaBlocked);
    EXPECT_FALSE(health->gateDecision(false, policy, {}).allowed);
    // Without this second the success would carry the same time as the last failure and would not
    // count as later than it.
    f.advance(1);
    health->recordBilledSuccess();
    EXPECT_TRUE(health->gateDecision(false, policy, {}).allowed);
}

TEST(GrokHealth, GateBudgetEscapeAndRecentRuns) {
    HealthFixture f;
    auto health = f.make();
    auto budget = GrokCallBudget::defaultBudget();
    // The last call takes 81 turns and the 39 before it one each: 39 + 81 = 120 turns in 40 calls.
    for (int i = 0; i < 40; ++i) health->recordCall(GrokCallKind::search, 100, i < 39 ? 1 : 81);
    EXPECT_EQ(health->currentSnapshot().agentTurnsToday, 120);
    EXPECT_FALSE(health->gateDecision(false, budget, {}).allowed);
    // Zero stands for no daily limit. As only this field differs, the refusal above came from the
    // number of calls and not from the 120 turns.
    auto unlimited = budget;
    unlimited.dailyCallBudget = 0;
    EXPECT_TRUE(health->gateDecision(false, unlimited, {}).allowed);

    // A verified key alone does not open the gate while the preferences leave the X API off; it
    // only changes the reason given.
    f.key = true;
    auto withKey = health->gateDecision(false, budget, {});
    EXPECT_FALSE(withKey.allowed);
    EXPECT_EQ(withKey.reason, std::string(GrokHealth::refusedWithKey));
    // The same health object sees the new mode without being rebuilt. With the key and the
    // fallback mode both present, the spent budget no longer refuses the call.
    ASSERT_TRUE(GrokPreferencesFile::setXApiMode(XAPIMode::fallback, f.prefs).ok());
    EXPECT_EQ(health->gateDecision(false, budget, {}),
              (GrokHealthGateDecision{true, std::nullopt, health->currentSnapshot()}));

    // This second fixture has recorded nothing, so only the runs handed to the gate can influence
    // its answer.
    HealthFixture g;
    auto fresh = g.make();
    auto quota = failure("GROK_RUN_FAILED", "usage limit reached");
    auto hoursAgo = [&](double h) {
        return Timestamp::fromSecondsSince1970(g.now.secondsSince1970() - h * 3600);
    };
    // Five hours ago still blocks and seven hours ago no longer does, and a run that was partly
    // successful does not block even when recent.
    EXPECT_FALSE(fresh->gateDecision(false, budget, {failedRun(hoursAgo(5), quota)}).allowed);
    EXPECT_TRUE(fresh->gateDecision(false, budget, {failedRun(hoursAgo(7), quota)}).allowed);
    EXPECT_TRUE(fresh
                    ->gateDecision(false, budget,
                                   {failedRun(hoursAgo(5), quota, MonitorRunStatus::partial)})
                    .allowed);
    // With the window of 21600 seconds, a run five hours old (18000 seconds) is inside. The second
    // argument resolves a failure only if it is later: the same moment leaves it unresolved, one
    // hour after clears it.
    EXPECT_TRUE(GrokHealth::recentQuotaLikeFailuresUnresolved({failedRun(hoursAgo(5), quota)},
                                                              hoursAgo(5), g.now, 21600));
    EXPECT_FALSE(GrokHealth::recentQuotaLikeFailuresUnresolved({failedRun(hoursAgo(5), quota)},
                                                               hoursAgo(4), g.now, 21600));
}

TEST(GrokHealth, StatusNamesTheBackendAndThePause) {
    HealthFixture f;
    auto health = f.make();
    // One quota failure is enough to pause the monitors.
    health->recordFailure(failure("X", "quota exceeded"));
    auto paused = health->status({}, {}, f.now);
    EXPECT_TRUE(paused.monitorsPaused);
    EXPECT_EQ(paused.userMessage, std::string(GrokHealthStatus::pausedMessage));
    // Stops the test here if the value is absent, since the next line dereferences it.
    ASSERT_TRUE(paused.harvestFallback);
    EXPECT_FALSE(paused.harvestFallback->activeBackend);

    // The key changes the message, while the mode is still the default, so no other backend has
    // taken over yet.
    f.key = true;
    EXPECT_EQ(health->status({}, {}, f.now).userMessage, std::string(GrokHealth::refusedWithKey));
    ASSERT_TRUE(GrokPreferencesFile::setXApiMode(XAPIMode::fallback, f.prefs).ok());
    // The quota failure still stands, but with a usable fallback there is nothing to pause, and so
    // the message disappears as well.
    auto fallback = health->status({}, {}, f.now);
    EXPECT_FALSE(fallback.monitorsPaused);
    EXPECT_FALSE(fallback.userMessage);
    EXPECT_EQ(fallback.harvestFallback->activeBackend, "x-api");
    EXPECT_EQ(fallback.harvestFallback->xApiMode, "fallback");
    EXPECT_EQ(health->costReport({}, {}, f.now).effectivePolicy,
              GrokCallBudget::defaultBudget().summary());
}

TEST(GrokHealth, DayRollsOverAtLocalMidnightOnly) {
    HealthFixture f;
    auto health = f.make();
    health->recordCall(GrokCallKind::ask, 50, 2);
    // Ten reads cost 0.05 dollars in the estimate, or 0.005 each. They are counted apart from Grok
    // calls, which is why the map below holds only "ask".
    health->recordXApiRead(10);
    // Three quota failures open the circuit, so the test can tell daily counters from state that
    // must outlast the day.
    for (int i = 0; i < 3; ++i) health->recordFailure(failure("X", "credits"));
    auto before = health->currentSnapshot();
    EXPECT_EQ(before.callsByKindToday, (std::map<std::string, std::int64_t>{{"ask", 1}}));
    EXPECT_DOUBLE_EQ(before.xApiEstimatedUsdToday, 0.05);
    f.advance(22 * 3600 + 59 * 60); // 23:59 local
    EXPECT_EQ(health->currentSnapshot().callsToday, 1);
    f.advance(120); // 00:01 local, 23:01 UTC
    // Nothing was recorded since midnight, so reading the snapshot is by itself enough to start
    // the new day.
    auto after = health->currentSnapshot();
    EXPECT_EQ(after.callsToday, 0);
    EXPECT_EQ(after.agentTurnsToday, 0);
    EXPECT_EQ(after.xApiReadsToday, 0);
    EXPECT_TRUE(after.callsByKindToday.empty());
    // The circuit survives the change of day; otherwise each midnight would resume calls against
    // an exhausted quota.
    EXPECT_TRUE(after.circuitOpen);
    // This is 82800 seconds after the start, 23:00 UTC and therefore midnight in the fixture's
    // calendar.
    EXPECT_EQ(after.callsDayStart, Timestamp::fromSeconds(1767308400));
}

TEST(GrokHealth, ThrottlesRungsAndEstimates) {
    HealthFixture f;
    auto health = f.make();
    EXPECT_TRUE(health->shouldRunLivenessProbe(f.now, false));
    health->markLivenessProbeStarted(f.now);
    // Five minutes after a probe the next one is still held back, until the quota failure below
    // lifts the wait.
    f.advance(300);
    EXPECT_FALSE(health->shouldRunLivenessProbe(f.now, false));
    health->recordFailure(failure("X", "quota"));
    EXPECT_TRUE(health->shouldRunLivenessProbe(f.now, false));
    EXPECT_TRUE(health->shouldNotifyQuota(f.now));
    health->markQuotaNotified(f.now);
    EXPECT_FALSE(health->shouldNotifyQuota(f.now));
    // A single failure is not yet sustained. The two below bring the run to three, and then the
    // notice is due.
    EXPECT_FALSE(health->shouldNotifySustainedFailure(f.now));
    health->recordFailure(failure("X", "boom"));
    health->recordFailure(failure("X", "boom"));
    EXPECT_TRUE(health->shouldNotifySustainedFailure(f.now));
    // When the X API serves all calls, an ordinary liveness probe of Grok is skipped, and only the
    // second argument still forces one.
    f.key = true;
    ASSERT_TRUE(GrokPreferencesFile::setXApiMode(XAPIMode::always, f.prefs).ok());
    EXPECT_FALSE(health->shouldRunLivenessProbe(f.now, false));
    EXPECT_TRUE(health->shouldRunLivenessProbe(f.now, true));

    auto budget = GrokCallBudget::defaultBudget();
    // Makes an id that carries its own time: the milliseconds less a fixed offset, shifted left by
    // 22 bits. That is how an incremental search can tell the age of the id it starts from.
    auto idAt = [](Timestamp t) {
        return std::to_string((t.microsecondsSince1970() / 1000 - 1288834974657) << 22);
    };
    auto hoursAgo = [&](double h) {
        return Timestamp::fromSecondsSince1970(f.now.secondsSince1970() - h * 3600);
    };
    // The one-day window gets 12 rungs. An incremental search gets 8 from an id one hour old, but
    // only 2 from one four hours old. An id that cannot be read is treated like the recent one and
    // gives 8.
    EXPECT_EQ(GrokHealth::effectiveMaxRungs(GrokHealth::Window{86400}, f.now, budget), 12);
    EXPECT_EQ(
        GrokHealth::effectiveMaxRungs(GrokHealth::Incremental{idAt(hoursAgo(1))}, f.now, budget),
        8);
    EXPECT_EQ(
        GrokHealth::effectiveMaxRungs(GrokHealth::Incremental{idAt(hoursAgo(4))}, f.now, budget),
        2);
    EXPECT_EQ(GrokHealth::effectiveMaxRungs(GrokHealth::Incremental{"not-an-id"}, f.now, budget),
              8);
    // A run every three hours makes 24 / 3 = 8 a day, and a manual schedule adds none of its own.
    EXPECT_EQ(GrokHealth::runsPerDay(MonitorScheduleKind::everyThreeHours), 8);
    EXPECT_EQ(GrokHealth::runsPerDay(MonitorScheduleKind::manual), 0);
}

TEST(GrokHealth, TwoProcessesRecordingAtOnceLoseNoCounts) {
    HealthFixture f;
    // Both children are started before this process records anything, so up to three writers share
    // the file at a time.
    auto a = Subprocess::spawn(testing::helper("recordCalls", {f.file.string(), "40"}));
    auto b = Subprocess::spawn(testing::helper("recordCalls", {f.file.string(), "40"}));
    // The helpers read the real clock and calendar, so this one does too.
    auto health = std::make_unique<GrokHealth>(f.file);
    // A writer that saved only the counts it held in memory would wipe out those of the others.
    // The total of 40 + 40 + 20 = 100 comes out only if each record builds on what the file holds
    // by then.
    for (int i = 0; i < 20; ++i) health->recordCall(GrokCallKind::judge, 1, 1);
    for (auto* child : {&a, &b}) {
        auto& process = child->value();
        // The deadline keeps a stuck child from hanging the test. Both must have ended before the
        // totals are read.
        auto exit = process.wait(std::chrono::steady_clock::now() + 120s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
    // This object made only 20 of the calls, so its snapshot has to take in what the children
    // wrote.
    auto s = health->currentSnapshot();
    EXPECT_EQ(s.callsToday, 100);
    EXPECT_EQ(s.callsByKindToday.at("search"), 80);
    EXPECT_EQ(s.callsByKindToday.at("judge"), 20);
    EXPECT_EQ(CoreJSON::decode<GrokHealthSnapshot>(Files::read(f.file).bytes).callsToday, 100);
}

TEST(GrokPreferences, FileRulesAndEconomyTightening) {
    testing::TemporaryHome temp;
    // The stream below does not create folders, so the parent must exist first.
    std::filesystem::create_directories(temp.root());
    auto file = temp.root() / "prefs.json";
    EXPECT_EQ(GrokPreferencesFile::load(file), GrokPreferences{});
    // A field left out takes its default, while the unknown mode further down makes the whole file
    // read as defaults, including the valid economyMode beside it.
    std::ofstream(file) << R"({"economyMode": true})";
    EXPECT_EQ(GrokPreferencesFile::load(file), (GrokPreferences{true, XAPIMode::disabled}));
    std::ofstream(file, std::ios::trunc) << R"({"economyMode": true, "xApiMode": "sometimes"})";
    EXPECT_EQ(GrokPreferencesFile::load(file), GrokPreferences{});
    // Setting a value over the unreadable file starts from the defaults and leaves a valid file
    // behind.
    EXPECT_EQ(GrokPreferencesFile::setEconomyMode(true, file).value(),
              (GrokPreferences{true, XAPIMode::disabled}));
    // Verifying a key raises a disabled mode to fallback, but never lowers a mode of always, as
    // the second call shows.
    EXPECT_EQ(GrokPreferencesFile::enableFallbackAfterVerify(file).value(),
              (GrokPreferences{true, XAPIMode::fallback}));
    ASSERT_TRUE(GrokPreferencesFile::setXApiMode(XAPIMode::always, file).ok());
    EXPECT_EQ(GrokPreferencesFile::enableFallbackAfterVerify(file).value(),
              (GrokPreferences{true, XAPIMode::always}));
    // Economy mode keeps the first value, 7200, and divides the others by four: 8 to 2, 16 to 4,
    // 24 to 6, 4 to 1, 40 to 10 and 240 to 60.
    EXPECT_EQ(GrokPreferencesFile::resolved(GrokCallBudget{7200, 8, 16, 24, 4, 40, 240, 8}, file),
              (GrokCallBudget{7200, 2, 4, 6, 1, 10, 60, 2}));
    ASSERT_TRUE(GrokPreferencesFile::setEconomyMode(false, file).ok());
    EXPECT_EQ(GrokPreferencesFile::resolved(GrokCallBudget::defaultBudget(), file),
              GrokCallBudget::defaultBudget());
}

TEST(FleetGrokSemaphore, FirstComeFirstServedWithItsLogLines) {
    testing::TemporaryHome temp;
    // Every log line also goes to standard error; the log file belongs to the support folder of
    // the process's first line, which an earlier test of the same program may have chosen.
    ASSERT_TRUE(QYLog::shared().drain(10s));
    ::testing::internal::CaptureStderr();
    FleetGrokSemaphore semaphore(4);
    // Takes all four places, so that each thread started below has to wait.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(semaphore.acquire());
    std::vector<int> order;
    std::mutex orderMutex;
    std::vector<std::jthread> waiters;
    for (int i = 0; i < 3; ++i) {
        // The index is captured by value because the loop variable changes while the thread runs.
        waiters.emplace_back([&, i] {
            semaphore.acquire();
            std::lock_guard lock(orderMutex);
            order.push_back(i);
        });
        // Each waiter is queued before the next one starts.
        for (int spin = 0; spin < 200 && semaphore.inflight() == 4; ++spin) {
            // The count stays at 4 while a thread waits, so this loop normally ends through the
            // break, after 21 sleeps of 5 ms. That pause is what lets the thread reach the queue
            // before the next one starts.
            std::this_thread::sleep_for(5ms);
            if (spin == 20) break;
        }
    }
    std::this_thread::sleep_for(100ms);
    for (int i = 0; i < 3; ++i) {
        // Frees one place at a time and waits until the woken thread has noted its number.
        // Releasing all three at once would let the threads race for orderMutex, and the list
        // would no longer show the order of service.
        semaphore.release();
        for (int spin = 0; spin < 400; ++spin) {
            {
                // The inner block gives the lock back before the sleep; holding it would keep the
                // waiter from adding its number.
                std::lock_guard lock(orderMutex);
                if (order.size() == static_cast<std::size_t>(i + 1)) break;
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    // Destroying the jthreads joins them, so order can be read afterwards without the lock.
    waiters.clear();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // The three waiters never release, so all four places are taken again. A token already stopped
    // makes acquire return false where it would otherwise block.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(semaphore.acquire(stop.get_token()));
    // The lines have to be written out before the capture ends, or the search below could miss the
    // last ones.
    ASSERT_TRUE(QYLog::shared().drain(10s));
    const std::string all = ::testing::internal::GetCapturedStderr();
    for (const char* line :
         {"[harvest] fleet-grok acquire inflight=1/4", "fleet-grok acquire inflight=4/4",
          "fleet-grok release inflight=3/4", "fleet-grok acquire(after-wait) inflight=4/4"})
        EXPECT_NE(all.find(line), std::string::npos) << line;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
