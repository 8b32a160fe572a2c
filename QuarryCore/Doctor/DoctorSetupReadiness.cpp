/*
 * Reduces a doctor report to one Grok set-up verdict by looking up two checks by id. Installation
 * is tested first, and only then does the state of the authentication check decide.
 */
#include "QuarryCore/Doctor/DoctorSetupReadiness.h"

#include <algorithm>
#include <string_view>

namespace quarry {

SetupReadiness DoctorSetupReadiness::from(const DoctorResult& doctor) {
    auto first = [&](std::string_view id) {
        return std::find_if(doctor.checks.begin(), doctor.checks.end(),
                            [&](const DoctorCheck& check) { return check.id == id; });
    };
    // Only an explicit fail stops here; a missing or unchecked installation check falls through to
    // authentication.
    if (auto installed = first("grok_installed");
        installed != doctor.checks.end() && installed->status == DoctorCheckStatus::fail)
        return SetupReadiness::missing;
    auto auth = first("grok_authenticated");
    if (auth == doctor.checks.end()) return SetupReadiness::authUnknown;
    switch (auth->status) {
    case DoctorCheckStatus::pass:
        return SetupReadiness::ready;
    case DoctorCheckStatus::notChecked:
        return SetupReadiness::authUnknown;
    case DoctorCheckStatus::fail:
        // The remedy tier splits failures: userInteractive gives authRequired, every other tier
        // probeFailed.
        return auth->remedyTier == RemedyTier::userInteractive ? SetupReadiness::authRequired
                                                               : SetupReadiness::probeFailed;
    }
    return SetupReadiness::authUnknown;
}

} // namespace quarry
