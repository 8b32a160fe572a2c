#pragma once

#include <cstdint>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RunDefinitionSource.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// One run about to be made, as its definition is fingerprinted.
struct RunContext {
    SurfaceKey surface;
    RunDefinitionSource source;
    // "grok-build" from the backend.
    std::string model;
    std::int64_t schemaVersion;

    bool operator==(const RunContext&) const = default;
};
QY_RECORD(RunContext, surface, source, model, schemaVersion)

} // namespace quarry
