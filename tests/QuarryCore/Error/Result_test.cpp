/*
 * Checks how a Result carries either a value or an error through chained calls. Small functions
 * such as number, atMost and readSize produce results, while sumBelowTen and doubledSizeFits pass
 * them through QY_TRY, which unwraps a value or hands the error straight back to the caller. A log
 * vector and an out parameter show how far a function got before it returned. The first test uses
 * the default envelope error, the second a plain struct as the error type.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Error/Result.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

Result<int> number(const std::string& text) {
    // The digit check keeps from std::stoi the text it would throw on, and also "12x", which it
    // would read as 12. An empty string has no offending character, so it needs its own test.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "Not a number: " + text);
    return std::stoi(text);
}

Result<void> atMost(int limit, int value) {
    if (value > limit) return ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", "Too large.");
    return Result<void>::success();
}

// Two steps through QY_TRY: the first error ends the function, as a plain early return would.
Result<int> sumBelowTen(const std::string& a, const std::string& b, std::vector<std::string>& log) {
    const int x = QY_TRY(number(a));
    log.push_back("first");
    const int y = QY_TRY(number(b));
    log.push_back("second");
    // atMost refuses only what lies above its limit, so a sum of 9 passes; 7 + 8 = 15 ends here,
    // with "first" and "second" logged but not "checked".
    QY_TRY(atMost(9, x + y));
    log.push_back("checked");
    return x + y;
}

TEST(Result, ValuesAndErrorsAndTheFirstErrorEndsATry) {
    struct Case {
        std::string a, b;
        std::optional<int> sum;
        std::string error;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"2", "3", 5, "", {"first", "second", "checked"}},
        {"x", "3", std::nullopt, "Not a number: x", {}},
        {"2", "", std::nullopt, "Not a number: ", {"first"}},
        {"7", "8", std::nullopt, "Too large.", {"first", "second"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> log;
        const auto result = sumBelowTen(c.a, c.b, log);
        SCOPED_TRACE(c.a + "+" + c.b);
        EXPECT_EQ(log, c.log);
        // Asserted rather than expected: a mismatch leaves the test before value() or error() is
        // asked of a result in the wrong state.
        ASSERT_EQ(result.ok(), c.sum.has_value());
        if (c.sum) {
            EXPECT_EQ(result.value(), *c.sum);
            EXPECT_EQ(result.failure(), std::nullopt);
        } else {
            EXPECT_EQ(result.error().code, "CLI_USAGE_ERROR");
            EXPECT_EQ(result.error().message, c.error);
            // The envelope keeps the catalogue's advice for agents.
            EXPECT_EQ(result.error(), ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", c.error));
        }
    }
    EXPECT_EQ(number("x").valueOr(-1), -1);
    EXPECT_EQ(number("4").valueOr(-1), 4);
    EXPECT_TRUE(atMost(1, 1).ok());
    EXPECT_EQ(atMost(1, 2).failure()->message, "Too large.");
}

// A cause the caller looks at before it becomes an envelope: it travels through QY_TRY as is.
struct DiskError {
    int code = 0;
    bool operator==(const DiskError&) const = default;
};

Result<int, DiskError> readSize(int code) {
    if (code != 0) return DiskError{code};
    return 42;
}

Result<void, DiskError> doubledSizeFits(int code, int limit, int& size) {
    // On an error QY_TRY returns before the assignment, so size keeps its old value. On success
    // size is written even if the limit check then fails: code 0 gives 2 * 42 = 84, which fits 100
    // but not 10.
    size = 2 * QY_TRY(readSize(code));
    if (size > limit) return DiskError{-1};
    return {};
}

TEST(Result, ATypedErrorKeepsItsCauseThroughATry) {
    int size = 0;
    EXPECT_TRUE(doubledSizeFits(0, 100, size).ok());
    EXPECT_EQ(size, 84);
    EXPECT_EQ(doubledSizeFits(13, 100, size).error(), DiskError{13});
    EXPECT_EQ(doubledSizeFits(0, 10, size).failure(), DiskError{-1});
    EXPECT_EQ(readSize(5).valueOr(0), 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
