#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "QuarryCore/Error/ErrorAdvice.h"
#include "QuarryCore/Error/ErrorCatalog.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Every catalogued code tells a person what to do, in their words: no tool names, no agent
// words and no JSON flags, which belong to the agents' advice.
TEST(ErrorAdvice, EveryCataloguedCodeHasAdviceForPeople) {
    constexpr std::string_view agentWords[] = {"monitor_", "lead_",          "reply_",
                                               "voice_",   "Route the user", "agent",
                                               "tool",     "--json",         "Call "};
    for (const auto& row : ErrorCatalog::milestone1Errors()) {
        SCOPED_TRACE(row.code);
        EXPECT_TRUE(ErrorAdvice::hasOwnAdvice(row.code));
        const auto advice = ErrorAdvice::forPeople(row.code);
        EXPECT_FALSE(advice.empty());
        EXPECT_EQ(advice.find('\n'), std::string::npos) << "one line under the error";
        for (const auto word : agentWords) EXPECT_EQ(advice.find(word), std::string::npos) << word;
    }
}

TEST(ErrorAdvice, ACodeOutsideTheCatalogueGetsTheGeneralStep) {
    EXPECT_FALSE(ErrorAdvice::hasOwnAdvice("NOT_A_CODE"));
    EXPECT_EQ(ErrorAdvice::forPeople("NOT_A_CODE"),
              "run `quarryctl doctor` to see what is missing");
    EXPECT_EQ(ErrorAdvice::forPeople("MONITOR_NOT_FOUND"),
              "run `quarryctl monitor list` for the monitors' ids");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
