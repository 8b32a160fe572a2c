#pragma once

#include <string>

#include "Quarry/Agents/AgentConfigFile.h"
#include "Quarry/Agents/AgentTool.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Registers quarryctl's MCP server (the installed launcher with the one argument "mcp") under
// the name "quarryctl" in an agent's own configuration file. Only the local file is edited. The
// environment is the user's: "~" is its home folder, and its PATH tells whether a command exists.
struct MCPConnector {
    // The outcome of one connect.
    struct Result {
        // updated: an entry of ours named a program that is gone and now names the launcher.
        enum class Kind { connected, updated, failed, manualOnly, notInstalled };
        Kind kind = Kind::failed;
        // connected, updated: the configuration path as handed to the writer, still with "~";
        // failed: why nothing was written.
        std::string detail;

        bool operator==(const Result&) const = default;
    };

    // notInstalled while ~/.local/bin/quarryctl is missing, whatever the agent; manualOnly for
    // the agents without a file; otherwise the writer's result. Never throws.
    static Result connect(AgentTool tool, const QuarryEnvironment& environment,
                          const AgentConfigFile::BeforeRename& beforeRename = {});

    // Sets mcpServers.quarryctl to {"args": ["mcp"], "command": <launcher>}, replacing an entry
    // there (only its "env" is kept) and keeping every other value as written; the document is
    // rewritten sorted and pretty-printed. A file that is not one plain JSON object is refused
    // untouched.
    static Result mergeJSONServer(const std::string& path, const std::string& launcherPath,
                                  const QuarryEnvironment& environment,
                                  const AgentConfigFile::BeforeRename& beforeRename = {});
    // Appends a [mcp_servers.quarryctl] table unless the parsed file already defines that
    // entry in any form; an entry whose command names a program that is gone gets the launcher
    // as its command, in place (updated). A file that does not parse, or would not parse
    // afterwards, is refused untouched. The file is never re-serialised.
    static Result appendTOMLServer(const std::string& path, const std::string& launcherPath,
                                   const QuarryEnvironment& environment,
                                   const AgentConfigFile::BeforeRename& beforeRename = {});

    // A leading "~" replaced by the environment's home folder.
    static std::string expandedPath(const std::string& path, const QuarryEnvironment& environment);
    // The text as a TOML basic string, quotes included.
    static std::string tomlBasicString(std::string_view text);
};

} // namespace quarry
