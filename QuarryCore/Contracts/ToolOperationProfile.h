#pragma once

#include "QuarryCore/JSON/Record.h"

namespace quarry {

QY_ENUM(ToolSideEffectClass, (readOnly, "readOnly"), (externalRead, "externalRead"),
        (localDataExport, "localDataExport"), (localWrite, "localWrite"),
        (externalReadAndLocalWrite, "externalReadAndLocalWrite"), (externalWrite, "externalWrite"),
        (localSystemWrite, "localSystemWrite"), (backgroundJob, "backgroundJob"))

QY_ENUM(ToolResponseMode, (structuredContent, "structuredContent"),
        (agentEnvelope, "agentEnvelope"))

// A tool's operation facts, which the tool rows themselves do not hold.
struct ToolOperationProfile {
    ToolSideEffectClass sideEffectClass = ToolSideEffectClass::externalReadAndLocalWrite;
    ToolResponseMode responseMode = ToolResponseMode::agentEnvelope;
    bool mayMutateLocalState = true;
    bool mayCallExternalService = true;
    bool safeToRetryByDefault = false;

    // The profile of a tool that has no explicit one: assume the worst.
    static ToolOperationProfile defaultProfile() { return {}; }

    bool operator==(const ToolOperationProfile&) const = default;
};
QY_RECORD(ToolOperationProfile, sideEffectClass, responseMode, mayMutateLocalState,
          mayCallExternalService, safeToRetryByDefault)

} // namespace quarry
