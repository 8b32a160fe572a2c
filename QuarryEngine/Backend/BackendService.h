#pragma once

#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// What the service of each area holds: the backend that made it, for the operations of the other
// areas, and that backend's shared parts. A service refers to the backend that made it, so it is
// used while that backend lives.
class BackendService {
public:
    BackendService(const QuarryBackend& backend, const QuarryBackend::Parts& parts)
        : backend_(backend), parts_(&parts) {}

protected:
    Timestamp now() const { return backend_.now(); }
    const QuarryEnvironment& environment() const { return backend_.environment(); }

    const QuarryBackend& backend_;
    const QuarryBackend::Parts* parts_;
};

} // namespace quarry
