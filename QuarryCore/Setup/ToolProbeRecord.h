#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Setup/ModelSetupStatus.h"
#include "QuarryCore/Setup/ToolInvocation.h"

namespace quarry {

// The last probe of one agent command-line driver; identified by its driver id.
struct ToolProbeRecord {
    std::string driverId;
    ModelSetupStatus status;
    std::optional<ToolInvocation> invocation;
    std::optional<std::string> version;
    Timestamp lastProbeAt;

    const std::string& id() const { return driverId; }
    bool operator==(const ToolProbeRecord&) const = default;
};
QY_RECORD(ToolProbeRecord, driverId, status, invocation, version, lastProbeAt)

} // namespace quarry
