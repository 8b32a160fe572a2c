/*
 * Builds the small values that scheduling tests start from, so that each test spells out only the
 * times and schedule it is about. The functions are independent of each other and keep no state.
 * They are inline because several test sources may include the header.
 */
#pragma once

// Builders shared by the scheduling tests: instants from text and small monitors and runs.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"

namespace quarry::testing {

// Bad text is a nonfatal failure: the test goes on with a default timestamp, so later mismatches
// may only be a consequence of it.
inline Timestamp utc(const std::string& text) {
    auto parsed = Timestamp::parseRFC3339AllowingFraction(text);
    if (!parsed) ADD_FAILURE() << "bad instant " << text;
    return parsed.value_or(Timestamp{});
}

// Update time equals creation time and the revision is 1, as for a monitor never edited. The
// designated initializers must stay in the order in which Monitor declares its fields.
inline Monitor scheduledMonitor(const std::string& id, MonitorSchedule schedule,
                                Timestamp createdAt, bool live = true) {
    return Monitor{
        .id = id,
        .name = "Monitor " + id,
        .find = "coffee roaster",
        .filters = MonitorFilters{.tweetType = TweetType::original},
        .schedule = std::move(schedule),
        .notify = true,
        .live = live,
        .createdAt = createdAt,
        .updatedAt = createdAt,
        .revision = 1,
    };
}

// Without a finish time the run is marked running instead of succeeded, so status and finish time
// always agree.
inline MonitorRun finishedRun(const std::string& id, const std::string& monitorId,
                              Timestamp startedAt, std::optional<Timestamp> finishedAt) {
    MonitorRun run{};
    run.id = id;
    run.monitorId = monitorId;
    run.startedAt = startedAt;
    run.finishedAt = finishedAt;
    run.status = finishedAt ? MonitorRunStatus::succeeded : MonitorRunStatus::running;
    run.effectiveQuery = "coffee";
    return run;
}

// A runner for views that run nothing: every search and judge call fails.
inline MonitorRunner idleRunner(std::shared_ptr<LeadStore> store,
                                const std::filesystem::path& supportFolder) {
    return MonitorRunner(
        std::move(store), supportFolder,
        [](const XSearchRequest& r, const MonitorRunner::TurnSink&, std::stop_token) {
            // The leading false marks the failure; the query and model are copied from the request
            // and the rest stays empty.
            return XSearchResult{false, r.query, r.model, {}, {}, {}, {}, {}, {}};
        },
        [](const MonitorOperatorSuggestRequest&, std::stop_token) {
            return MonitorOperatorSuggestResult{};
        },
        [](const RelevanceJudgeRequest&, const MonitorRunner::TurnSink&, std::stop_token) {
            return RelevanceJudgeResult{};
        });
}

} // namespace quarry::testing
