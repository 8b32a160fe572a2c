#pragma once

#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"

namespace quarry {

// One Grok turn through the Grok CLI runtime: blocks until the turn is over, passes the
// runtime's process-wide limit on Grok calls, and never throws (a failure comes back with
// `success` false and, as a rule, an error). The drafting writers ask Grok only through this.
using GrokTurn = std::function<GrokAskResult(const GrokAskRequest&)>;
// A Grok turn as above that also ends, and fails, once `stop` is requested: its agent or CLI
// child is stopped.
using StoppableGrokTurn = std::function<GrokAskResult(const GrokAskRequest&, std::stop_token)>;

// How a streamed Grok turn ended.
struct GrokStreamEnd {
    enum class Kind {
        finished,      // the turn is over; every event was handed on
        stopped,       // the consumer stopped reading; the turn was ended
        readiness,     // the Grok CLI is not ready (not installed, not signed in, probe failed)
        invalidPrompt, // the prompt is empty after trimming
        failed,        // the turn failed after it started
    };
    Kind kind = Kind::finished;
    // The readiness failure's envelope.
    std::optional<ErrorEnvelope> error;

    bool operator==(const GrokStreamEnd&) const = default;
};

// Receives one event of a streamed turn; false stops the reading.
using GrokStreamConsumer = std::function<bool(const ACPTurnEvent&)>;

// One streamed Grok turn through the Grok CLI runtime: hands each event to the consumer in
// order, reading the next only after the consumer has returned, and blocks until the turn ends.
// A consumer that stops reading ends the turn, and the runtime shuts its worker down. Never
// throws.
using GrokStreamingTurn =
    std::function<GrokStreamEnd(const GrokAskRequest&, const GrokStreamConsumer&)>;

// One log line (category, message); the product's logger when none is given.
using DraftingLog = std::function<void(std::string_view category, std::string_view message)>;

// The product's logger.
DraftingLog defaultDraftingLog();

} // namespace quarry
