/*
 * Checks how MCPConnector::connect adds a quarryctl server entry to an agent's own config file,
 * JSON for some agents and TOML for Grok and Codex. Each test works in a temporary home holding a
 * launcher script: it writes a starting file, connects, then compares the result and the bytes
 * left on disk. Expected texts are templates whose "@" is filled with the launcher's path in the
 * escaping of that format. Cases in one loop share a home, so each pass first clears what the last
 * one wrote.
 */
#include "Quarry/Agents/MCPConnector.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using Kind = MCPConnector::Result::Kind;
using testing::readBytes;
using testing::writeBytes;

// Replaces each "@" of a template with `value`.
std::string fill(std::string text, const std::string& value) {
    // The search goes on after the inserted value, so an "@" inside the value is not replaced
    // again and the loop ends. With the value "a@", the text "@ @" becomes "a@ a@".
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + value.size()))
        text.replace(at, 1, value);
    return text;
}

// The shared writer's form of a path: "/" escaped.
std::string jsonEscaped(const std::string& path) {
    // Only "/" is handled: "/tmp/q" becomes "\/tmp\/q". A path with a quote, a backslash or a
    // control character would need more, so use this only for plain paths.
    std::string out;
    for (char c : path) out += c == '/' ? std::string("\\/") : std::string(1, c);
    return out;
}

mode_t modeOf(const fs::path& path) {
    // Starts zeroed, so a failed stat reads as mode 0 and does not match the modes expected below.
    // stat follows links, so a link gives its target's mode.
    struct ::stat st {};
    ::stat(path.c_str(), &st);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // 0100640 becomes 0640.
    return st.st_mode & 07777;
}

// A temporary home with the quarryctl launcher installed.
class MCPConnectorTest : public ::testing::Test {
protected:
    // The launcher has to exist before connect is called, otherwise every agent answers
    // notInstalled.
    void SetUp() override { installLauncher(); }
    void installLauncher() { testing::writeScript(launcher(), "exit 0\n"); }
    // The connector finds the launcher at this place below HOME, so a test that changes HOME must
    // install another one there.
    fs::path launcher() const { return home.home() / ".local" / "bin" / "quarryctl"; }
    // The user's environment the connector is handed: the home, and a PATH where "sh" is.
    QuarryEnvironment environment() const {
        // A fixed PATH keeps the TOML cases independent of the machine's own: "sh" must be found
        // on it and "no-such-quarryctl" must not.
        return home.environment().with("PATH", "/usr/bin:/bin");
    }

    // GoogleTest builds a new fixture for each test, so files are shared between the cases of one
    // test but not between tests.
    testing::TemporaryHome home;
};

// The document with only our entry, as the writer lays it out.
const char* const onlyEntry = R"({
  "mcpServers": {
    "quarryctl": {
      "args": [
        "mcp"
      ],
      "command": "@"
    }
  }
})";

// One starting file and what connect must make of it; "@" in the expected text stands for the
// launcher's path, already escaped for JSON.
struct JSONCase {
    std::string name;
    std::optional<std::string> before; // none: no file
    Kind kind;
    std::optional<std::string> after; // none: the bytes stay as they were
};

// The expected texts fix the writer's layout: sorted keys, two-space indent and numbers spelled as
// they were, so 1.0 does not become 1 and 1e400, too large for a double, survives. An entry that
// already exists is rebuilt with only its env carried over, which is why the cwd of the old one is
// gone. A file that is not strict JSON, repeats a key or has the wrong shape is refused and keeps
// its bytes.
TEST_F(MCPConnectorTest, JSONWriterMergesTheEntryAndKeepsEveryOtherValueAsWritten) {
    const std::vector<JSONCase> cases = {
        {"missing", std::nullopt, Kind::connected, onlyEntry},
        {"empty", "", Kind::connected, onlyEntry},
        {"empty object", "{}", Kind::connected, onlyEntry},
        {"other servers and keys",
         R"({"theme":"dark","mcpServers":{"zeta":{"command":"z"},"alpha":{"args":["-v"],"command":"a"}}})",
         Kind::connected, R"({
  "mcpServers": {
    "alpha": {
      "args": [
        "-v"
      ],
      "command": "a"
    },
    "quarryctl": {
      "args": [
        "mcp"
      ],
      "command": "@"
    },
    "zeta": {
      "command": "z"
    }
  },
  "theme": "dark"
})"},
        {"numbers",
         R"({"n":[1.0,1e400,12345678901234567890,-0,2.50E+3,123456789012345678901234567890]})",
         Kind::connected, R"({
  "mcpServers": {
    "quarryctl": {
      "args": [
        "mcp"
      ],
      "command": "@"
    }
  },
  "n": [
    1.0,
    1e400,
    12345678901234567890,
    -0,
    2.50E+3,
    123456789012345678901234567890
  ]
})"},
        {"existing entry replaced, its env kept",
         R"({"mcpServers":{"quarryctl":{"command":"/old/quarryctl","cwd":"/tmp","env":{"A":"1","B":{"n":1.0}}}}})",
         Kind::connected, R"({
  "mcpServers": {
    "quarryctl": {
      "args": [
        "mcp"
      ],
      "command": "@",
      "env": {
        "A": "1",
        "B": {
          "n": 1.0
        }
      }
    }
  }
})"},
        {"existing entry without env", R"({"mcpServers":{"quarryctl":{"command":"/old"}}})",
         Kind::connected, onlyEntry},
        {"mcpServers not an object", R"({"mcpServers":["quarryctl"]})", Kind::failed, std::nullopt},
        {"top level an array", R"([{"mcpServers":{}}])", Kind::failed, std::nullopt},
        {"comment", "{\n  // the user's note\n  \"a\": 1\n}", Kind::failed, std::nullopt},
        {"trailing comma", R"({"a": 1,})", Kind::failed, std::nullopt},
        {"duplicate key", R"({"a": 1, "a": 2})", Kind::failed, std::nullopt},
        {"nested duplicate key", R"({"mcpServers":{"x":{"k":1,"k":2}}})", Kind::failed,
         std::nullopt},
        {"not JSON", R"({"a": )", Kind::failed, std::nullopt},
        {"invalid UTF-8", "{\"a\": \"\xff\"}", Kind::failed, std::nullopt},
    };
    const fs::path file = home.home() / ".cursor" / "mcp.json";
    const std::string command = jsonEscaped(launcher().string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the folder and not just the file, so the "missing" case also shows that connect
        // creates the folder.
        fs::remove_all(file.parent_path());
        if (c.before) writeBytes(file, *c.before);

        const auto result = MCPConnector::connect(AgentTool::cursor, environment());

        EXPECT_EQ(result.kind, c.kind);
        // On success the detail is the bare path; on failure the path is only part of a message,
        // so it is searched for.
        if (c.kind == Kind::connected)
            EXPECT_EQ(result.detail, "~/.cursor/mcp.json");
        else
            EXPECT_NE(result.detail.find("~/.cursor/mcp.json"), std::string::npos) << result.detail;
        // Every case without an expected text has a starting file, so the other branch compares
        // against those same bytes.
        if (c.after)
            EXPECT_EQ(readBytes(file), fill(*c.after, command));
        else
            EXPECT_EQ(readBytes(file), c.before.value_or(""));
    }
}

// A config file is often a link into a folder of dotfiles. Replacing the link with a plain file
// would cut that tie, so the link must remain and its target must get the entry.
TEST_F(MCPConnectorTest, JSONWriterWritesThroughALinkAndKeepsThePermissions) {
    const fs::path target = home.home() / "dotfiles" / "claude.json";
    writeBytes(target, R"({"numStartups": 12})");
    // 0640 differs from the 0600 a new file gets, so the check below can tell a kept mode from a
    // default one.
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink("dotfiles/claude.json", home.home() / ".claude.json");

    const auto result = MCPConnector::connect(AgentTool::claudeCode, environment());

    EXPECT_EQ(result, (MCPConnector::Result{Kind::connected, "~/.claude.json"}));
    EXPECT_TRUE(fs::is_symlink(home.home() / ".claude.json"));
    EXPECT_NE(readBytes(target).find("\"numStartups\": 12"), std::string::npos);
    EXPECT_NE(readBytes(target).find("quarryctl"), std::string::npos);
    EXPECT_EQ(modeOf(target), 0640u);

    // A private file stays private; a new one is created private.
    const fs::path desktop = home.home() / ".config" / "Claude" / "claude_desktop_config.json";
    // No file exists yet, so this call creates it; the second call further down runs over an
    // existing file.
    EXPECT_EQ(MCPConnector::connect(AgentTool::claudeDesktop, environment()).kind, Kind::connected);
    EXPECT_EQ(modeOf(desktop), 0600u);
    fs::permissions(desktop, fs::perms(0600));
    EXPECT_EQ(MCPConnector::connect(AgentTool::claudeDesktop, environment()).kind, Kind::connected);
    EXPECT_EQ(modeOf(desktop), 0600u);
}

// Claude Desktop's file follows $XDG_CONFIG_HOME when it is absolute, else ~/.config.
TEST_F(MCPConnectorTest, ClaudeDesktopConfigurationFollowsTheXDGConfigFolder) {
    // This folder is under base() and not under home(), so its path is expected in full, with no
    // "~".
    const fs::path config = home.base() / "xdg-config";
    struct Case {
        std::optional<std::string> xdg;
        fs::path file;
        std::string shown;
    } cases[] = {
        {std::nullopt, home.home() / ".config/Claude/claude_desktop_config.json",
         "~/.config/Claude/claude_desktop_config.json"},
        {"relative/config", home.home() / ".config/Claude/claude_desktop_config.json",
         "~/.config/Claude/claude_desktop_config.json"},
        {config.string(), config / "Claude/claude_desktop_config.json",
         config.string() + "/Claude/claude_desktop_config.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xdg.value_or("(unset)"));
        const auto user = c.xdg ? environment().with("XDG_CONFIG_HOME", *c.xdg) : environment();
        // The first two cases use the same file; without this the second could find the entry left
        // by the first.
        fs::remove_all(c.file.parent_path());
        const auto result = MCPConnector::connect(AgentTool::claudeDesktop, user);
        EXPECT_EQ(result, (MCPConnector::Result{Kind::connected, c.shown}));
        EXPECT_NE(readBytes(c.file).find("quarryctl"), std::string::npos);
    }
}

// The third argument of connect is a hook that runs just before the file is replaced, which lets
// the test play the part of an agent writing at the worst moment.
TEST_F(MCPConnectorTest, AChangeBetweenReadAndRenameIsReadAgainAndKept) {
    const fs::path file = home.home() / ".claude.json";
    writeBytes(file, R"({"projects": {}})");
    int calls = 0;
    // The agent rewrites its file while ours is about to replace it, the first time only.
    const auto result =
        MCPConnector::connect(AgentTool::claudeCode, environment(), [&](const fs::path& target) {
            if (calls++ == 0) writeBytes(target, R"({"projects": {}, "agentWrote": true})");
        });

    EXPECT_EQ(result.kind, Kind::connected);
    // The first pass notices the changed file and starts over; the second runs undisturbed and
    // merges into what the agent wrote.
    EXPECT_EQ(calls, 2);
    const std::string text = readBytes(file);
    EXPECT_NE(text.find("\"agentWrote\": true"), std::string::npos) << text;
    EXPECT_NE(text.find("quarryctl"), std::string::npos) << text;

    // An agent that keeps writing wins: its last bytes stay and the connect fails.
    int writes = 0;
    const auto busy =
        MCPConnector::connect(AgentTool::claudeCode, environment(), [&](const fs::path& target) {
            writeBytes(target, "{\"write\": " + std::to_string(++writes) + "}");
        });
    EXPECT_EQ(busy.kind, Kind::failed);
    // The hook ran twice, so connect gives up after two disturbed passes. The second write is
    // still in place, which shows that nothing was written over it.
    EXPECT_EQ(readBytes(file), "{\"write\": 2}");
}

TEST_F(MCPConnectorTest, LauncherFolderAndManualAgents) {
    // A file where the agent's folder should be.
    writeBytes(home.home() / ".cursor", "not a folder");
    // The folder cannot be created over a plain file, so connect must fail and leave that file
    // alone.
    EXPECT_EQ(MCPConnector::connect(AgentTool::cursor, environment()).kind, Kind::failed);
    EXPECT_EQ(readBytes(home.home() / ".cursor"), "not a folder");

    for (auto tool : {AgentTool::chatGPT, AgentTool::other})
        EXPECT_EQ(MCPConnector::connect(tool, environment()).kind, Kind::manualOnly);

    // The missing launcher is reported even for the agents that answered manualOnly above, so that
    // check comes before the one on the kind of agent.
    fs::remove(launcher());
    for (auto tool : allCases<AgentTool>())
        EXPECT_EQ(MCPConnector::connect(tool, environment()).kind, Kind::notInstalled)
            << rawValue(tool);
    // Listing the whole home shows anything the calls above might have left behind, such as a
    // half-made folder or a temporary file.
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(home.home()))
        left.push_back(entry.path().lexically_relative(home.home()).string());
    EXPECT_EQ(left, (std::vector<std::string>{".cursor", ".local", ".local/bin"}));
}

// The table the writer appends, "@" standing for the quoted path.
const char* const table = "\n[mcp_servers.quarryctl]\ncommand = @\nargs = [\"mcp\"]\n";

// One starting file and the outcome expected. When the table is appended, the expected file is the
// kept text followed by the table. The table itself starts with a line feed, so "model = ..."
// without a final line feed gains one and is then followed by an empty line.
struct TOMLCase {
    std::string name;
    std::optional<std::string> before;
    Kind kind;
    // The text before the table that is appended; none: the bytes stay as they were.
    std::optional<std::string> kept;
};

// TOML can spell the same entry as a header, with quoted or spaced keys, as dotted keys or as
// inline tables, and each must count as defined, since a second definition would make the file
// invalid. A header inside a comment does not count. An inline mcp_servers table is closed in TOML
// and cannot gain a table further down, so that case fails with the file unchanged.
TEST_F(MCPConnectorTest, TOMLWriterAppendsUnlessTheEntryIsDefinedInAnyForm) {
    // Every entry here names a program that exists, so it stays as the user wrote it.
    const std::vector<TOMLCase> cases = {
        {"missing", std::nullopt, Kind::connected, ""},
        {"no final line feed", "model = \"grok-4\"", Kind::connected, "model = \"grok-4\"\n"},
        {"final line feed", "model = \"grok-4\"\n", Kind::connected, "model = \"grok-4\"\n"},
        {"table only inside a comment",
         "# [mcp_servers.quarryctl]\n[mcp_servers.other]\ncommand = \"o\"\n", Kind::connected,
         "# [mcp_servers.quarryctl]\n[mcp_servers.other]\ncommand = \"o\"\n"},
        {"table naming another command", "[mcp_servers.quarryctl]\ncommand = \"/bin/sh\"\n",
         Kind::connected, std::nullopt},
        {"spaced header", "[ mcp_servers . quarryctl ]\ncommand = \"sh\"\n", Kind::connected,
         std::nullopt},
        {"quoted keys", "[\"mcp_servers\".'quarryctl']\ncommand = \"sh\"\n", Kind::connected,
         std::nullopt},
        {"inline table under the parent",
         "[mcp_servers]\nquarryctl = { command = \"sh\", args = [\"mcp\"] }\n", Kind::connected,
         std::nullopt},
        {"dotted keys", "mcp_servers.quarryctl.command = \"sh\"\n", Kind::connected, std::nullopt},
        {"inline parent", "mcp_servers = { quarryctl = { command = \"sh\" } }\n", Kind::connected,
         std::nullopt},
        {"invalid file", "[mcp_servers\ncommand = 1\n", Kind::failed, std::nullopt},
        {"a table that cannot be extended", "mcp_servers = { other = { command = \"o\" } }\n",
         Kind::failed, std::nullopt},
        {"not UTF-8", "name = \"\xff\"\n", Kind::failed, std::nullopt},
    };
    const fs::path file = home.home() / ".grok" / "config.toml";
    // The launcher's path needs only quotes around it here; the escaping of odd characters has a
    // test of its own.
    const std::string quoted = "\"" + launcher().string() + "\"";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        if (c.before) writeBytes(file, *c.before);

        const auto result = MCPConnector::connect(AgentTool::grok, environment());

        EXPECT_EQ(result.kind, c.kind) << result.detail;
        if (c.kind == Kind::connected) EXPECT_EQ(result.detail, "~/.grok/config.toml");
        // Without a kept text the file must equal what was there before, for failures as well as
        // for entries already defined.
        const std::string expected = c.kept ? *c.kept + fill(table, quoted) : c.before.value_or("");
        EXPECT_EQ(readBytes(file), expected);
        // Connecting again finds the entry and changes nothing.
        EXPECT_EQ(MCPConnector::connect(AgentTool::grok, environment()).kind, c.kind);
        EXPECT_EQ(readBytes(file), expected);
    }
}

// Only the value of command may change; spacing, comments and the other keys stay byte for byte.
// The inline case guards the position of the cut: "é€" is two characters but five bytes, so an
// offset counted in characters would start three bytes too early. The multi-line case needs the
// whole string replaced, from its opening to its closing quotes, across two lines.
TEST_F(MCPConnectorTest, TOMLWriterPointsAnEntryWhoseProgramIsGoneAtTheLauncher) {
    struct Case {
        std::string name;
        std::string before;
        // "@" stands for the quoted launcher path.
        std::string after;
    };
    const std::vector<Case> cases = {
        {"a table of the user's",
         "# mine\n[mcp_servers.quarryctl]\ncommand   =   \"/gone/quarryctl\"  # old install\n"
         "args = [\"mcp\"]\nenv = { A = \"1\" }\nstartup_timeout_sec = 30\n[other]\nx = 1\n",
         "# mine\n[mcp_servers.quarryctl]\ncommand   =   @  # old install\nargs = [\"mcp\"]\n"
         "env = { A = \"1\" }\nstartup_timeout_sec = 30\n[other]\nx = 1\n"},
        {"an inline table after wider characters",
         "mcp_servers = { quarryctl = { \"é€\" = 1, command = '/gône/q', args = [\"mcp\"] } }\n",
         "mcp_servers = { quarryctl = { \"é€\" = 1, command = @, args = [\"mcp\"] } }\n"},
        {"dotted keys",
         "mcp_servers.quarryctl.command = \"/gone\"\nmcp_servers.quarryctl.args = []\n",
         "mcp_servers.quarryctl.command = @\nmcp_servers.quarryctl.args = []\n"},
        {"a multi-line string", "[mcp_servers.quarryctl]\ncommand = \"\"\"\n/gone\"\"\"\nz = 1\n",
         "[mcp_servers.quarryctl]\ncommand = @\nz = 1\n"},
        {"a name on no PATH folder", "[mcp_servers.quarryctl]\ncommand = \"no-such-quarryctl\"\n",
         "[mcp_servers.quarryctl]\ncommand = @\n"},
    };
    const fs::path file = home.home() / ".codex" / "config.toml";
    const std::string quoted = "\"" + launcher().string() + "\"";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        writeBytes(file, c.before);

        const auto result = MCPConnector::connect(AgentTool::codex, environment());

        // Updated, unlike connected, tells the caller that an existing entry was redirected.
        EXPECT_EQ(result.kind, Kind::updated) << result.detail;
        EXPECT_EQ(result.detail, "~/.codex/config.toml");
        EXPECT_EQ(readBytes(file), fill(c.after, quoted));
        // Now that it names the launcher, connecting again changes nothing.
        EXPECT_EQ(MCPConnector::connect(AgentTool::codex, environment()).kind, Kind::connected);
        EXPECT_EQ(readBytes(file), fill(c.after, quoted));
    }
    // A command that is not a text is the user's to mend; nothing is guessed.
    writeBytes(file, "[mcp_servers.quarryctl]\ncommand = 1\n");
    // The entry counts as defined even though its command is a number, so the answer is connected
    // and the file is left as it is.
    EXPECT_EQ(MCPConnector::connect(AgentTool::codex, environment()).kind, Kind::connected);
    EXPECT_EQ(readBytes(file), "[mcp_servers.quarryctl]\ncommand = 1\n");
}

TEST_F(MCPConnectorTest, TOMLWriterEscapesThePath) {
    // A quote, a backslash and a tab each need an escape inside a TOML basic string.
    const fs::path odd = home.base() / "we\"ird\\ho\tme";
    // HOME is changed for this call, so the launcher from SetUp is out of reach and one must stand
    // below the odd folder.
    testing::writeScript(odd / ".local" / "bin" / "quarryctl", "exit 0\n");

    EXPECT_EQ(
        MCPConnector::connect(AgentTool::codex, environment().with("HOME", odd.string())).kind,
        Kind::connected);

    const std::string escaped = home.base().string() + "/we\\\"ird\\\\ho\\tme/.local/bin/quarryctl";
    EXPECT_EQ(readBytes(odd / ".codex" / "config.toml"), fill(table, "\"" + escaped + "\""));
    EXPECT_EQ(MCPConnector::tomlBasicString("a\x01\x7f"), "\"a\\u0001\\u007F\"");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
