/*
 * Builds the answers to the three schedule operations, each marked successful and carrying a
 * message worded from the same data it returns.
 */
#include "QuarryCore/Run/RunScheduleResult.h"

namespace quarry {

namespace {

// Pads 0 to 9 with one zero, so 7 gives "07". Values such as 12, -5 or 123 print as they are,
// since a request read from JSON may hold an unclamped hour or minute.
std::string twoDigits(std::int64_t value) {
    return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value);
}

} // namespace

// The zone is printed as the request gives it, not as the zone it resolves to.
RunScheduleResult RunScheduleResult::upserted(const RunSchedule& schedule) {
    const auto& r = schedule.request;
    return RunScheduleResult{true,
                             "upsert",
                             {schedule},
                             {},
                             "Scheduled " + r.surface.rawValue + " at " + twoDigits(r.hour) + ":" +
                                 twoDigits(r.minute) + " " + r.timezoneIdentifier};
}

RunScheduleResult RunScheduleResult::listed(std::vector<RunSchedule> schedules) {
    // Counted before the move below, after which the size of `schedules` can't be relied on.
    std::size_t n = schedules.size();
    return RunScheduleResult{true,
                             "list",
                             std::move(schedules),
                             {},
                             std::to_string(n) + " scheduled prefetch " +
                                 (n == 1 ? "surface" : "surfaces")};
}

RunScheduleResult RunScheduleResult::firedDue(std::vector<RunSchedule> schedules,
                                              std::vector<JobSnapshot> fired) {
    std::size_t n = fired.size();
    std::string message =
        "Fired " + std::to_string(n) + " scheduled prefetch " + (n == 1 ? "run" : "runs");
    return RunScheduleResult{true, "fireDue", std::move(schedules), std::move(fired),
                             std::move(message)};
}

} // namespace quarry
