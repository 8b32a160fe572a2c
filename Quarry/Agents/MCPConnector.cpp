#include "Quarry/Agents/MCPConnector.h"

#include <cstdio>

#include <toml++/toml.h>

#include "Quarry/Agents/ConfigJSONValue.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"

namespace quarry {

namespace {

using Result = MCPConnector::Result;

constexpr const char* serverName = "quarryctl";

Result connected(const std::string& path) {
    return {Result::Kind::connected, path};
}

Result failed(std::string message) {
    return {Result::Kind::failed, std::move(message)};
}

Result outcomeOf(const AgentConfigFile::Outcome& outcome, const std::string& path) {
    if (outcome.failure) return failed(*outcome.failure);
    return connected(path);
}

ConfigJSONValue serverEntry(const std::string& launcherPath) {
    ConfigJSONValue args{ConfigJSONValue::Kind::array};
    args.items.push_back(ConfigJSONValue::string("mcp"));
    ConfigJSONValue entry = ConfigJSONValue::object();
    entry.set("command", ConfigJSONValue::string(launcherPath));
    entry.set("args", std::move(args));
    return entry;
}

// The parsed document, or why the text is not a TOML document.
std::variant<toml::table, std::string> parseTOML(std::string_view text) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        const auto& at = error.source().begin;
        return std::string(error.description()) + " (line " + std::to_string(at.line) +
               ", column " + std::to_string(at.column) + ")";
    }
}

// Defined in any legal form: a table header, dotted or quoted keys, an inline table.
bool definesServer(const toml::table& document) {
    return document["mcp_servers"][serverName].node() != nullptr;
}

} // namespace

std::string MCPConnector::expandedPath(const std::string& path) {
    // Only a leading "~" names the home folder; one elsewhere is part of a name.
    if (path.empty() || path.front() != '~') return path;
    return QuarryPaths::homeDirectory().string() + path.substr(1);
}

std::string MCPConnector::tomlBasicString(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

Result MCPConnector::connect(AgentTool tool, const AgentConfigFile::BeforeRename& beforeRename) {
    const auto launcher = QuarryctlCLILauncher::installedLauncherPath();
    if (!launcher) return {Result::Kind::notInstalled, {}};
    const std::string path(agentConfigPath(tool));
    switch (agentConfigFormat(tool)) {
    case AgentConfigFormat::json:
        return mergeJSONServer(path, *launcher, beforeRename);
    case AgentConfigFormat::toml:
        return appendTOMLServer(path, *launcher, beforeRename);
    case AgentConfigFormat::none:
        break;
    }
    return {Result::Kind::manualOnly, {}};
}

Result MCPConnector::mergeJSONServer(const std::string& path, const std::string& launcherPath,
                                     const AgentConfigFile::BeforeRename& beforeRename) {
    auto edit = [&](const std::optional<std::string>& bytes) -> AgentConfigFile::Decision {
        using Refuse = AgentConfigFile::Refuse;
        ConfigJSONValue document = ConfigJSONValue::object();
        if (bytes && !bytes->empty()) {
            auto parsed = ConfigJSONValue::parse(*bytes);
            if (auto* reason = std::get_if<std::string>(&parsed))
                return Refuse{"Couldn't read " + path + ": " + *reason + "."};
            document = std::move(std::get<ConfigJSONValue>(parsed));
        }
        if (document.kind != ConfigJSONValue::Kind::object)
            return Refuse{"Couldn't read " + path + ": its top level is not a JSON object."};
        ConfigJSONValue servers = ConfigJSONValue::object();
        if (auto* existing = document.find("mcpServers")) {
            if (existing->kind != ConfigJSONValue::Kind::object)
                return Refuse{"Couldn't update " + path + ": its mcpServers is not an object."};
            servers = std::move(*existing);
        }
        servers.set(serverName, serverEntry(launcherPath));
        document.set("mcpServers", std::move(servers));
        try {
            return document.serialized();
        } catch (const json::EncodeError& error) {
            return Refuse{"Couldn't write " + path + ": " + error.what() + "."};
        }
    };
    return outcomeOf(AgentConfigFile::apply(expandedPath(path), edit, beforeRename), path);
}

Result MCPConnector::appendTOMLServer(const std::string& path, const std::string& launcherPath,
                                      const AgentConfigFile::BeforeRename& beforeRename) {
    auto edit = [&](const std::optional<std::string>& bytes) -> AgentConfigFile::Decision {
        using Refuse = AgentConfigFile::Refuse;
        std::string text = bytes.value_or("");
        auto parsed = parseTOML(text);
        if (auto* reason = std::get_if<std::string>(&parsed))
            return Refuse{"Couldn't read " + path + ": it is not valid TOML: " + *reason + "."};
        if (definesServer(std::get<toml::table>(parsed))) return AgentConfigFile::Keep{};

        if (!text.empty() && text.back() != '\n') text += '\n';
        text += "\n[mcp_servers.quarryctl]\ncommand = " + tomlBasicString(launcherPath) +
                "\nargs = [\"mcp\"]\n";
        // Appending cannot always be done (an inline mcp_servers table cannot be extended);
        // the agent must still be able to read its file afterwards.
        auto after = parseTOML(text);
        const auto* document = std::get_if<toml::table>(&after);
        const auto command =
            document ? (*document)["mcp_servers"][serverName]["command"].value<std::string>()
                     : std::nullopt;
        if (command != launcherPath)
            return Refuse{"Couldn't update " + path +
                          ": its mcp_servers cannot take another table; add the quarryctl "
                          "server by hand."};
        return text;
    };
    return outcomeOf(AgentConfigFile::apply(expandedPath(path), edit, beforeRename), path);
}

} // namespace quarry
