#pragma once

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Why a monitor notice was held back; shared by new-post and run-failure decisions.
QY_ENUM(MonitorNotificationSuppression, (policyDisabled, "policy_disabled"),
        (noNewPosts, "no_new_posts"), (grokPaused, "grok_paused"), (runFailed, "run_failed"))

} // namespace quarry
