#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Doctor/DoctorInput.h"
#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Status/LaunchAgentStatus.h"

// Turns the doctor's facts into its report. Pure apart from the clock; the one repair the
// doctor makes itself (creating the support folders) lives in QuarryEngine/Doctor/DoctorAutoFix.
namespace quarry::DoctorReport {

// The only automatic-fix id in use.
inline constexpr std::string_view createdSupportFoldersFix =
    "created_application_support_directories";

DoctorResult build(const DoctorInput& input, const std::vector<std::string>& appliedFixes);
DoctorResult build(const DoctorInput& input, const std::vector<std::string>& appliedFixes,
                   Timestamp observedAt);

// The checks in report order: 9, or 15 with the storage-safety observations.
std::vector<DoctorCheck> buildChecks(const DoctorInput& input);

DoctorCheck launchAgentCheck(std::string id, LaunchAgentStatus status, std::string_view label);

// Blocked by a missing Grok or unwritable storage, or a failed sign-in in a full probe unless
// the X API fallback is ready; otherwise ready exactly when searching X is.
DoctorOverallStatus overallStatus(const std::vector<DoctorCheck>& checks,
                                  const CapabilityMap& capabilities, bool fullProbe);

std::vector<std::string> humanActions(const std::vector<DoctorCheck>& checks);

} // namespace quarry::DoctorReport
