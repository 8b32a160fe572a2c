#pragma once

#include "QuarryEngine/Drafting/DraftingHooks.h"
#include "QuarryEngine/Grok/GrokCLIService.h"

namespace quarry {

// The drafting writers' Grok turns made from the Grok gateway: the operator composer, the reply
// drafter and the voice bootstrapper ask Grok only through these. Each captures its own copy
// of the service (copies share the gateway's stores and warm pool).
namespace GrokGatewayTurns {

// One-shot: the gateway's `ask`.
GrokTurn ask(GrokCLIService grok);

// Streamed: the gateway's `askStreaming`, each event handed to the consumer before the next is
// read. A consumer that stops cancels the stream, which ends the turn and shuts the context's
// warm worker down.
GrokStreamingTurn askStreaming(GrokCLIService grok);

} // namespace GrokGatewayTurns

} // namespace quarry
