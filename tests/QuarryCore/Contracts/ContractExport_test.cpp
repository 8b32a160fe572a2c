/*
 * Tests the export of the contract documents: what they contain, that the committed copies match
 * them, and how the exporter writes, compares, fails and finds its root folder. Check-only runs
 * list differing documents in drift and write nothing; the other runs list what they wrote. Tests
 * that touch the disk do so in temporary folders, and those that search for the root change the
 * process's working folder for a limited scope.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdlib.h>

#include "QuarryCore/Contracts/ContractExport.h"
#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// The order is part of the contract: drift and wrote are compared with this list as a whole, and
// tests below pick single documents by index, such as 0 for the tools and 4 for the help text.
const std::vector<std::string> kPaths = {
    "docs/generated/qry/mcp-tools.json",
    "docs/generated/qry/error-codes.json",
    "docs/generated/qry/doctor-result.schema.json",
    "docs/generated/qry/mcp-hello.schema.json",
    "docs/generated/qry/help-qry-spec.md",
};

// Unwraps a result. An error is recorded as a test failure and an empty result returned, so the
// caller's own checks still run without reading a value that is not there.
ContractExportResult ok(Result<ContractExportResult, ContractExportError> outcome) {
    if (!outcome.ok()) {
        const auto& e = outcome.error();
        ADD_FAILURE() << e.domain << " " << e.code << ": " << e.description;
        return {};
    }
    return std::move(outcome).value();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh folder under the system's temporary folder, removed at the end of the test.
struct TempFolder {
    fs::path path;
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "quarry-export-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why it gets the string's own
        // writable buffer; the path is then taken from the finished name.
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Moves the process into a folder and back again when the scope ends. The member initializer reads
// the old folder before the constructor body changes it, so the two must stay in that order.
// Declare it after the TempFolder it enters, so that the process has left before the folder is
// removed.
struct WorkingFolder {
    fs::path saved = fs::current_path();
    explicit WorkingFolder(const fs::path& p) { fs::current_path(p); }
    ~WorkingFolder() { fs::current_path(saved); }
};

TEST(ContractExport, CommittedDocumentsMatchTheContract) {
    const fs::path root(QUARRY_SOURCE_DIR);
    const fs::path folder = root / ContractExport::generatedDirectoryName;
    const auto docs = ContractExport::documents();
    std::set<std::string> expected;
    for (const auto& doc : docs) {
        expected.insert(fs::path(doc.relativePath).filename().string());
        // Comparing inside EXPECT_TRUE keeps a failure down to the path and the command instead of
        // printing both texts.
        EXPECT_TRUE(readFile(root / doc.relativePath) == doc.text)
            << doc.relativePath << " drifted; regenerate with: quarryctl dev export-contracts";
    }
    std::set<std::string> present;
    // Iterating over a missing folder would throw; skipping it leaves the set empty, and the
    // comparison below reports the missing names.
    if (fs::is_directory(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            present.insert(entry.path().filename().string());
    // Equality works both ways: a leftover file that is no longer exported fails just as a missing
    // one does.
    EXPECT_EQ(present, expected);
}

TEST(ContractExport, DocumentsAreInOrderAndStable) {
    const auto first = ContractExport::documents();
    const auto second = ContractExport::documents();
    ASSERT_EQ(first.size(), kPaths.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].relativePath, kPaths[i]);
        EXPECT_EQ(first[i].text, second[i].text);
        // The JSON documents end with exactly one line feed after the closing brace; the Markdown
        // file is exempt.
        EXPECT_TRUE(first[i].text.ends_with("}\n") || first[i].relativePath.ends_with(".md"));
    }
}

TEST(ContractExport, WriteThenCheckInAFreshRoot) {
    TempFolder temp;
    // Check-only in a root without documents: everything drifts, nothing is created.
    auto check = ok(ContractExport::exportContracts(true, temp.path));
    EXPECT_TRUE(check.checkOnly);
    EXPECT_EQ(check.drift, kPaths);
    EXPECT_TRUE(check.wrote.empty());
    EXPECT_FALSE(fs::exists(temp.path / "docs"));

    // An explicit root is used although it holds no marker.
    auto wrote = ok(ContractExport::exportContracts(false, temp.path));
    EXPECT_EQ(wrote.wrote, kPaths);
    EXPECT_TRUE(wrote.drift.empty());
    EXPECT_FALSE(wrote.checkOnly);
    // Writing again lists all the paths once more, although the files on disk are already up to
    // date.
    EXPECT_EQ(ok(ContractExport::exportContracts(false, temp.path)).wrote, kPaths);
    EXPECT_TRUE(ok(ContractExport::exportContracts(true, temp.path)).drift.empty());

    // One extra line feed, or carriage returns, are drift.
    const fs::path tools = temp.path / kPaths[0];
    const fs::path help = temp.path / kPaths[4];
    std::string text = readFile(help);
    // The unnamed stream closes at the end of the statement, so the extra byte is on disk before
    // the check reads the file.
    std::ofstream(tools, std::ios::app) << "\n";
    std::string crlf;
    // The replacement must be built as a string of its own for each character, because both
    // branches of the conditional need the same type.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::ofstream(help, std::ios::binary | std::ios::trunc) << crlf;
    EXPECT_EQ(ok(ContractExport::exportContracts(true, temp.path)).drift,
              (std::vector<std::string>{kPaths[0], kPaths[4]}));
}

TEST(ContractExport, FileSystemFailuresAreReported) {
    TempFolder temp;
    // A file where the output folder should be.
    fs::create_directories(temp.path / "docs/generated");
    // The exporter needs a folder of this name, so a plain file here blocks it before any document
    // can be written.
    std::ofstream(temp.path / "docs/generated/qry") << "x";
    auto outcome = ContractExport::exportContracts(false, temp.path);
    ASSERT_TRUE(!outcome.ok());
    EXPECT_NE(outcome.error().code, 0);

    // A folder where one document should be: the earlier ones stay written.
    TempFolder second;
    // Documents are written in list order, so blocking index 2 leaves 0 and 1 on disk and 3 is
    // never reached.
    fs::create_directories(second.path / kPaths[2]);
    fs::create_directories(second.path / kPaths[2] / "child");
    outcome = ContractExport::exportContracts(false, second.path);
    ASSERT_TRUE(!outcome.ok());
    EXPECT_TRUE(fs::is_regular_file(second.path / kPaths[0]));
    EXPECT_TRUE(fs::is_regular_file(second.path / kPaths[1]));
    EXPECT_FALSE(fs::exists(second.path / kPaths[3]));
}

TEST(ContractExport, FindsTheRootFromTheWorkingFolder) {
    TempFolder temp;
    fs::create_directories(temp.path / "QuarryCore");
    std::ofstream(temp.path / "QuarryCore/CMakeLists.txt") << "";
    fs::path deep = temp.path;
    // Builds the chain d1/d2/.../d8 and leaves deep at its lowest folder, eight levels below the
    // marker.
    for (int i = 1; i <= 8; ++i) {
        deep /= "d" + std::to_string(i);
        fs::create_directories(deep);
    }
    {
        WorkingFolder here(temp.path);
        EXPECT_EQ(ok(ContractExport::exportContracts(true, std::nullopt)).drift, kPaths);
    }
    {
        // The search covers the working folder and seven parents: from d7 the marker is in the
        // seventh parent and is found, from d8 it would be the eighth.
        WorkingFolder sevenDown(temp.path / "d1/d2/d3/d4/d5/d6/d7");
        EXPECT_EQ(ok(ContractExport::exportContracts(true, std::nullopt)).drift, kPaths);
    }
    {
        WorkingFolder eightDown(deep);
        auto outcome = ContractExport::exportContracts(false, std::nullopt);
        ASSERT_TRUE(!outcome.ok());
        EXPECT_EQ(outcome.error(),
                  (ContractExportError{"ContractExport", 1,
                                       "Could not locate repo root (QuarryCore/CMakeLists.txt)"}));
    }
    // Nothing may have been created: two runs were check-only, and the writing run failed before
    // it had a root.
    EXPECT_FALSE(fs::exists(temp.path / "docs"));
}

TEST(ContractExport, DocumentContents) {
    const auto docs = ContractExport::documents();
    const auto tools = json::parse(docs[0].text);
    EXPECT_EQ(tools.at("contractVersion"), "1.0.0");
    EXPECT_EQ(tools.at("binaryVersion"), "0.1.0");
    const auto& list = tools.at("tools").as_array();
    ASSERT_EQ(list.size(), 24u);
    for (const auto& t : list) {
        EXPECT_EQ(t.as_object().size(), 15u);
        // The tool kept out of the served list is missing from this document but does appear in
        // the Markdown help further down.
        EXPECT_NE(t.at("name"), "monitor_launchd");
    }
    EXPECT_EQ(list[0].at("inputSchema"), json::parse(R"({"type":"object","properties":{}})"));
    EXPECT_EQ(list[0].at("maturity"), "m1");

    // Taken by value because the parsed document is a temporary; a reference into it, like list
    // above, would dangle after this statement.
    const auto codes = json::parse(docs[1].text).at("codes").as_array();
    ASSERT_EQ(codes.size(), 82u);
    EXPECT_EQ(codes[0], json::parse(R"({"code": "CLI_USAGE_ERROR",
        "messageTemplate": "Missing or invalid arguments.",
        "agentAction": "Fix args per tool schema; call help with topic for tool docs.",
        "requiresManual": true, "retryable": false})"));

    const std::string& md = docs[4].text;
    // Fixes the heading, the whole first tool entry and the start of the second, so a change to
    // the line layout shows up here.
    EXPECT_TRUE(md.starts_with("# Quarry Help Spec (generated)\n\nContract version: 1.0.0\n\n"
                               "## Tools\n\n- **mcp_hello** — Check that the Quarry MCP-first "
                               "backend is reachable.\n  - output: schema://qry/mcp-hello.v2.json\n"
                               "  - idempotency: idempotent; grok: none; sideEffect: "
                               "localSystemWrite; response: agentEnvelope\n  - mutatesLocalState: "
                               "true; callsExternalService: false; retrySafeByDefault: false\n"
                               "  - help: topic://agent_workflows\n- **doctor** — "));
    EXPECT_NE(md.find("- **monitor_launchd** — "), std::string::npos);
    EXPECT_NE(
        md.find("\n\n## Error codes\n\n- `CLI_USAGE_ERROR` — Missing or invalid arguments.\n"),
        std::string::npos);
    EXPECT_NE(md.find("- `RUN_CANCELLED` — Surface run was cancelled.\n"), std::string::npos);
    EXPECT_TRUE(md.ends_with("- `CONTRACT_EXPORT_DRIFT` — The contract documents differ from "
                             "what this program exports.\n"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
