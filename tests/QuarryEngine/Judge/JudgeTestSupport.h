/*
 * Builds the monitor and post values that judge tests pass in, so that a test spells out just the
 * parts it cares about. Both builders are inline because the header may be included by several
 * test sources of one program.
 */
#pragma once

#include <string>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry::testing {

inline Monitor judgeMonitor(std::string id = "mon-1",
                            std::string find = "founders hiring designers",
                            std::optional<std::string> operators = std::nullopt) {
    // Value-initialization leaves fields that are not set below empty or zero instead of
    // indeterminate.
    Monitor m{};
    m.id = std::move(id);
    m.name = "Design hires";
    m.find = std::move(find);
    m.filters = MonitorFilters{
        "en", TweetType::original, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}};
    m.operators = std::move(operators);
    m.schedule = MonitorSchedule{MonitorScheduleKind::manual,
                                 "UTC",
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt,
                                 std::nullopt};
    m.notify = true;
    m.live = true;
    m.createdAt = Timestamp::fromSeconds(1700000000);
    // The fixed creation time is reused, so two monitors built with the same arguments carry equal
    // timestamps however far apart they are made.
    m.updatedAt = m.createdAt;
    m.revision = 1;
    return m;
}

inline TweetData judgePost(std::string id, std::string handle, std::string text) {
    TweetData p{};
    p.postId = std::move(id);
    p.handle = std::move(handle);
    p.text = std::move(text);
    return p;
}

} // namespace quarry::testing
