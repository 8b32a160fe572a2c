#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Which judge a replay asks: the hosted judge service, the user's Grok CLI or an
// OpenAI-compatible chat-completions endpoint.
QY_ENUM(JudgeReplayBackend, (judgeWorker, "judge-worker"), (grok, "grok"), (openai, "openai"))

} // namespace quarry
