#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/HarvestSlice.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(HarvestSlice, MakeCountsAtLeastOneAttemptButDecodingKeepsStoredCount) {
    for (auto [given, stored] :
         std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1}, {-3, 1}, {1, 1}, {2, 2}}) {
        EXPECT_EQ(HarvestSlice::make("5", std::nullopt, Timestamp{}, given).attempts, stored);
    }
    auto s = CoreJSON::decode<HarvestSlice>(
        R"({"sinceId": "5", "failedAt": "2025-03-01T09:30:00Z", "attempts": 0})");
    EXPECT_EQ(s.attempts, 0);
}

TEST(HarvestSlice, OpenRangeDiffersFromBoundedOne) {
    auto open = CoreJSON::decode<HarvestSlice>(
        R"({"sinceId": "5", "maxId": null, "failedAt": "2025-03-01T09:30:00Z", "attempts": 1})");
    EXPECT_FALSE(open.maxId);
    EXPECT_EQ(CoreJSON::encode(open).find("maxId"), std::string::npos);
    auto bounded = open;
    bounded.maxId = "";
    EXPECT_NE(open, bounded);
    EXPECT_NE(std::hash<HarvestSlice>{}(open), std::hash<HarvestSlice>{}(bounded));
    EXPECT_EQ(std::hash<HarvestSlice>{}(open), std::hash<HarvestSlice>{}(HarvestSlice(open)));
    EXPECT_THROW(CoreJSON::decode<HarvestSlice>(R"({"sinceId": "5", "attempts": 1})"),
                 json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
