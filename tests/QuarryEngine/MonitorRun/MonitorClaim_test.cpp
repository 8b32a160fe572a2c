// A monitor's claim between real processes over one store folder: one holder at a time, a busy
// claim refused at once, and the claim of a holder that is killed outright free again.

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <variant>

#include <gtest/gtest.h>

#include "QuarryEngine/Monitor/MonitorClaim.h"
#include "QuarryEngine/Monitor/MonitorInFlightLock.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

std::string outcome(const std::variant<MonitorClaim, MonitorClaim::Refused>& taken) {
    if (std::holds_alternative<MonitorClaim>(taken)) return "held";
    switch (std::get<MonitorClaim::Refused>(taken).refusal) {
    case MonitorClaim::Refusal::heldHere:
        return "here";
    case MonitorClaim::Refusal::heldElsewhere:
        return "elsewhere";
    case MonitorClaim::Refusal::unavailable:
        return "unavailable";
    }
    return "?";
}

// Claims monitor args[1] in the store folder args[0], says how it went, and when it holds the
// claim keeps it until it is killed (at most two minutes).
QY_TEST_HELPER(holdMonitorClaim) {
    MonitorInFlightLock lock;
    auto taken = MonitorClaim::take(lock, args.at(0), args.at(1));
    std::printf("%s\n", outcome(taken).c_str());
    std::fflush(stdout);
    if (std::holds_alternative<MonitorClaim>(taken))
        std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

Subprocess start(const fs::path& folder, const std::string& monitorId) {
    auto spawned =
        Subprocess::spawn(testing::helper("holdMonitorClaim", {folder.string(), monitorId}));
    EXPECT_TRUE(spawned.ok());
    return std::move(spawned.value());
}

TEST(MonitorClaim, OneProcessHoldsAMonitorAndAKilledHolderLetsItGo) {
    testing::TemporaryHome home;
    const fs::path folder = home.root() / "Monitors";
    auto holder = start(folder, "monitor-designers");
    ASSERT_EQ(testing::readLine(holder.standardOutput()), "held");
    EXPECT_TRUE(fs::exists(MonitorClaim::path(folder, "monitor-designers")));

    // Busy in this process and in a third one, at once, while the holder lives.
    MonitorInFlightLock lock;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(outcome(MonitorClaim::take(lock, folder, "monitor-designers")), "elsewhere");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_FALSE(lock.isActive("monitor-designers")) << "a refused claim keeps no place";
    EXPECT_TRUE(MonitorClaim::isHeld(folder, "monitor-designers"));
    auto third = start(folder, "monitor-designers");
    EXPECT_EQ(testing::readLine(third.standardOutput()), "elsewhere");
    third.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    // Another monitor is free.
    EXPECT_EQ(outcome(MonitorClaim::take(lock, folder, "monitor-founders")), "held");

    // Killed outright, the holder gives the claim up with its life.
    ::kill(holder.pid(), SIGKILL);
    ASSERT_TRUE(holder.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
    EXPECT_FALSE(MonitorClaim::isHeld(folder, "monitor-designers"));
    {
        auto mine = MonitorClaim::take(lock, folder, "monitor-designers");
        ASSERT_EQ(outcome(mine), "held");
        EXPECT_TRUE(lock.isActive("monitor-designers"));
        auto other = start(folder, "monitor-designers");
        EXPECT_EQ(testing::readLine(other.standardOutput()), "elsewhere");
        other.wait(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    }
    // Given back at the end of its scope, in this process and to the others.
    EXPECT_FALSE(lock.isActive("monitor-designers"));
    EXPECT_FALSE(MonitorClaim::isHeld(folder, "monitor-designers"));
    auto last = start(folder, "monitor-designers");
    EXPECT_EQ(testing::readLine(last.standardOutput()), "held");
    last.terminate();
}

TEST(MonitorClaim, ASecondClaimOfThisProcessIsRefusedBeforeTheFile) {
    testing::TemporaryHome home;
    const fs::path folder = home.root() / "Monitors";
    MonitorInFlightLock lock;
    auto first = MonitorClaim::take(lock, folder, "m1");
    ASSERT_EQ(outcome(first), "held");
    EXPECT_EQ(outcome(MonitorClaim::take(lock, folder, "m1")), "here");
    // Moved, the claim is still one claim.
    auto moved = std::move(std::get<MonitorClaim>(first));
    EXPECT_EQ(moved.monitorId(), "m1");
    EXPECT_EQ(outcome(MonitorClaim::take(lock, folder, "m1")), "here");
}

TEST(MonitorClaim, ALockFileThatCannotBeOpenedIsNoClaim) {
    testing::TemporaryHome home;
    const fs::path folder = home.root() / "Monitors";
    fs::create_directories(folder);
    std::ofstream(folder / ".monitor-claims") << "a file where the folder should be";
    MonitorInFlightLock lock;
    auto taken = MonitorClaim::take(lock, folder, "m1");
    ASSERT_EQ(outcome(taken), "unavailable");
    EXPECT_TRUE(std::get<MonitorClaim::Refused>(taken).error);
    EXPECT_FALSE(lock.isActive("m1"));
    EXPECT_FALSE(MonitorClaim::isHeld(folder, "m1"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
