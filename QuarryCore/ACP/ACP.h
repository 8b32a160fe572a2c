#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarryCore/JSON/Enum.h"

// The Agent Client Protocol lines a warm Grok session exchanges with the Grok CLI: JSON-RPC 2.0,
// one compact JSON object per line. Pure functions; ids, pending requests and the transport
// belong to the session that uses them.
namespace quarry::ACP {

inline constexpr std::int64_t protocolVersion = 1;
// The vendor's web domain; "<domain>/session/update" is its extension form of the update method.
inline constexpr std::string_view vendorDomain = "x.ai";

QY_ENUM(SessionUpdateKind, (message, "agent_message_chunk"), (thought, "agent_thought_chunk"),
        (toolCall, "tool_call"), (toolCallUpdate, "tool_call_update"), (plan, "plan"))

// One streamed session update, its text already taken out of the content blocks.
struct SessionUpdate {
    using Kind = SessionUpdateKind;
    // Absent when the agent names no kind or one outside the table.
    std::optional<Kind> kind;
    std::optional<std::string> text;
    std::optional<std::string> title;
    std::optional<std::string> status;
    bool operator==(const SessionUpdate&) const = default;
};

// One choice of a permission request.
struct PermissionOption {
    std::string optionId;
    // As the agent names it, for example "allow_once" or "reject_once".
    std::optional<std::string> kind;
    bool operator==(const PermissionOption&) const = default;
};

// A successful response; `sessionId` is filled from a result object's string "sessionId".
struct Result {
    std::int64_t id = 0;
    std::optional<std::string> sessionId;
    bool operator==(const Result&) const = default;
};
struct Failure {
    std::int64_t id = 0;
    std::int64_t code = 0;
    std::string message;
    bool operator==(const Failure&) const = default;
};
struct Update {
    SessionUpdate update;
    bool operator==(const Update&) const = default;
};
// A request from the agent other than a permission request.
struct ServerRequest {
    std::int64_t id = 0;
    std::string method;
    bool operator==(const ServerRequest&) const = default;
};
struct PermissionRequest {
    std::int64_t id = 0;
    std::vector<PermissionOption> options;
    // The ACP tool kind of the call asked about ("read", "edit", "execute", ...), as the agent
    // names it in params.toolCall.kind; absent when it names none.
    std::optional<std::string> toolKind;
    bool operator==(const PermissionRequest&) const = default;
};
// A notification of any other method.
struct Other {
    bool operator==(const Other&) const = default;
};

using Inbound = std::variant<Result, Failure, Update, ServerRequest, PermissionRequest, Other>;

// Each builder gives one line: a compact JSON object and one line feed. Text that is not valid
// UTF-8 is sent with U+FFFD in place of the bad bytes, so a line can always be written.
std::string initialize(std::int64_t id);
std::string sessionNew(std::int64_t id, std::string_view cwd);
// The text is sent unchanged, untrimmed.
std::string sessionPrompt(std::int64_t id, std::string_view sessionId, std::string_view text);
std::string emptyResult(std::int64_t id);
std::string permissionResult(std::int64_t id, std::string_view optionId);
std::string permissionAllowOnce(std::int64_t id);
// The answer that grants nothing: the agent's request is cancelled.
std::string permissionCancelled(std::int64_t id);

// The option to grant: allow_once, else allow_always, else the first naming "allow", else the
// first option; none for an empty list.
std::optional<std::string> chooseAllowOption(const std::vector<PermissionOption>& options);
// The option that refuses: reject_once, else reject_always, else the first naming "reject" in
// its kind or id. Never an option that may allow; none when no option refuses.
std::optional<std::string> chooseRejectOption(const std::vector<PermissionOption>& options);
// The refusing answer to a permission request: its reject option, or a cancelled outcome when
// it offers none. For turns whose prompt carries text from outside.
std::string permissionRefusal(std::int64_t id, const std::vector<PermissionOption>& options);

// Classifies one line from the agent; none for anything that is not a message the session acts
// on. Never fails.
std::optional<Inbound> parse(std::string_view line);

} // namespace quarry::ACP
