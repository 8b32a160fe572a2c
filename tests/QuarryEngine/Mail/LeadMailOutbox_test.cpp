#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

LeadDigestLead lead(const std::string& id) {
    LeadDigestLead out{};
    out.postId = id;
    out.handle = "ana";
    out.text = "who makes widgets?";
    out.url = "https://x.com/ana/status/" + id;
    return out;
}

// Of the passes that meet a failure together, one tells the user; none tells again until a send
// has gone out, and the next failure after that is told again.
TEST(LeadMailOutbox, AFailureIsToldOncePerRunOfFailures) {
    TemporaryHome home;
    const LeadMailOutbox outbox(home.root());
    const auto now = Timestamp::now();
    EXPECT_FALSE(outbox.claimFailureNotice(now)) << "nothing fails yet";

    ASSERT_TRUE(outbox.owe("Design", {lead("1"), lead("2")}, "535 refused", now));
    std::atomic<int> told = 0;
    {
        std::vector<std::jthread> passes;
        for (int i = 0; i < 8; ++i)
            passes.emplace_back([&] {
                if (const auto claimed = outbox.claimFailureNotice(now)) {
                    ++told;
                    EXPECT_EQ(claimed->lastFailure, "535 refused");
                    EXPECT_EQ(claimed->owed.size(), 2u);
                }
            });
    }
    EXPECT_EQ(told, 1);
    // Still failing: not told again.
    outbox.settle(outbox.take(now), false, std::string("535 refused again"), now);
    EXPECT_FALSE(outbox.claimFailureNotice(now));

    outbox.settle(outbox.take(now), true, std::nullopt, now);
    const auto cleared = outbox.state();
    EXPECT_TRUE(cleared.owed.empty());
    EXPECT_FALSE(cleared.lastFailure);
    EXPECT_FALSE(cleared.failureNoticedAt);

    // A digest that fails owes no lead, and is told all the same.
    outbox.failed("connection refused", now);
    const auto again = outbox.claimFailureNotice(now);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->owed.empty());
    // A send that goes out while leads are still owed leaves the failure shown.
    ASSERT_TRUE(outbox.owe("Design", {lead("3")}, "timeout", now));
    outbox.delivered();
    EXPECT_TRUE(outbox.state().lastFailure);
    outbox.settle(outbox.take(now), true, std::nullopt, now);
    outbox.delivered();
    EXPECT_FALSE(outbox.state().lastFailure);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
