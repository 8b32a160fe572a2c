/*
 * Registers the quarryctl MCP server in an agent's own configuration file. connect() finds the
 * installed launcher, then picks the JSON or the TOML route by the agent's format. Both routes
 * pass AgentConfigFile an edit that turns the old bytes into new ones or refuses with a reason,
 * and that may run again if the file changes meanwhile. JSON is parsed, changed and written anew,
 * while TOML is edited as text so the user's comments and layout survive, and the result is parsed
 * again before it is accepted.
 */
#include "Quarry/Agents/MCPConnector.h"

#include <cstdio>

#include <toml++/toml.h>

#include "Quarry/Agents/ConfigJSONValue.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Support/QuarryctlCLILauncher.h"

namespace quarry {

namespace {

// Not `Result`: files built together with this one use that name for the shared result type.
using Connection = MCPConnector::Result;

constexpr const char* serverName = "quarryctl";

Connection connected(const std::string& path) {
    return {Connection::Kind::connected, path};
}

Connection failed(std::string message) {
    return {Connection::Kind::failed, std::move(message)};
}

// A failure wins over everything else. An edit that kept the file has no failure and nothing
// written, so it counts as connected: the server was already there.
Connection outcomeOf(const AgentConfigFile::Outcome& outcome, const std::string& path,
                     bool updated = false) {
    if (outcome.failure) return failed(*outcome.failure);
    if (updated && outcome.written) return {Connection::Kind::updated, path};
    return connected(path);
}

// Our entry; the variables the user gave the server in an earlier entry stay.
ConfigJSONValue serverEntry(const std::string& launcherPath, ConfigJSONValue* earlier) {
    ConfigJSONValue args;
    args.kind = ConfigJSONValue::Kind::array;
    args.items.push_back(ConfigJSONValue::string("mcp"));
    ConfigJSONValue entry = ConfigJSONValue::object();
    entry.set("command", ConfigJSONValue::string(launcherPath));
    entry.set("args", std::move(args));
    // The env value is moved out of the earlier entry, which the caller replaces right afterwards.
    // Other fields of that entry are not carried over.
    if (earlier && earlier->kind == ConfigJSONValue::Kind::object)
        if (auto* env = earlier->find("env")) entry.set("env", std::move(*env));
    return entry;
}

// Whether an agent could start `command`: a path to an executable file, or a bare name found
// on PATH.
bool commandExists(const std::string& command, const QuarryEnvironment& environment) {
    if (command.empty()) return false;
    // A slash or a leading "~" makes it a path, which is tested directly and not searched for on
    // PATH.
    if (command.find('/') != std::string::npos || command.front() == '~')
        return Files::isExecutableFile(MCPConnector::expandedPath(command, environment));
    const std::string path = environment.searchPath().value_or("");
    std::string_view folders = path;
    while (true) {
        const auto colon = folders.find(':');
        const auto folder = folders.substr(0, colon);
        // Empty PATH parts are skipped: "/usr/bin::/bin" tests two folders.
        if (!folder.empty() && Files::isExecutableFile(std::filesystem::path(folder) / command))
            return true;
        // Without another colon this was the last folder; substr had taken the whole rest.
        if (colon == std::string_view::npos) return false;
        folders.remove_prefix(colon + 1);
    }
}

// The byte offset of a parser position (lines and columns from 1, columns in characters).
std::optional<std::size_t> byteOffset(std::string_view text, const toml::source_position& at) {
    std::size_t offset = 0;
    for (std::uint32_t line = 1; line < at.line; ++line) {
        offset = text.find('\n', offset);
        if (offset == std::string_view::npos) return std::nullopt;
        ++offset;
    }
    for (std::uint32_t column = 1; column < at.column; ++column) {
        if (offset >= text.size()) return std::nullopt;
        ++offset;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so a two-byte "é" moves the
        // offset by two but the column by one.
        while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
            ++offset;
    }
    return offset;
}

// The text with the value of `node` replaced by `replacement`, every other byte kept; none
// when the node's place in the text cannot be told.
std::optional<std::string> replacedValue(const std::string& text, const toml::node& node,
                                         const std::string& replacement) {
    const auto begin = byteOffset(text, node.source().begin);
    const auto end = byteOffset(text, node.source().end);
    // An empty or reversed range would insert text instead of replacing the value, so it counts as
    // not found.
    if (!begin || !end || *end <= *begin) return std::nullopt;
    return text.substr(0, *begin) + replacement + text.substr(*end);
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
    // A missing key at either level gives an empty view and no exception, so a document without
    // mcp_servers simply yields false.
    return document["mcp_servers"][serverName].node() != nullptr;
}

} // namespace

std::string MCPConnector::expandedPath(const std::string& path,
                                       const QuarryEnvironment& environment) {
    // Only a leading "~" names the home folder; one elsewhere is part of a name.
    if (path.empty() || path.front() != '~') return path;
    // With the home folder /home/u, "~/.cursor/mcp.json" becomes "/home/u/.cursor/mcp.json".
    // Messages and results keep the short form; only file access uses this one.
    return QuarryPaths::homeDirectory(environment).string() + path.substr(1);
}

std::string MCPConnector::tomlBasicString(std::string_view text) {
    std::string out = "\"";
    // Read as unsigned char: where char is signed, the bytes of a UTF-8 character would be
    // negative, pass the test for control characters below and be escaped one by one.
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

Connection MCPConnector::connect(AgentTool tool, const QuarryEnvironment& environment,
                                 const AgentConfigFile::BeforeRename& beforeRename) {
    // Checked before anything else, so no agent's file is touched or created while there is no
    // launcher to point it at.
    const auto launcher = QuarryctlCLILauncher::installedLauncherPath(environment);
    if (!launcher) return {Connection::Kind::notInstalled, {}};
    const std::string path(agentConfigPath(tool, environment));
    switch (agentConfigFormat(tool)) {
    case AgentConfigFormat::json:
        return mergeJSONServer(path, *launcher, environment, beforeRename);
    case AgentConfigFormat::toml:
        return appendTOMLServer(path, *launcher, environment, beforeRename);
    case AgentConfigFormat::none:
        break;
    }
    return {Connection::Kind::manualOnly, {}};
}

Connection MCPConnector::mergeJSONServer(const std::string& path, const std::string& launcherPath,
                                         const QuarryEnvironment& environment,
                                         const AgentConfigFile::BeforeRename& beforeRename) {
    // Never answers Keep, so connecting again writes the file again even when the entry is already
    // right. The edit builds its document from the given bytes on each run, which makes a second
    // run independent of the first.
    auto edit = [&](const std::optional<std::string>& bytes) -> AgentConfigFile::Decision {
        using Refuse = AgentConfigFile::Refuse;
        ConfigJSONValue document = ConfigJSONValue::object();
        // An empty file is treated like a missing one and starts from an empty object, since the
        // parser would refuse empty text.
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
            // A value of another type is refused rather than replaced, because replacing it would
            // lose what the user had there.
            if (existing->kind != ConfigJSONValue::Kind::object)
                return Refuse{"Couldn't update " + path + ": its mcpServers is not an object."};
            servers = std::move(*existing);
        }
        // Built before set() replaces the old entry, because it takes env from that entry. Other
        // servers in the object stay as they are.
        auto entry = serverEntry(launcherPath, servers.find(serverName));
        servers.set(serverName, std::move(entry));
        document.set("mcpServers", std::move(servers));
        try {
            return document.serialized();
        } catch (const json::EncodeError& error) {
            // Turned into a refusal, so the user gets a message and the file is left as it was.
            return Refuse{"Couldn't write " + path + ": " + error.what() + "."};
        }
    };
    return outcomeOf(AgentConfigFile::apply(expandedPath(path, environment), edit, beforeRename),
                     path);
}

Connection MCPConnector::appendTOMLServer(const std::string& path, const std::string& launcherPath,
                                          const QuarryEnvironment& environment,
                                          const AgentConfigFile::BeforeRename& beforeRename) {
    bool updated = false;
    auto edit = [&](const std::optional<std::string>& bytes) -> AgentConfigFile::Decision {
        using Refuse = AgentConfigFile::Refuse;
        // The first run may have set this before the file changed; the second run can take another
        // branch, so the flag starts over.
        updated = false;
        std::string text = bytes.value_or("");
        auto parsed = parseTOML(text);
        if (auto* reason = std::get_if<std::string>(&parsed))
            return Refuse{"Couldn't read " + path + ": it is not valid TOML: " + *reason + "."};
        const auto& document = std::get<toml::table>(parsed);
        if (definesServer(document)) {
            // An entry of the user's stays, unless its program is gone: then only its command
            // changes, in place, and every other byte stays.
            const auto* command = document["mcp_servers"][serverName]["command"].node();
            const auto current = command ? command->value<std::string>() : std::nullopt;
            // Three cases leave the file alone: the entry has no text command, it already names
            // this launcher, or its program can still be started. Only a command that cannot be
            // found is replaced.
            if (!current || *current == launcherPath || commandExists(*current, environment))
                return AgentConfigFile::Keep{};
            auto changed = replacedValue(text, *command, tomlBasicString(launcherPath));
            // The changed text is parsed again to prove that the replacement hit the right bytes.
            // Without a changed text, parsing "" only fills the variable, and the test below
            // refuses on !changed first.
            auto after = changed ? parseTOML(*changed) : parseTOML("");
            const auto* table = std::get_if<toml::table>(&after);
            if (!changed || !table ||
                (*table)["mcp_servers"][serverName]["command"].value<std::string>() != launcherPath)
                return Refuse{"Couldn't update " + path + ": its quarryctl server names " +
                              *current + ", which is gone; change its command by hand."};
            updated = true;
            return std::move(*changed);
        }

        // Without a final line feed the new text would join the user's last line: "x = 1" first
        // becomes "x = 1\n", and the feed that opens the appended text then leaves a blank line
        // before the table header.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += "\n[mcp_servers.quarryctl]\ncommand = " + tomlBasicString(launcherPath) +
                "\nargs = [\"mcp\"]\n";
        // Appending cannot always be done (an inline mcp_servers table cannot be extended);
        // the agent must still be able to read its file afterwards.
        auto after = parseTOML(text);
        const auto* appended = std::get_if<toml::table>(&after);
        const auto command =
            appended ? (*appended)["mcp_servers"][serverName]["command"].value<std::string>()
                     : std::nullopt;
        // An optional without a value differs from any string, so this one test covers a text that
        // no longer parses, a missing command and a wrong one.
        if (command != launcherPath)
            return Refuse{"Couldn't update " + path +
                          ": its mcp_servers cannot take another table; add the quarryctl "
                          "server by hand."};
        return text;
    };
    const auto outcome =
        AgentConfigFile::apply(expandedPath(path, environment), edit, beforeRename);
    // Read only after apply() has returned, so updated holds the answer of the last run of the
    // edit.
    return outcomeOf(outcome, path, updated);
}

} // namespace quarry
