// The run's activity recorder: numbering without gaps across threads, Grok turn events, and the
// one-line detail rule.

#include <gtest/gtest.h>

#include <thread>

#include "QuarryEngine/Monitor/MonitorRunActivityRecorder.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Feeds the recorder direct records, Grok turn events and an event from another scope, and
// compares what it keeps with what it hands to the listener. A report is squeezed to one line,
// dropped if it is a turn event with nothing to show, and otherwise given the next number from a
// counter that starts at 1. The listener gets the numbered event, while append keeps an event
// without telling the listener. The last test reports from several threads at once.
TEST(MonitorRunActivityRecorderTest, ShortenedMakesOneLineOfAtMost240Characters) {
    struct Case {
        std::string in, out;
    };
    const std::string e = "e\u0301"; // one character, two code points
    const Case cases[] = {
        {"  one\n\n two \r\nthree\v4\f5\u0085six\u2028seven\u2029eight  ",
         "one  two  three 4 5 six seven eight"},
        {"inside   blanks stay", "inside   blanks stay"},
        {"\n\n", ""},
        {std::string(240, 'a'), std::string(240, 'a')},
        {std::string(241, 'a'), std::string(237, 'a') + "..."},
    };
    for (const Case& c : cases) EXPECT_EQ(MonitorRunActivityRecorder::shortened(c.in), c.out);
    // Length is counted in characters as a reader sees them, not in bytes or code points: 241
    // accented letters are 482 code points, yet the cut keeps 237 whole letters, which with three
    // dots make 240.
    std::string accented;
    for (int i = 0; i < 241; ++i) accented += e;
    std::string cut;
    for (int i = 0; i < 237; ++i) cut += e;
    EXPECT_EQ(MonitorRunActivityRecorder::shortened(accented), cut + "...");
}

TEST(MonitorRunActivityRecorderTest, GrokEventsBecomeProgressAndBlankOnesUseNoNumber) {
    std::vector<RunActivityEvent> delivered;
    MonitorRunActivityRecorder recorder("monitor:m1",
                                        [&](const RunActivityEvent& e) { delivered.push_back(e); });
    recorder.record(ActivityKind::phaseChanged, std::nullopt, "queued");
    // Two of these four turn events are kept: answer text makes no event, and reasoning of blanks
    // alone is dropped before it could use up a number.
    recorder.grok(ACPTurnEvent::answerDelta("the answer"), "search");
    recorder.grok(ACPTurnEvent::reasoningDelta(" \n "), "search");
    recorder.grok(ACPTurnEvent::toolActivity("  search  "), "search");
    recorder.grok(ACPTurnEvent::reasoningDelta(" thinking\nabout it "), "relevance");
    RunActivityEvent foreign{.seq = 77,
                             .at = Timestamp::fromSeconds(5),
                             .kind = ActivityKind::legDone,
                             .legKind = "search",
                             .scope = "elsewhere",
                             .detail = "line one\nline two",
                             .query = "q",
                             .progress = EventProgress{1, 2}};
    // Forwarding gives the event the recorder's own number, time and scope in place of 77, 5
    // seconds and "elsewhere"; the query and progress pass through unchanged.
    recorder.forward(foreign);

    auto events = recorder.events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events, delivered);
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].seq, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(events[i].scope, "monitor:m1");
    }
    EXPECT_EQ(events[1].detail, "Using search");
    EXPECT_EQ(events[1].kind, ActivityKind::legProgress);
    EXPECT_EQ(events[2].detail, "thinking about it");
    EXPECT_EQ(events[2].legKind, "relevance");
    EXPECT_EQ(events[3].detail, "line one line two");
    EXPECT_EQ(events[3].query, "q");
    EXPECT_EQ(events[3].progress, (EventProgress{1, 2}));
    EXPECT_NE(events[3].at, foreign.at);

    // append itself keeps the event but leaves delivery to its caller.
    auto kept = recorder.append(ACPTurnEvent::toolActivity("x"), "search", "monitor:m1");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->seq, 5);
    EXPECT_EQ(delivered.size(), 4u);
}

TEST(MonitorRunActivityRecorderTest, NumbersHaveNoGapsWhicheverThreadReports) {
    std::mutex seenLock;
    std::vector<std::int64_t> seen;
    MonitorRunActivityRecorder recorder("monitor:m", [&](const RunActivityEvent& e) {
        std::lock_guard g(seenLock);
        seen.push_back(e.seq);
    });
    {
        // Leaving this block destroys the jthreads, which joins them, so the reads below start
        // after the last report.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    recorder.record(ActivityKind::legProgress, "search", "x");
                    recorder.grok(ACPTurnEvent::reasoningDelta("y"), "search");
                }
            });
    }
    auto events = recorder.events();
    // 4 threads, 200 rounds, 2 events a round.
    ASSERT_EQ(events.size(), 1600u);
    for (std::size_t i = 0; i < events.size(); ++i)
        ASSERT_EQ(events[i].seq, static_cast<std::int64_t>(i + 1));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.size(), 1600u);
    EXPECT_EQ(seen.back(), 1600);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
