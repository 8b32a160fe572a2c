/*
 * Keeps schedules by id in memory and on disk: a save edits the file and takes over what was
 * written, or edits the memory when that fails, while reads copy from memory and sort.
 */
#include "QuarryEngine/Run/RunScheduleStore.h"

#include <algorithm>

namespace quarry {

RunScheduleStore::RunScheduleStore(const std::filesystem::path& root)
    : file_(root / "run-schedules.json"), payload_(file_.read()) {}

void RunScheduleStore::save(const RunSchedule& schedule) {
    // One edit serves both the file and the memory; assigning by id gives the same result when
    // applied twice.
    auto edit = [&](RunScheduleFile& f) { f.schedules.insert_or_assign(schedule.id, schedule); };
    std::lock_guard guard(lock_);
    if (auto written = file_.change(edit))
        payload_ = std::move(*written);
    else
        edit(payload_);
}

std::vector<RunSchedule> RunScheduleStore::all() const {
    std::vector<RunSchedule> out;
    {
        std::lock_guard guard(lock_);
        for (const auto& [id, schedule] : payload_.schedules) out.push_back(schedule);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.nextFireAt != b.nextFireAt) return a.nextFireAt < b.nextFireAt;
        return a.id < b.id;
    });
    return out;
}

} // namespace quarry
