#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The idempotency entry kept for a caller-chosen client mutation id, so that a retried create
// or update is answered from its first outcome.
struct MonitorClientMutationRecord {
    std::string monitorId;
    std::string requestFingerprint;
    Timestamp recordedAt;

    bool operator==(const MonitorClientMutationRecord&) const = default;
};
QY_RECORD(MonitorClientMutationRecord, monitorId, requestFingerprint, recordedAt)

} // namespace quarry
