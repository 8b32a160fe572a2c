/*
 * Keeps the judge settings as a JSON file, written atomically and read back with the defaults
 * standing in for a file that cannot be read or decoded.
 */
#include "QuarryEngine/Judge/JudgeSettingsFile.h"

#include <cerrno>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

std::filesystem::path JudgeSettingsFile::defaultFile(const QuarryEnvironment& environment) {
    return QuarryPaths::support(environment) / "Settings" / "judge.json";
}

JudgeSettings JudgeSettingsFile::load(const std::filesystem::path& file) {
    auto read = Files::read(file);
    if (!read.ok()) return {};
    // `inRange` runs on decoded values too, since the file may hold numbers outside the limits.
    return CoreJSON::tryDecode<JudgeSettings>(read.bytes).value_or(JudgeSettings{}).inRange();
}

Result<void, FileError> JudgeSettingsFile::save(const JudgeSettings& settings,
                                                const std::filesystem::path& path) {
    QuarryPaths::ensureDirectory(path.parent_path());
    std::string bytes;
    try {
        bytes = CoreJSON::encode(settings);
    } catch (const std::exception& e) {
        return FileError{EINVAL, e.what()};
    }
    // The judge's address may carry a user name and password: the file is the user's alone.
    auto written = Files::writeAtomically(path, bytes, 0600);
    // An error reported after the new file has taken the old one's place counts as success,
    // because the settings are already stored.
    if (!written && !written.error().targetReplaced) return written;
    return {};
}

} // namespace quarry
