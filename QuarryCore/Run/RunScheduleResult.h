#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RunSchedule.h"

namespace quarry {

// What every schedule operation returns.
struct RunScheduleResult {
    bool success;
    // "upsert", "list" or "fireDue"
    std::string operation;
    std::vector<RunSchedule> schedules;
    std::vector<JobSnapshot> fired;
    std::string message;

    // "Scheduled <surface> at HH:MM <zone>".
    static RunScheduleResult upserted(const RunSchedule& schedule);
    // "<n> scheduled prefetch surface(s)".
    static RunScheduleResult listed(std::vector<RunSchedule> schedules);
    // "Fired <n> scheduled prefetch run(s)", n counting the snapshots.
    static RunScheduleResult firedDue(std::vector<RunSchedule> schedules,
                                      std::vector<JobSnapshot> fired);

    bool operator==(const RunScheduleResult&) const = default;
};
QY_RECORD(RunScheduleResult, success, operation, schedules, fired, message)

} // namespace quarry
