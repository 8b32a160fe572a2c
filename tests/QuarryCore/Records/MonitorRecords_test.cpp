// Every monitor, post and run record survives the shared JSON form: a minimal sample (required
// fields only) and a full one (every optional field set) per record.
#include <functional>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Post/TweetData.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {

Timestamp at(std::int64_t seconds) { return Timestamp::fromSeconds(1740821400 + seconds); }

struct Case {
    std::string label;
    std::function<void()> run;
};

template <class T> std::size_t memberCount() {
    return boost::mp11::mp_size<json::Members<T>>::value;
}

// A full sample must write every key, or a field dropped by the codec could go unnoticed.
template <class T> Case full(std::string label, T sample) {
    return {label + "_full", [label, sample] {
                testing::expectRoundTrip(sample, label + " full");
                EXPECT_EQ(testing::topLevelKeys(sample).size(), memberCount<T>()) << label;
            }};
}

template <class T> Case minimal(std::string label, T sample) {
    return {label + "_minimal", [label, sample] { testing::expectRoundTrip(sample, label); }};
}

// ---- samples ------------------------------------------------------------------------------

MonitorSchedule minimalSchedule() { return {MonitorScheduleKind::daily, "Europe/Berlin"}; }
MonitorSchedule fullSchedule() {
    return {MonitorScheduleKind::everyThreeHours, "America/New_York", 30, -5, false, 3600, 7200};
}

MonitorFilters minimalFilters() { return {.tweetType = TweetType::all}; }
MonitorFilters fullFilters() {
    return {"en", TweetType::withReplies, 3, 0, -1, 1000, {"hiring", "a/b", ""}};
}

HarvestSlice minimalSlice() { return {"1890000000000000000", std::nullopt, at(0), 0}; }
HarvestSlice fullSlice() { return {"1890000000000000000", "1890000000000000999", at(60), 2}; }

Monitor minimalMonitor() {
    return {.id = "monitor-a",
            .name = "A",
            .find = "founders hiring designers",
            .filters = minimalFilters(),
            .schedule = minimalSchedule(),
            .notify = false,
            .live = true,
            .createdAt = at(0),
            .updatedAt = at(10),
            .revision = 1};
}
Monitor fullMonitor() {
    return {"monitor-b",
            "B",
            "people asking for a CRM",
            fullFilters(),
            "\"need a crm\" -is:retweet",
            fullSchedule(),
            true,
            MonitorEmailDelivery::off,
            false,
            at(0),
            at(100),
            7,
            "1890000000000001234",
            at(90),
            std::vector<HarvestSlice>{minimalSlice(), fullSlice()},
            4,
            MonitorDraftBreadth::tight};
}

TweetMedia minimalMedia() { return {"m1", TweetMediaKind::image, "https://pbs.example/m1.jpg"}; }
TweetMedia fullMedia() {
    return {"m2", TweetMediaKind::video, "https://video.example/m2.mp4",
            "https://pbs.example/m2.jpg", "a short clip"};
}

TweetData minimalTweet() {
    return {.postId = "1890000000000000001",
            .url = "",
            .handle = "@kept",
            .verified = false,
            .text = "hello"};
}
TweetData fullTweet() {
    return {"18900000000000000012345", "https://x.com/ada/status/18900000000000000012345",
            "42", "ada", "Ada", 1500, true, "Looking for a designer \xe2\x80\x94 DM me",
            at(-3600), 0, 1, 2, 3, 4, {minimalMedia(), fullMedia()}, "17", "16", "bob"};
}

std::vector<Case> cases() {
    return {
        minimal("MonitorSchedule", minimalSchedule()),
        full("MonitorSchedule", fullSchedule()),
        minimal("MonitorFilters", minimalFilters()),
        full("MonitorFilters", fullFilters()),
        minimal("HarvestSlice", minimalSlice()),
        full("HarvestSlice", fullSlice()),
        minimal("Monitor", minimalMonitor()),
        full("Monitor", fullMonitor()),
        minimal("TweetMedia", minimalMedia()),
        full("TweetMedia", fullMedia()),
        minimal("TweetData", minimalTweet()),
        full("TweetData", fullTweet()),
    };
}

class MonitorRecordsRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(MonitorRecordsRoundTrip, SurvivesSharedJSONForm) { GetParam().run(); }

INSTANTIATE_TEST_SUITE_P(Records, MonitorRecordsRoundTrip, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.label; });

} // namespace
} // namespace quarry
