/*
 * Repairs storage that the doctor's input reports as not writable by creating the support folder
 * tree, then probes it again. buildWithAutoFix runs this repair first, so the report rests on the
 * verdict after it.
 */
#include "QuarryEngine/Doctor/DoctorAutoFix.h"

#include <filesystem>
#include <system_error>

#include "QuarryCore/Doctor/DoctorReport.h"
#include "QuarryEngine/Doctor/LocalEnvironmentProbe.h"

namespace quarry {

namespace DoctorAutoFix {

Outcome applyIfNeeded(const DoctorInput& input, const QuarryEnvironment& environment) {
    if (input.storageWritable) return {true, {}};
    auto support = LocalEnvironmentProbe::applicationSupportURL(environment);
    auto make = [](const std::filesystem::path& folder) {
        // create_directories returns false for a folder that already exists, so the error code and
        // is_directory decide instead.
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        return !ec && std::filesystem::is_directory(folder, ec);
    };
    if (!make(support)) return {false, {}};
    for (const char* sub : {"Setup", "GrokSessions", "Scratch"})
        if (!make(support / sub)) return {false, {}};
    // Folders that exist can still refuse writes, so only a real probe write lets the fix be
    // reported as applied.
    if (!LocalEnvironmentProbe::storageWritable(environment)) return {false, {}};
    return {true, {std::string(DoctorReport::createdSupportFoldersFix)}};
}

} // namespace DoctorAutoFix

namespace DoctorReport {

DoctorResult buildWithAutoFix(const DoctorInput& input, const QuarryEnvironment& environment) {
    auto fix = DoctorAutoFix::applyIfNeeded(input, environment);
    DoctorInput repaired = input;
    repaired.storageWritable = fix.storageWritable;
    return build(repaired, fix.appliedFixes);
}

} // namespace DoctorReport

} // namespace quarry
