#pragma once

#include "QuarryCore/Grok/GrokCallKind.h"

namespace quarry {

// What a Grok agent may do with tools without asking the user. Turns whose prompt carries text
// from X posts and that need no tools (drafting a reply or quote, judging) run on agents that
// are not started with "--always-approve" and whose every permission request is refused, so
// that text from outside cannot make the agent act.
enum class GrokToolApproval {
    approveAll, // "--always-approve"; permission requests get the allow choice
    refuseAll,  // no "--always-approve"; permission requests get the reject choice
};

inline GrokToolApproval toolApprovalFor(GrokCallKind kind) {
    switch (kind) {
    case GrokCallKind::draft:
    case GrokCallKind::judge:
        return GrokToolApproval::refuseAll;
    default:
        return GrokToolApproval::approveAll;
    }
}

} // namespace quarry
