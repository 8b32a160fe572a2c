#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Doctor/DoctorInput.h"
#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

// The one repair the doctor makes by itself: creating the support folder and its subfolders
// when storage is not writable. Idempotent; never deletes or rewrites anything.
namespace quarry::DoctorAutoFix {

struct Outcome {
    bool storageWritable;
    std::vector<std::string> appliedFixes;
    bool operator==(const Outcome&) const = default;
};

// Touches nothing when the input says storage is writable. File-system errors become a false
// `storageWritable`; folders made before a failure stay. The support folder is the
// environment's.
Outcome applyIfNeeded(const DoctorInput& input, const QuarryEnvironment& environment);

} // namespace quarry::DoctorAutoFix

namespace quarry::DoctorReport {

// The report after the automatic fix: built from the input with the fix's storage verdict and
// its list of applied fixes.
DoctorResult buildWithAutoFix(const DoctorInput& input, const QuarryEnvironment& environment);

} // namespace quarry::DoctorReport
