#pragma once

#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"

namespace quarry {

// How a backend's parts were wired, for the tests of its construction only.
struct QuarryBackendInspection {
    static const QuarryBackend::Parts& parts(const QuarryBackend& backend) {
        return *backend.parts_;
    }
};

} // namespace quarry
