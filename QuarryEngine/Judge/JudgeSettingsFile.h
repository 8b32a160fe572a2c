#pragma once

#include <filesystem>
#include <optional>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Judge/JudgeSettings.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// Settings/judge.json under the support folder; read afresh by each run, so a change made in
// one process applies at the next run of every other.
struct JudgeSettingsFile {
    static std::filesystem::path defaultFile(const QuarryEnvironment& environment);
    // The defaults when the file is missing or unreadable.
    static JudgeSettings load(const std::filesystem::path& file);
    // The file system's error when the settings could not be written; the old file then stays.
    static Result<void, FileError> save(const JudgeSettings& settings,
                                        const std::filesystem::path& file);
};

} // namespace quarry
