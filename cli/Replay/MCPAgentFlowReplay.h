#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "cli/Replay/MCPAgentFlowReplayResult.h"
#include "cli/Replay/ReplayError.h"

namespace quarry {

// Replays a typical agent's tool calls against the MCP tool layer, in process and on a
// throw-away monitor store, and checks that every answer has the shape agents rely on.
struct MCPAgentFlowReplay {
    // One monitor the replay makes from a built-in template.
    struct Domain {
        std::string id;
        std::string templateId;
        std::string monitorId;
        std::string name;
        std::string find;
    };
    static const std::vector<Domain>& domains();

    // The call budget the report states.
    static constexpr std::int64_t callCount = 19;

    // Refuses a folder outside the temporary directories before writing anything; stops at the
    // first answer without a well-formed envelope. Failed checks only fail the verdict.
    static ReplayOutcome<MCPAgentFlowReplayResult>
    run(const std::optional<std::filesystem::path>& root, const QuarryEnvironment& environment);

    // The "text" of the first item of the answer's "content"; empty when there is none.
    static std::string text(const boost::json::object& answer);

    // The structured answer is an envelope (it has "envelopeVersion") of the tool `tool`.
    static bool XCTAssertEnvelope(const boost::json::object& structured, const std::string& tool);
};

} // namespace quarry
