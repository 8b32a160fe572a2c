#pragma once

#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// What one path into the store (the command line's or the MCP server's) created and read back.
struct MonitorSetupReplayLane {
    std::string createText;
    std::string listText;
    std::string createdMonitorId;
    std::vector<std::string> listedMonitorIds;
    bool persisted;
    bool structuredDataAvailable;
    bool readBackMatches;

    bool operator==(const MonitorSetupReplayLane&) const = default;
};
QY_RECORD(MonitorSetupReplayLane, createText, listText, createdMonitorId, listedMonitorIds,
          persisted, structuredDataAvailable, readBackMatches)

} // namespace quarry
