#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RunSchedule.h"
#include "QuarryCore/Run/RunScheduleRequest.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "QuarryEngine/Run/RunScheduleStore.h"

namespace quarry {

// Where daily prefetch schedules are created, listed and fired. It keeps no schedules of its
// own: every operation reads the shared store afresh. Operations run one at a time; `fireDue`
// holds the worker for its whole length, so that an overlapping call can neither fire a schedule
// twice nor have an upsert made meanwhile overwritten by a marked copy.
class BackgroundRunWorker {
public:
    // Starts the refresh job of one due schedule and returns its snapshot; it cannot fail. It
    // must not call back into the worker.
    using StartCallback = std::function<JobSnapshot(const RunSchedule&)>;

    // `localZone` (the environment's TZ) places the schedules whose own zone names none.
    BackgroundRunWorker(std::shared_ptr<RunScheduleStore> store,
                        std::optional<std::string> localZone);

    const std::shared_ptr<RunScheduleStore>& store() const { return store_; }

    // Adds or replaces the schedule of the request's surface, as an app-running-only schedule.
    RunScheduleResult upsert(const RunScheduleRequest& request, Timestamp now);
    RunScheduleResult list();
    // Starts each due schedule in the store's order, one after the other, and marks it fired at
    // `now` (not when its start returned) once its own start has returned.
    RunScheduleResult fireDue(Timestamp now, const StartCallback& start);

    // The enabled schedules whose next fire time has come, in the store's order.
    std::vector<RunSchedule> dueSchedules(Timestamp now) const;

private:
    std::shared_ptr<RunScheduleStore> store_;
    std::optional<std::string> localZone_;
    std::mutex serial_;
};

} // namespace quarry
