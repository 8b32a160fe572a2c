#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorClientMutationRecord.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryEngine/Store/AccountOverlay.h"

namespace quarry {

// The whole content of the lead store file.
struct LeadStorePayload {
    static constexpr std::int64_t currentSchemaVersion = 1;

    std::int64_t schemaVersion = currentSchemaVersion;
    std::map<std::string, Monitor> monitors;
    std::map<std::string, MonitorRun> runs;
    std::map<std::string, CaughtPost> caughtPosts;
    std::map<std::string, HarvestedLead> leads;
    std::map<std::string, AccountOverlay> accountOverlays;
    std::map<std::string, MonitorClientMutationRecord> clientMutations;
    // Counts the writes of the file; every write adds one. Absent in files written before it
    // existed, and dropped by builds that do not know it: a reader takes a smaller revision than
    // it last saw as a file it knows nothing about.
    std::optional<std::int64_t> revision;

    // Files written before these two members existed still load.
    static bool qyDefaultForMissing(std::string_view key, LeadStorePayload& out) {
        if (key == "schemaVersion") {
            out.schemaVersion = currentSchemaVersion;
            return true;
        }
        if (key == "clientMutations") {
            out.clientMutations.clear();
            return true;
        }
        return false;
    }

    bool operator==(const LeadStorePayload&) const = default;
};
QY_RECORD(LeadStorePayload, schemaVersion, monitors, runs, caughtPosts, leads, accountOverlays,
          clientMutations, revision)

} // namespace quarry
