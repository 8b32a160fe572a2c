#pragma once

#include "QuarryCore/Doctor/DoctorResult.h"
#include "QuarryCore/Setup/SetupReadiness.h"

namespace quarry::DoctorSetupReadiness {

// The Grok set-up verdict a doctor report gives. Only the two Grok checks are read (id, status
// and remedy tier); a failed installation check wins over any authentication check, and a
// report without them gives `authUnknown`.
SetupReadiness from(const DoctorResult& doctor);

} // namespace quarry::DoctorSetupReadiness
