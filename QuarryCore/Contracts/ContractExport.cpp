/*
 * Builds the contract documents as texts in memory, then either writes them below the repository
 * root or compares them with the files there. The tool list, the error codes and the help text are
 * drawn from ContractRegistry, while the two schemas are spelled out by hand. Both modes go
 * through the same documents() list, so a check compares exactly what an export would write.
 * Writing replaces one file at a time, and the first file system error ends the run.
 */
#include "QuarryCore/Contracts/ContractExport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include <boost/json.hpp>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view jsonSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

// Ends the document with a newline. If writing the value throws, the text is a bare "{}" instead,
// so the exception does not reach the code assembling the documents.
std::string prettyJSON(const boost::json::value& value) {
    try {
        return CoreJSON::write(value) + "\n";
    } catch (...) {
        return "{}";
    }
}

boost::json::array strings(const std::vector<std::string>& texts) {
    boost::json::array out;
    for (const auto& t : texts) out.emplace_back(t);
    return out;
}

// The smallest schema for a type, for example {"type": "string"}. Callers add further keys, such
// as "format" or "items", to the returned object.
boost::json::object typed(std::string_view type) {
    return {{"type", type}};
}

// Lists the implemented tools only, in catalogue order, whereas the help text covers the whole
// catalogue. Each entry joins the fields of the tool's row with those of its operation profile.
std::string mcpToolsJSON() {
    boost::json::array tools;
    for (const auto& tool : ContractRegistry::implementedTools()) {
        const auto profile = tool.operationProfile();
        tools.push_back(boost::json::object{
            {"name", tool.name},
            {"cli", strings(tool.cli)},
            {"summary", tool.summary},
            {"inputSchema", tool.mcpInputSchema()},
            {"declaredErrors", strings(tool.declaredErrors)},
            {"idempotency", rawValue(tool.idempotency)},
            {"grokCalls", rawValue(tool.grokCalls)},
            {"sideEffectClass", rawValue(profile.sideEffectClass)},
            {"responseMode", rawValue(profile.responseMode)},
            {"mayMutateLocalState", profile.mayMutateLocalState},
            {"mayCallExternalService", profile.mayCallExternalService},
            {"safeToRetryByDefault", profile.safeToRetryByDefault},
            {"helpRefs", strings(tool.helpRefs)},
            {"outputSchemaRef", tool.outputSchemaRef},
            {"maturity", rawValue(tool.maturity)},
        });
    }
    return prettyJSON(boost::json::object{
        {"contractVersion", ContractRegistry::contractVersion},
        {"binaryVersion", ContractRegistry::binaryVersion},
        {"tools", std::move(tools)},
    });
}

// Exports the error rows in catalogue order under the contract version.
std::string errorCodesJSON() {
    boost::json::array codes;
    // The row's own JSON form: absent fix commands and help references are left out.
    for (const auto& row : ContractRegistry::milestone1Errors())
        codes.push_back(CoreJSON::toValue(row));
    return prettyJSON(boost::json::object{
        {"contractVersion", ContractRegistry::contractVersion},
        {"codes", std::move(codes)},
    });
}

// This schema is not derived from a type, so a change to the doctor result has to be repeated here
// by hand. Properties missing from "required", such as "staleAfter" or "nextAction", are optional.
std::string doctorResultSchemaJSON() {
    // Built once and copied into both time properties, which keeps their format the same.
    boost::json::object dateTime = typed("string");
    dateTime["format"] = "date-time";
    return prettyJSON(boost::json::object{
        {"$schema", jsonSchemaDialect},
        {"title", "DoctorResult"},
        {"type", "object"},
        {"required", boost::json::array{"schemaVersion", "status", "observedAt",
                                        "canRunMonitorSearch", "capabilities", "checks"}},
        {"properties",
         boost::json::object{
             {"schemaVersion", typed("integer")},
             {"status", boost::json::object{{"enum", {"blocked", "degraded", "ready"}}}},
             {"observedAt", dateTime},
             {"staleAfter", dateTime},
             {"canRunMonitorSearch", typed("boolean")},
             {"capabilities", typed("object")},
             {"nextAction", typed("object")},
             {"checks", typed("array")},
             {"humanActions", typed("array")},
             {"appliedFixes", typed("array")},
             {"judgeBackend", typed("object")},
         }},
    });
}

// Another handwritten schema, to be kept in step with the hello answer. A new property is optional
// until it is also added to "required", as "binaryVersion" and "warmGrok" are now.
std::string mcpHelloSchemaJSON() {
    // Describes an array whose items follow a shared definition. The reference points into this
    // same document, so the name at its end must match a key under "$defs" below.
    auto arrayOf = [](std::string_view ref) {
        boost::json::object out = typed("array");
        out["items"] = boost::json::object{{"$ref", ref}};
        return out;
    };
    boost::json::object properties{
        {"schemaVersion", typed("integer")},
        {"contractVersion", typed("string")},
        {"binaryVersion", typed("string")},
        {"name", typed("string")},
        {"mode", typed("string")},
        {"warmGrok", typed("string")},
        {"blockedReason", typed("string")},
        {"routingLaw", typed("string")},
        {"canRunMonitorSearch", typed("boolean")},
        {"nextAction", typed("object")},
        {"capabilities", typed("object")},
        {"readySummary", typed("object")},
        {"tools", arrayOf("#/$defs/toolRef")},
        {"toolGroups", arrayOf("#/$defs/toolGroupRef")},
        {"helpTopics", typed("array")},
        {"decisionTree", typed("array")},
        {"judgeBackend", typed("object")},
    };
    boost::json::object toolRef = typed("object");
    toolRef["required"] = boost::json::array{"name", "schemaRef"};
    toolRef["properties"] =
        boost::json::object{{"name", typed("string")}, {"schemaRef", typed("string")}};
    // A group refers to its tools through the same definition as the top-level list, so both have
    // one item shape.
    boost::json::object toolGroupRef = typed("object");
    toolGroupRef["required"] = boost::json::array{"id", "title", "summary", "tools"};
    toolGroupRef["properties"] = boost::json::object{{"id", typed("string")},
                                                     {"title", typed("string")},
                                                     {"summary", typed("string")},
                                                     {"tools", arrayOf("#/$defs/toolRef")}};
    return prettyJSON(boost::json::object{
        {"$schema", jsonSchemaDialect},
        {"title", "MCPHelloJSON"},
        {"type", "object"},
        {"required",
         boost::json::array{"schemaVersion", "contractVersion", "name", "mode",
                            "canRunMonitorSearch", "capabilities", "tools", "toolGroups"}},
        {"properties", std::move(properties)},
        {"$defs", boost::json::object{{"toolRef", std::move(toolRef)},
                                      {"toolGroupRef", std::move(toolGroupRef)}}},
    });
}

// Returns a std::string rather than a literal so that it can be joined with + to the literals
// around it.
std::string flag(bool b) {
    return b ? "true" : "false";
}

// Collects the document line by line and joins the lines at the end. Tools and errors appear in
// catalogue order, so reordering a catalogue changes this text and shows up as drift.
std::string helpSpecMarkdown() {
    std::vector<std::string> lines = {
        "# Quarry Help Spec (generated)",
        "",
        "Contract version: " + std::string(ContractRegistry::contractVersion),
        "",
        "## Tools",
        "",
    };
    // Every catalogued tool, served or not.
    for (const auto& tool : ContractRegistry::milestone1Tools()) {
        const auto profile = tool.operationProfile();
        lines.push_back("- **" + tool.name + "** — " + tool.summary);
        lines.push_back("  - output: " + tool.outputSchemaRef);
        lines.push_back("  - idempotency: " + std::string(rawValue(tool.idempotency)) +
                        "; grok: " + std::string(rawValue(tool.grokCalls)) +
                        "; sideEffect: " + std::string(rawValue(profile.sideEffectClass)) +
                        "; response: " + std::string(rawValue(profile.responseMode)));
        lines.push_back("  - mutatesLocalState: " + flag(profile.mayMutateLocalState) +
                        "; callsExternalService: " + flag(profile.mayCallExternalService) +
                        "; retrySafeByDefault: " + flag(profile.safeToRetryByDefault));
        // A tool without help references gets no help line at all, rather than an empty one.
        if (!tool.helpRefs.empty()) {
            std::string help = "  - help: ";
            // The separator goes before every reference but the first, so two references "a" and
            // "b" give "  - help: a, b".
            for (std::size_t i = 0; i < tool.helpRefs.size(); ++i)
                help += (i ? ", " : "") + tool.helpRefs[i];
            lines.push_back(help);
        }
    }
    lines.insert(lines.end(), {"", "## Error codes", ""});
    for (const auto& row : ContractRegistry::milestone1Errors())
        lines.push_back("- `" + row.code + "` — " + row.messageTemplate);
    // The join below puts breaks only between lines, so this empty last line is what makes the
    // document end in a newline.
    lines.push_back("");

    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
}

// Keeps the category name and number of the system error, and adds the path to its message so the
// reader can tell which file or folder failed.
ContractExportError fileSystemError(const std::error_code& ec, const fs::path& path) {
    return {ec.category().name(), ec.value(), ec.message() + ": " + path.string()};
}

// An explicit root is taken as given, without looking for the marker. Otherwise the search climbs
// from the working folder, and an unreadable working folder ends in the same error as a marker
// that was not found.
Result<fs::path, ContractExportError> resolveRepoRoot(const std::optional<fs::path>& explicitRoot) {
    if (explicitRoot) return *explicitRoot;
    std::error_code ec;
    fs::path folder = fs::current_path(ec);
    if (!ec) {
        // The parent of the file system root is the root itself, so a shallow start merely repeats
        // the last test: from /a/b the folders tried are /a/b, /a and then / six times.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // With the error code overload, a folder that cannot be examined counts as having no
            // marker and the climb goes on instead of throwing.
            if (fs::exists(folder / ContractExport::repoRootMarker, ec)) return folder;
            folder = folder.parent_path();
        }
    }
    return ContractExportError{"ContractExport", 1,
                               "Could not locate repo root (" +
                                   std::string(ContractExport::repoRootMarker) + ")"};
}

// The file's text, or empty when it is missing or unreadable (which then counts as drift).
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes beside the target and renames over it, so a reader never sees a partial document.
std::error_code writeAtomically(const fs::path& path, const std::string& text) {
    // Appended piece by piece: g++ 12 misreads `"." + string` as a copy of unbounded size.
    std::string name = ".";
    name += path.filename().string();
    name += ".tmp";
    // The temporary file lies in the target's own folder because a rename can replace a file in
    // one step only within a single file system. For "mcp-tools.json" it is named
    // ".mcp-tools.json.tmp".
    const fs::path temporary = path.parent_path() / name;
    // Truncating matters when an interrupted run left a longer temporary file behind, whose tail
    // would otherwise survive in the new document.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return {errno, std::generic_category()};
    std::size_t done = 0;
    // A single write may take fewer bytes than it was offered, so the loop goes on from the first
    // byte not yet written.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            // A signal arrived before anything was written, so the same bytes are simply offered
            // again.
            if (errno == EINTR) continue;
            // Saved before the clean-up, because close and unlink may overwrite errno.
            std::error_code ec(errno, std::generic_category());
            ::close(fd);
            ::unlink(temporary.c_str());
            return ec;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::error_code ec(errno, std::generic_category());
        ::unlink(temporary.c_str());
        return ec;
    }
    // Comes last, once the whole text has been written and flushed. Up to this point the old
    // document is untouched, and a failure removes only the temporary file.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        std::error_code ec(errno, std::generic_category());
        ::unlink(temporary.c_str());
        return ec;
    }
    return {};
}

} // namespace

// The order here is also the order in which the result lists written or drifted documents. Paths
// are relative to the repository root.
std::vector<ContractExport::Document> ContractExport::documents() {
    const std::string folder = std::string(generatedDirectoryName) + "/";
    return {
        {folder + "mcp-tools.json", mcpToolsJSON()},
        {folder + "error-codes.json", errorCodesJSON()},
        {folder + "doctor-result.schema.json", doctorResultSchemaJSON()},
        {folder + "mcp-hello.schema.json", mcpHelloSchemaJSON()},
        {folder + "help-qry-spec.md", helpSpecMarkdown()},
    };
}

Result<ContractExportResult, ContractExportError>
ContractExport::exportContracts(bool checkOnly, const std::optional<fs::path>& repoRoot) {
    const fs::path root = QY_TRY(resolveRepoRoot(repoRoot));
    const fs::path folder = root / generatedDirectoryName;

    // Only an export may create the folder. In a check, a missing folder shows up as drift in
    // every document.
    if (!checkOnly) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) return fileSystemError(ec, folder);
    }

    // All texts exist before the first file is touched.
    const auto docs = documents();
    ContractExportResult result{{}, checkOnly, {}};
    for (const auto& doc : docs) {
        const fs::path file = root / doc.relativePath;
        if (checkOnly) {
            // The comparison is byte for byte, so even a different line ending counts as drift.
            // The check goes on after a mismatch and reports every drifted document.
            if (readText(file) != doc.text) result.drift.push_back(doc.relativePath);
            continue;
        }
        // Documents replaced before the failure stay replaced, but the error does not list them.
        // Running the export again rewrites them all.
        if (auto ec = writeAtomically(file, doc.text)) return fileSystemError(ec, file);
        result.wrote.push_back(doc.relativePath);
    }
    return result;
}

} // namespace quarry
