#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {
namespace {

QY_ENUM(SampleKind, (daily, "daily"), (everyThreeHours, "every_3_hours"))

struct Sample {
    std::string message;
    std::string code;
    std::optional<Timestamp> at;
    std::optional<std::int64_t> count;
    std::vector<SampleKind> kinds;
    bool operator==(const Sample&) const = default;
};
QY_RECORD(Sample, message, code, at, count, kinds)

TEST(CoreJSONSmoke, WritesSortedPrettyJSON) {
    Sample s{"a/b", "X", std::nullopt, 3, {SampleKind::everyThreeHours}};
    EXPECT_EQ(CoreJSON::encode(s),
              "{\n  \"code\": \"X\",\n  \"count\": 3,\n  \"kinds\": [\n    \"every_3_hours\"\n  ],\n"
              "  \"message\": \"a\\/b\"\n}");
    EXPECT_EQ(CoreJSON::decode<Sample>(CoreJSON::encode(s)), s);
}

} // namespace
} // namespace quarry
