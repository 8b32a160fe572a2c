#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"

namespace quarry {

// The outcome of a monitor create or update.
struct MonitorMutationResult {
    // What was saved; on a replay, what is stored; on a refusal, as stored or as it would be.
    Monitor monitor;
    // True when `monitor` is what the store now holds.
    bool persisted;
    std::optional<ErrorEnvelope> error;
    // Create only.
    std::optional<std::string> templateId;
    // Create only: the request the operation acted on.
    std::optional<MonitorCreateRequest> resolvedCreateRequest;
    // False when a create replaced a monitor of the same id or saved nothing, and for an update.
    std::optional<bool> created;
    std::optional<std::string> clientMutationId;
    // Answered from the stored result of a repeated client mutation id; nothing was applied.
    bool idempotentReplay;

    bool operator==(const MonitorMutationResult&) const = default;
};
QY_RECORD(MonitorMutationResult, monitor, persisted, error, templateId, resolvedCreateRequest,
          created, clientMutationId, idempotentReplay)

} // namespace quarry
