/*
 * Checks how a list of doctor checks is reduced to one setup readiness value. A table pairs lists
 * of checks with the expected value; each list goes into a fresh DoctorResult, and the case name
 * is printed when the answer differs. The cases fix the precedence: a failed install check
 * outranks a passed authentication check, and without an authentication check the state stays
 * unknown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QuarryCore/Doctor/DoctorSetupReadiness.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The tier matters to a failed authentication check: userInteractive leads to authRequired,
// agentExecutable to probeFailed.
DoctorCheck check(std::string id, DoctorCheckStatus status,
                  RemedyTier tier = RemedyTier::userInteractive) {
    return DoctorCheck{std::move(id), status, "summary", tier, std::nullopt, std::nullopt};
}

TEST(DoctorSetupReadiness, ReadsOnlyTheTwoGrokChecksInOrder) {
    using S = DoctorCheckStatus;
    struct Case {
        const char* name;
        std::vector<DoctorCheck> checks;
        SetupReadiness expected;
    };
    // Order inside a list is part of the test. The failed install comes after the passed
    // authentication and still wins, while of two grok_authenticated entries the first, a pass,
    // gives ready.
    const std::vector<Case> cases = {
        {"no checks", {}, SetupReadiness::authUnknown},
        {"install failed beats auth passed",
         {check("grok_authenticated", S::pass), check("grok_installed", S::fail)},
         SetupReadiness::missing},
        {"install passed, no auth check",
         {check("grok_installed", S::pass)},
         SetupReadiness::authUnknown},
        {"auth passed",
         {check("grok_installed", S::pass), check("grok_authenticated", S::pass)},
         SetupReadiness::ready},
        {"auth not checked",
         {check("grok_authenticated", S::notChecked)},
         SetupReadiness::authUnknown},
        {"auth failed, user must sign in",
         {check("grok_authenticated", S::fail, RemedyTier::userInteractive)},
         SetupReadiness::authRequired},
        {"auth failed otherwise",
         {check("grok_authenticated", S::fail, RemedyTier::agentExecutable)},
         SetupReadiness::probeFailed},
        {"first auth check decides",
         {check("grok_authenticated", S::pass), check("grok_authenticated", S::fail)},
         SetupReadiness::ready},
        {"ids compared exactly", {check("Grok_Installed", S::fail)}, SetupReadiness::authUnknown},
    };
    for (const auto& c : cases) {
        DoctorResult doctor{};
        doctor.checks = c.checks;
        EXPECT_EQ(DoctorSetupReadiness::from(doctor), c.expected) << c.name;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
