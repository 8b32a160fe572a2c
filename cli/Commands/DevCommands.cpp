// The contract export and the MCP install hints.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "QuarryCore/Contracts/ContractExport.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "cli/CLIOutput.h"
#include "cli/Options.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace {

// The separator goes before each path but the first, so an empty list gives an empty string and a
// single path stands alone.
std::string joinedPaths(const std::vector<std::string>& paths) {
    std::string out;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) out += ", ";
        out += paths[i];
    }
    return out;
}

// `word` is compared with the lower-cased `target` value, so a new row's word must be in lower
// case to be found.
struct InstallTarget {
    std::string_view word;
    std::string_view title;
    std::string_view hint;
};

constexpr InstallTarget installTargets[] = {
    {"codex", "Codex MCP config:", "Paste into Codex \u2192 Settings \u2192 MCP Servers."},
    {"claude",
     "Claude Code MCP config:", "Paste into claude_desktop_config.json \u2192 mcpServers."},
    {"cursor", "Cursor MCP config:", "Paste into .cursor/mcp.json \u2192 mcpServers."},
    {"openclaw", "OpenClaw MCP config:", "Paste into OpenClaw \u2192 Integrations \u2192 MCP."},
    {"hermes", "Hermes MCP config:", "Paste into Hermes \u2192 Tools \u2192 MCP Servers."},
};
// Stays in force when `target` is absent or matches no row, so an unknown target still gets a
// snippet and exit status 0.
constexpr InstallTarget genericInstallTarget{
    "", "Add this MCP server to your agent config:",
    "Generic JSON snippet \u2014 adapt to your host's MCP config location."};

// The program as a JSON string: its absolute path, found as the monitor-runner agent finds it.
// JSON carries only Unicode text, so a path that is not UTF-8 (or none at all) gives the bare
// program name, which the host looks up on its PATH.
std::string installProgramJSON(const QuarryEnvironment& environment) {
    std::string program = "quarryctl";
    const auto found = MonitorLaunchAgentController::installableProgram(std::nullopt, environment);
    if (found.ok() && Text::isValidUTF8(found.value())) program = found.value();
    // Serializing adds the surrounding quotes and the escapes, so the caller puts the result into
    // the snippet as it is. A double quote within the path comes out with a backslash before it.
    return boost::json::serialize(boost::json::string(program));
}

} // namespace

// Exit status 1 covers both a failed export and drift; the two are told apart by the code handed
// to CLIOutput::failure.
int QuarryCLI::runExportContracts(const Words& words) {
    const Options options(words);
    const bool checkOnly = options.flag("check");
    const auto outcome = ContractExport::exportContracts(checkOnly, std::nullopt);
    if (!outcome.ok()) {
        CLIOutput::failure("CONTRACT_EXPORT_FAILED",
                           "export-contracts failed: " + outcome.error().description,
                           "make sure docs/generated/qry under the repository root is writable");
        return 1;
    }
    const auto& result = outcome.value();
    // Without `check` the run ends here by listing the paths written, and `drift` is not looked
    // at. With it, an empty `drift` list is the passing result.
    if (!checkOnly) {
        CLIOutput::line("exported: " + joinedPaths(result.wrote));
        return 0;
    }
    if (result.drift.empty()) {
        CLIOutput::line("contract export: OK");
        return 0;
    }
    CLIOutput::failure("CONTRACT_EXPORT_DRIFT",
                       "contract export drift in: " + joinedPaths(result.drift),
                       "run `quarryctl dev export-contracts` and commit what it writes");
    return 1;
}

// Builds the whole text before printing it: the title and hint come from the chosen row, the
// program from the backend's environment, and the standing instructions are the same for each
// target.
int QuarryCLI::printMCPInstall(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // An absent `target` becomes an empty word, which no row of the table has; "Codex" is found as
    // "codex".
    const auto word = Text::lowercased(options.value("target").value_or(""));
    InstallTarget target = genericInstallTarget;
    for (const auto& row : installTargets) {
        if (row.word == word) {
            target = row;
            break;
        }
    }
    std::string text;
    text += std::string(target.title) + "\n";
    // No quotes are written around the program, since installProgramJSON() brings its own. When it
    // falls back to the bare name, the entry reads "command": "quarryctl".
    text += "  { \"mcpServers\": { \"quarryctl\": { \"command\": " +
            installProgramJSON(backend.environment()) + ", \"args\": [\"mcp\"] } } }\n";
    text += "\n";
    text += std::string(target.hint) + "\n";
    text += "\n"
            "Standing instructions for agent system prompts:\n"
            "When Quarry MCP is available:\n"
            "- Call mcp_hello once at session start.\n"
            "- Use structuredContent as authoritative; text content is summary only.\n"
            "- For product/how-to questions, call help with query or topic.\n"
            "- To fetch X data, call x_search.\n"
            "- If a tool returns isError, call error_explain(code) before guessing.\n"
            "- Do not run user-interactive commands such as grok login unless the user asks.\n"
            "\n"
            "Recovery ladder: isError \u2192 error_explain(code) \u2192 help(topic) \u2192 doctor "
            "(when readiness unknown).\n"
            "Product questions: help(query) \u2192 help(topic).";
    CLIOutput::line(text);
    return 0;
}

} // namespace quarry
