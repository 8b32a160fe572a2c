#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RunSchedule.h"
#include "QuarryEngine/Store/SharedJSONFile.h"

namespace quarry {

// The root object of run-schedules.json: schedules keyed by id. "schedules" is required.
struct RunScheduleFile {
    std::map<std::string, RunSchedule> schedules;

    bool operator==(const RunScheduleFile&) const = default;
};
QY_RECORD(RunScheduleFile, schedules)

// The daily prefetch schedules, in run-schedules.json under the support folder. Read once at
// creation and answered from memory; each save rewrites only its own schedule into a fresh read
// of the file under the lock beside it, and the memory takes what was written. No failure is
// reported: a save that cannot be written stays in memory.
class RunScheduleStore {
public:
    explicit RunScheduleStore(const std::filesystem::path& root);
    RunScheduleStore(const RunScheduleStore&) = delete;
    RunScheduleStore& operator=(const RunScheduleStore&) = delete;

    const std::filesystem::path& filePath() const { return file_.path(); }

    // Stores the schedule under its id, replacing any earlier one.
    void save(const RunSchedule& schedule);
    // Earliest `nextFireAt` first; equal times by id.
    std::vector<RunSchedule> all() const;

private:
    SharedJSONFile<RunScheduleFile> file_;
    mutable std::mutex lock_;
    RunScheduleFile payload_;
};

} // namespace quarry
