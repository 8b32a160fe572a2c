#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Grok/GrokCallKind.h"

namespace quarry {

// What a Grok agent may do with tools without asking the user. Turns whose prompt carries text
// from X posts and that need no tools (drafting a reply or quote, judging) run on agents that
// are not started with "--always-approve" and whose every permission request is refused, so
// that text from outside cannot make the agent act. Search turns carry post text too but need
// their look-up tools, so only those are granted.
enum class GrokToolApproval {
    approveAll,     // "--always-approve"; permission requests get the allow choice
    approveLookups, // "--always-approve"; only search, fetch, read and think tools are allowed
    refuseAll,      // no "--always-approve"; permission requests get the reject choice
};

inline GrokToolApproval toolApprovalFor(GrokCallKind kind) {
    switch (kind) {
    case GrokCallKind::draft:
    case GrokCallKind::judge:
        return GrokToolApproval::refuseAll;
    case GrokCallKind::search:
        return GrokToolApproval::approveLookups;
    default:
        return GrokToolApproval::approveAll;
    }
}

// Whether a permission request for a tool call of this ACP tool kind gets the allow choice. A
// look-up turn allows only the kinds that read; a call that names no kind is refused with the
// others (edit, delete, move, execute, other).
inline bool grantsToolCall(GrokToolApproval approval, const std::optional<std::string>& toolKind) {
    switch (approval) {
    case GrokToolApproval::approveAll:
        return true;
    case GrokToolApproval::refuseAll:
        return false;
    case GrokToolApproval::approveLookups:
        if (!toolKind) return false;
        for (std::string_view lookup : {"search", "fetch", "read", "think"})
            if (*toolKind == lookup) return true;
        return false;
    }
    return false;
}

} // namespace quarry
