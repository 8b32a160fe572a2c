#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Who judges a run's posts: the hosted judge service, the user's Grok CLI, an OpenAI-compatible
// chat-completions endpoint, or whichever of them is configured ("auto").
QY_ENUM(JudgeBackendKind, (automatic, "auto"), (service, "service"), (grok, "grok"),
        (openai, "openai"))

} // namespace quarry
