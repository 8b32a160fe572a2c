#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorClientMutationRecord.h"
#include "QuarryCore/Monitor/MonitorDraftSource.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentAction.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentStatus.h"
#include "QuarryCore/Monitor/MonitorScheduleAction.h"
#include "QuarryCore/Monitor/MonitorScheduleRequest.h"
#include "QuarryCore/Run/MonitorRunStatus.h"
#include "QuarryCore/Workflow/AgentMonitorSummaryRow.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {

using quarry::testing::expectRoundTrip;
using quarry::testing::topLevelKeys;
using Keys = std::vector<std::string>;

const Timestamp t0 = Timestamp::fromSeconds(1740821400); // 2025-03-01T09:30:00Z

// ---- samples --------------------------------------------------------------------------------

MonitorLaunchAgentStatus launchAgentStatus() {
    return {"com.quarry.monitor-runner",
            "/home/u/Library/LaunchAgents/com.quarry.monitor-runner.plist",
            true,
            300,
            true,
            {"/usr/bin/quarryctl", "monitor", "schedule", "fire-due", "--json", "--model",
             "grok-build", "--stagger-seconds", "30"},
            {{"QUARRY_HOME", "/home/u/.local/share/Quarry"}},
            "/logs/com.quarry.monitor-runner.out.log",
            "/logs/com.quarry.monitor-runner.err.log"};
}

// ---- the round-trip table -------------------------------------------------------------------

struct RoundTripCase {
    std::string name;
    std::function<void(const std::string&)> check;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

template <class T> RoundTripCase sample(std::string name, T value) {
    return {std::move(name),
            [value = std::move(value)](const std::string& label) { expectRoundTrip(value, label); }};
}

std::vector<RoundTripCase> roundTripCases() {
    return {
        sample("MonitorScheduleRequestMinimal",
               MonitorScheduleRequest{MonitorScheduleAction::list, "", false, 0}),
        sample("MonitorScheduleRequestFull",
               MonitorScheduleRequest{MonitorScheduleAction::fireDue, "grok-build", true, 12.5}),
        sample("MonitorLaunchAgentRequestMinimal",
               MonitorLaunchAgentRequest{MonitorLaunchAgentAction::render, "l", 60, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt, "m", false,
                                         0}),
        sample("MonitorLaunchAgentRequestFull",
               MonitorLaunchAgentRequest{MonitorLaunchAgentAction::repair,
                                         "com.quarry.monitor-runner", 300, "/usr/bin/quarryctl",
                                         "/q/home", "/h/Library/LaunchAgents", "/q/home/Logs",
                                         "grok-build", true, 30}),
        sample("MonitorLaunchAgentStatusMinimal",
               MonitorLaunchAgentStatus{"l", "p", false, 0, false, {}, {}, "", ""}),
        sample("MonitorLaunchAgentStatusFull", launchAgentStatus()),
        sample("MonitorClientMutationRecord",
               MonitorClientMutationRecord{"monitor-a", "create|a|b", t0}),
        sample("AgentMonitorSummaryRowMinimal", AgentMonitorSummaryRow{"", "", false, "", 0, 0}),
        sample("AgentMonitorSummaryRowFull",
               AgentMonitorSummaryRow{"m1", "Pain finder", true, "every_3_hours", 4, 12}),
    };
}

class MonitorRunRecordsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(MonitorRunRecordsRoundTrip, SurvivesTheSharedJSONForm) {
    GetParam().check(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Records, MonitorRunRecordsRoundTrip,
                         ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return info.param.name; });

// ---- enumerations ---------------------------------------------------------------------------

template <class E> std::vector<std::string> raws() {
    std::vector<std::string> out;
    for (E e : allCases<E>()) out.emplace_back(rawValue(e));
    return out;
}

TEST(MonitorRunRecordsEnums, RawStringsInDeclarationOrder) {
    EXPECT_EQ(raws<MonitorRunStatus>(),
              (Keys{"queued", "running", "succeeded", "failed", "partial"}));
    EXPECT_EQ(raws<MonitorScheduleAction>(), (Keys{"list", "fire_due"}));
    EXPECT_EQ(raws<MonitorLaunchAgentAction>(),
              (Keys{"print", "status", "install", "uninstall", "repair"}));
    EXPECT_EQ(raws<MonitorDraftSource>(), (Keys{"groq", "deterministic"}));
}

TEST(MonitorRunRecordsEnums, DecodeOnlyTheExactRawStrings) {
    struct Case {
        std::string json;
        bool ok;
    };
    auto check = [](auto tag, std::vector<Case> cases) {
        using E = decltype(tag);
        for (const auto& c : cases)
            EXPECT_EQ(CoreJSON::tryDecode<E>(c.json).has_value(), c.ok) << c.json;
    };
    check(MonitorScheduleAction{}, {{"\"fire_due\"", true},
                                    {"\"fireDue\"", false},
                                    {"\"fire-due\"", false},
                                    {"\"List\"", false}});
    check(MonitorLaunchAgentAction{}, {{"\"print\"", true}, {"\"render\"", false}});
    check(MonitorRunStatus{}, {{"\"partial\"", true}, {"\"Failed\"", false}, {"\"done\"", false}});
    check(MonitorDraftSource{}, {{"\"groq\"", true}, {"\"Groq\"", false}, {"\"grok\"", false}});
    EXPECT_EQ(CoreJSON::decode<MonitorScheduleAction>("\"fire_due\""),
              MonitorScheduleAction::fireDue);
    EXPECT_EQ(CoreJSON::encode(MonitorLaunchAgentAction::render), "\"print\"");
}

// ---- constructors that normalise ------------------------------------------------------------

TEST(MonitorRunRecordsFactories, ScheduleRequestRaisesABadStaggerToZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double given, held;
    } cases[] = {{-5, 0}, {12.5, 12.5}, {0, 0}, {nan, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(MonitorScheduleRequest::make(MonitorScheduleAction::fireDue, "m", true, c.given)
                      .staggerSeconds,
                  c.held)
            << c.given;
}

TEST(MonitorRunRecordsFactories, LaunchAgentRequestRaisesIntervalAndStagger) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int64_t interval, heldInterval;
        double stagger, heldStagger;
    } cases[] = {{59, 60, 30, 30}, {60, 60, -1, 0}, {61, 61, nan, 0}, {-4, 60, 0, 0}};
    for (const auto& c : cases) {
        auto r = MonitorLaunchAgentRequest::make(MonitorLaunchAgentAction::install, "l",
                                                 c.interval, std::nullopt, std::nullopt,
                                                 std::nullopt, std::nullopt, "m", true, c.stagger);
        EXPECT_EQ(r.intervalSeconds, c.heldInterval) << c.interval;
        EXPECT_EQ(r.staggerSeconds, c.heldStagger) << c.stagger;
    }
}

TEST(MonitorRunRecordsFactories, DecodersKeepUnclampedValues) {
    auto schedule = CoreJSON::decode<MonitorScheduleRequest>(
        R"({"action":"fire_due","model":"m","fresh":true,"staggerSeconds":-5})");
    EXPECT_EQ(schedule.staggerSeconds, -5);
    auto agent = CoreJSON::decode<MonitorLaunchAgentRequest>(
        R"({"action":"print","label":"l","intervalSeconds":10,"model":"m","fresh":false,)"
        R"("staggerSeconds":-1})");
    EXPECT_EQ(agent.intervalSeconds, 10);
    EXPECT_EQ(agent.staggerSeconds, -1);
    EXPECT_EQ(agent.action, MonitorLaunchAgentAction::render);
}

// ---- strict keys ----------------------------------------------------------------------------

TEST(MonitorRunRecordsStrict, LaunchAgentRequestNeedsModelAndFresh) {
    const std::string base = R"("action":"status","label":"l","intervalSeconds":300,)"
                             R"("staggerSeconds":30)";
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorLaunchAgentRequest>("{" + base + R"(,"fresh":true})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorLaunchAgentRequest>("{" + base + R"(,"model":"m"})"));
    auto r = CoreJSON::decode<MonitorLaunchAgentRequest>("{" + base +
                                                         R"(,"model":"m","fresh":true})");
    EXPECT_EQ(topLevelKeys(r),
              (Keys{"action", "fresh", "intervalSeconds", "label", "model", "staggerSeconds"}));
}

TEST(MonitorRunRecordsStrict, LaunchAgentStatusWritesAnEmptyEnvironment) {
    auto status = launchAgentStatus();
    status.environment.clear();
    EXPECT_NE(CoreJSON::encode(status).find("\"environment\": {}"), std::string::npos)
        << CoreJSON::encode(status);
}

TEST(MonitorRunRecordsStrict, ClientMutationRecordNeedsASharedFormTimestamp) {
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorClientMutationRecord>(
        R"({"monitorId":"m","requestFingerprint":"f","recordedAt":"2025-03-01T09:30:00.5Z"})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorClientMutationRecord>(
        R"({"monitorId":"m","requestFingerprint":"f","recordedAt":1740821400})"));
    EXPECT_TRUE(CoreJSON::tryDecode<MonitorClientMutationRecord>(
        R"({"monitorId":"m","requestFingerprint":"f","recordedAt":"2025-03-01T11:30:00+02:00"})"));
}

TEST(MonitorRunRecordsStrict, SummaryRowNeedsEveryKey) {
    const std::string full = R"({"id":"a","name":"n","live":true,"scheduleKind":"manual",)"
                             R"("unseenCount":1,"recentRunCount":2})";
    EXPECT_TRUE(CoreJSON::tryDecode<AgentMonitorSummaryRow>(full));
    EXPECT_FALSE(CoreJSON::tryDecode<AgentMonitorSummaryRow>(
        R"({"id":"a","name":"n","live":true,"scheduleKind":"manual","unseenCount":1})"));
}

} // namespace
} // namespace quarry
