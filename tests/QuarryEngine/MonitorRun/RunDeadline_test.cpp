#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "QuarryEngine/Monitor/RunDeadline.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;

// Waits for the token to stop, for at most `limit`.
bool stopsWithin(const std::stop_token& token, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!token.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    return token.stop_requested();
}

TEST(RunDeadline, OutputKeepsARunAliveUntilItsOverallLimit) {
    RunDeadline deadline({1200ms, 300ms}, {});
    // Signs of life more often than the stall limit: only the overall limit ends it.
    const auto began = std::chrono::steady_clock::now();
    while (!deadline.token().stop_requested() && std::chrono::steady_clock::now() - began < 10s) {
        std::this_thread::sleep_for(50ms);
        deadline.touch();
    }
    ASSERT_TRUE(deadline.token().stop_requested());
    EXPECT_GE(std::chrono::steady_clock::now() - began, 1200ms);
    ASSERT_TRUE(deadline.expired());
    EXPECT_EQ(deadline.expired()->code, "RUN_TIMEOUT");
    EXPECT_NE(deadline.expired()->message.find("took longer than its limit of 1200 ms"),
              std::string::npos)
        << deadline.expired()->message;
}

TEST(RunDeadline, AnAwaitedAgentsSilenceEndsTheRunAndTheCallersStopIsNoExpiry) {
    // A step with no agent to wait for is held to the overall limit only.
    RunDeadline silent({60s, 200ms}, {});
    silent.awaitAgent(false);
    EXPECT_FALSE(stopsWithin(silent.token(), 600ms));
    silent.awaitAgent(true);
    ASSERT_TRUE(stopsWithin(silent.token(), 10s));
    ASSERT_TRUE(silent.expired());
    EXPECT_NE(silent.expired()->message.find("gave no output for 200 ms"), std::string::npos)
        << silent.expired()->message;

    std::stop_source caller;
    RunDeadline cancelled({60s, 60s}, caller.get_token());
    caller.request_stop();
    EXPECT_TRUE(stopsWithin(cancelled.token(), 1s));
    EXPECT_FALSE(cancelled.expired());

    // Ended long before its limits: it neither waits for them nor stops anything after.
    const auto began = std::chrono::steady_clock::now();
    { RunDeadline unused({60s, 60s}, {}); }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
