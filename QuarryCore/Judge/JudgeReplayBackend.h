#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Which judge a replay asks: the hosted judge service or the user's Grok CLI.
QY_ENUM(JudgeReplayBackend, (judgeWorker, "judge-worker"), (grok, "grok"))

} // namespace quarry
