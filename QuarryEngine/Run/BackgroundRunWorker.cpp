/*
 * Runs schedule operations against the shared store under one mutex and hands on copies read from
 * the store. Firing asks for the due schedules, starts each one, and saves its marked copy before
 * the next one starts.
 */
#include "QuarryEngine/Run/BackgroundRunWorker.h"

namespace quarry {

BackgroundRunWorker::BackgroundRunWorker(std::shared_ptr<RunScheduleStore> store,
                                         std::optional<std::string> localZone)
    : store_(std::move(store)), localZone_(std::move(localZone)) {}

RunScheduleResult BackgroundRunWorker::upsert(const RunScheduleRequest& request, Timestamp now) {
    std::lock_guard guard(serial_);
    RunSchedule schedule = RunSchedule::make(request, now, std::nullopt,
                                             RunScheduleReliability::appRunningOnly, localZone_);
    store_->save(schedule);
    return RunScheduleResult::upserted(schedule);
}

RunScheduleResult BackgroundRunWorker::list() {
    std::lock_guard guard(serial_);
    return RunScheduleResult::listed(store_->all());
}

// Takes no lock of its own: fireDue calls it while holding serial_, and locking a std::mutex again
// from the same thread is undefined behaviour. Called from outside, it may see a pass half done.
std::vector<RunSchedule> BackgroundRunWorker::dueSchedules(Timestamp now) const {
    std::vector<RunSchedule> due;
    for (auto& schedule : store_->all())
        if (schedule.isDue(now)) due.push_back(std::move(schedule));
    return due;
}

RunScheduleResult BackgroundRunWorker::fireDue(Timestamp now, const StartCallback& start) {
    std::lock_guard guard(serial_);
    std::vector<RunSchedule> marked;
    std::vector<JobSnapshot> fired;
    for (const auto& schedule : dueSchedules(now)) {
        fired.push_back(start(schedule));
        RunSchedule done = schedule.fired(now, localZone_);
        store_->save(done);
        marked.push_back(std::move(done));
    }
    return RunScheduleResult::firedDue(std::move(marked), std::move(fired));
}

} // namespace quarry
