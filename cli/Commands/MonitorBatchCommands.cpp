// The monitor sub-commands beyond plain record edits: batch create, run history, evaluation
// against a manual pull, audit preview and safe fixes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/Monitor/MonitorCreateManyRequest.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/MonitorCommands.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/MonitorListings.h"
#include "cli/MCP/MonitorTextSummaries.h"
#include "cli/Terminal/TerminalInfo.h"

namespace quarry {

namespace {

namespace fs = std::filesystem;

// None means the file could not be read; an empty file gives an empty text instead. Binary mode
// keeps CR LF pairs as they are, and parseCSV takes such a pair as one line break.
std::optional<std::string> readMonitorCommandFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

bool isUUIDHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The 8-4-4-4-12 hex form of a UUID, in either letter case.
bool isMonitorRunUUID(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The hyphens of the 8-4-4-4-12 form stand at 8, 13, 18 and 23 counted from zero; the
        // other 32 places must be hex digits.
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !isUUIDHexDigit(text[i])) return false;
    }
    return true;
}

// Takes one whole character as text, not a single byte, because CR LF arrives as one character and
// the last three breaks take several bytes in UTF-8.
bool isEvalCSVLineBreak(std::string_view character) {
    return character == "\n" || character == "\v" || character == "\f" || character == "\r" ||
           character == "\r\n" || character == "\u0085" || character == "\u2028" ||
           character == "\u2029";
}

// The newest run audit of a monitor: "monitor-run-<monitor>-<uuid>.json" files only, so that
// the audits of a monitor whose id extends this one with a hyphen are not taken.
std::optional<fs::path> newestMonitorRunAudit(const fs::path& folder,
                                              const std::string& monitorId) {
    // The id goes through QuarryPaths::fileName first, since the names in the folder are matched
    // in that form and not by the raw id.
    const std::string prefix = "monitor-run-" + QuarryPaths::fileName(monitorId) + "-";
    const std::string suffix = ".json";
    std::optional<fs::path> chosen;
    fs::file_time_type chosenTime = fs::file_time_type::min();
    std::error_code ec;
    // The error code forms keep a missing folder from throwing: the loop is then never entered and
    // none is returned. An error part way ends the walk with the best file so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test keeps prefix and suffix from overlapping, so the subtraction in the next
        // check cannot wrap below zero.
        if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        // For monitor "a", the file of monitor "a-b" also starts with "monitor-run-a-", but the
        // middle part is then "b-" plus the UUID, 38 characters instead of 36, and is passed over.
        if (!isMonitorRunUUID(std::string_view(name).substr(
                prefix.size(), name.size() - prefix.size() - suffix.size())))
            continue;
        std::error_code timeError;
        auto modified = it->last_write_time(timeError);
        // A file whose time cannot be read counts as the oldest. It is taken only when nothing
        // else was found before it, and a file with a later time replaces it. On equal times the
        // first one met stays.
        if (timeError) modified = fs::file_time_type::min();
        if (!chosen || modified > chosenTime) {
            chosen = it->path();
            chosenTime = modified;
        }
    }
    return chosen;
}

struct EvalAuditPostSets {
    // Strong is a subset of sampled, since an id is put in sampled before its judgment is looked
    // at. Being sets, they count a post once even when it has several decisions.
    std::set<std::string> sampled;
    std::set<std::string> strong;
};

// The sampled and strong post ids of an audit file; none when it has no decisions array of
// objects. Members of other types are skipped.
std::optional<EvalAuditPostSets> evalAuditPostSets(const fs::path& file) {
    const auto text = readMonitorCommandFile(file);
    if (!text) return std::nullopt;
    boost::json::value document;
    try {
        // The parser reports bad JSON by throwing; here that becomes none, so the caller handles
        // an unreadable file and a wrong shape in the same way.
        document = json::parse(*text);
    } catch (...) {
        return std::nullopt;
    }
    const auto* object = document.if_object();
    const auto* decisions = object ? object->if_contains("decisions") : nullptr;
    if (!decisions || !decisions->is_array()) return std::nullopt;
    EvalAuditPostSets sets;
    for (const auto& decision : decisions->get_array()) {
        // An entry that is no object rejects the whole file, while an object without a text postId
        // is only skipped.
        if (!decision.is_object()) return std::nullopt;
        const auto* postId = decision.get_object().if_contains("postId");
        if (!postId || !postId->is_string()) continue;
        const std::string id(postId->get_string());
        sets.sampled.insert(id);
        const auto* judgment = decision.get_object().if_contains("judgment");
        if (judgment && judgment->is_string() && judgment->get_string() == "strong")
            sets.strong.insert(id);
    }
    return sets;
}

// Counts the items of a that are missing from b, so the order of the arguments matters: {1,2,3}
// against {2,5} gives 2, and the other way round gives 1.
std::size_t evalDifferenceSize(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t n = 0;
    for (const auto& item : a) n += b.count(item) == 0 ? 1 : 0;
    return n;
}

std::string evalPercentLine(const char* format, double percent) {
    // snprintf writes at most 160 bytes with the closing zero, so a longer format would be cut off
    // and not overrun the buffer. The format must take exactly one double.
    char text[160];
    std::snprintf(text, sizeof text, format, percent);
    return text;
}

} // namespace

std::vector<std::vector<std::string>> MonitorCommands::parseCSV(std::string_view text) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool inQuotes = false;
    // User-perceived characters: CR LF is one, and a quote carrying a combining mark is no quote.
    for (const auto character : Text::characters(text)) {
        if (character == "\"") {
            // Tested before the other cases, so that the closing quote is seen while inQuotes is
            // still true.
            inQuotes = !inQuotes;
        } else if (inQuotes) {
            field += character;
        } else if (character == ",") {
            row.push_back(std::move(field));
            // A moved-from string has an unspecified content; clearing makes it empty for the next
            // field. The row is cleared after its move for the same reason.
            field.clear();
        } else if (isEvalCSVLineBreak(character)) {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
        } else {
            field += character;
        }
    }
    // Takes the last line when it has no line break. The row is tested too, so a text that ends in
    // "7," keeps its empty last field, while a text that ends in a line break adds no extra row.
    if (!field.empty() || !row.empty()) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reads the ids under the "post_id" header. An unreadable file, a missing header and a column
// without values all give an empty set, which runMonitorEval reports as one usage failure.
// Repeated ids count once.
std::set<std::string> MonitorCommands::csvPostIds(const fs::path& path) {
    const auto bytes = readMonitorCommandFile(path);
    if (!bytes) return {};
    // The bytes are made valid UTF-8 first, because parseCSV splits the text into characters and
    // not bytes.
    const auto rows = parseCSV(Text::sanitizedUTF8(*bytes));
    if (rows.empty()) return {};
    std::optional<std::size_t> column;
    // Stops at the first matching header, so a second post_id column is ignored.
    for (std::size_t i = 0; i < rows.front().size() && !column; ++i) {
        std::string header = rows.front()[i];
        // Those three bytes are the UTF-8 byte order mark, which some programs put at the start of
        // a file. Left in, it would keep a post_id in the first column from matching.
        for (std::size_t at; (at = header.find("\xEF\xBB\xBF")) != std::string::npos;)
            header.erase(at, 3);
        if (Text::lowercased(Text::trimWhitespaceAndNewlines(header)) == "post_id") column = i;
    }
    if (!column) return {};
    std::set<std::string> ids;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // A row that ends before the id column, such as a blank line, has nothing to read and
        // would be indexed out of range.
        if (rows[r].size() <= *column) continue;
        auto id = Text::trimWhitespace(rows[r][*column]);
        if (!id.empty()) ids.insert(std::move(id));
    }
    return ids;
}

int MonitorCommands::runMonitorCreateMany(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // --file comes first, then the first positional; other positionals are not looked at.
    auto path = options.value("file");
    if (!path && !options.positionals.empty()) path = options.positionals.front();
    if (!path)
        usageLine("usage: quarryctl monitor create-many --file monitors.json [--dry-run] [--json]");
    std::optional<MonitorCreateManyRequest> request;
    // An unreadable file and a payload that does not decode both leave request empty and share the
    // message below.
    if (const auto text = readMonitorCommandFile(*path))
        request = CoreJSON::tryDecode<MonitorCreateManyRequest>(*text);
    if (!request) usageLine("could not read monitor create-many payload from " + *path);
    // The flag can turn a saving batch into a preview, never the other way.
    request->dryRun = request->dryRun || options.flag("dry-run");
    const auto result = backend.monitors().monitorCreateMany(*request, backend.now());
    printLead(result,
              std::string("monitor create-many: dryRun=") + (result.dryRun ? "true" : "false") +
                  " success=" + std::to_string(result.successCount) +
                  " failure=" + std::to_string(result.failureCount),
              options);
    // One failed monitor is enough for status 1, even when others in the batch succeeded; the
    // printed counts tell how many.
    return result.failureCount > 0 ? 1 : 0;
}

int MonitorCommands::runMonitorRunList(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // The id may be missing here. The empty optional goes to the service and to the summary as it
    // is, so no usage failure is raised.
    const auto monitorId = options.positionalOr("monitor-id");
    const MonitorRunListResult result = backend.monitors().monitorRunList(monitorId);
    const auto summary =
        MonitorTextSummaries::runList(result, monitorId, MonitorTextSummaryStyle::commandLine);
    // A person on a terminal reads every run in rows; a pipe keeps the summary alone.
    if (!TerminalInfo::current().outputIsTerminal) {
        printLead(result, summary, options);
        return 0;
    }
    printListing(result, summary, options,
                 [&](ListingText& out) { MonitorListings::runs(out, result.runs, backend.now()); });
    return 0;
}

// Compares the newest audit of a monitor with a hand-made CSV of posts. With csv {1,2,3,4},
// sampled {1,2,5} and strong {1,5}: 2 csv ids were not sampled, 1 strong id is in the csv and 1 is
// not, so coverage is (4-2)/4 = 50% and strong recall is 1/4 = 25%.
int MonitorCommands::runMonitorEval(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    if (options.positionals.size() < 2)
        failUsage("usage: quarryctl monitor eval <monitor-id> <manual-pull.csv>", options);
    const std::string& monitorId = options.positionals[0];
    const std::string& csvPath = options.positionals[1];
    const fs::path folder = QuarryPaths::runAudits(backend.environment());
    const auto audit = newestMonitorRunAudit(folder, monitorId);
    // A file that exists but has no usable decisions ends in the same message as a missing one, so
    // audit is known to hold a path once sets has passed the check.
    const auto sets = audit ? evalAuditPostSets(*audit) : std::nullopt;
    if (!sets)
        failUsage("no RunAudit found for monitor " + monitorId + " in " + folder.string(), options);
    const auto csv = csvPostIds(csvPath);
    // Also keeps total at 1 or more, so the percentages below never divide by zero.
    if (csv.empty()) failUsage("no post_id values parsed from " + csvPath, options);

    const std::size_t notSampled = evalDifferenceSize(csv, sets->sampled);
    // The overlap is what remains after taking away the csv ids that were not judged strong, which
    // saves a second kind of count.
    const std::size_t strongInCSV = csv.size() - evalDifferenceSize(csv, sets->strong);
    const std::size_t strongNotInCSV = evalDifferenceSize(sets->strong, csv);
    const double total = static_cast<double>(csv.size());
    const std::vector<std::string> lines{
        "eval monitor=" + monitorId + "  audit=" + audit->filename().string(),
        "  our: sampled=" + std::to_string(sets->sampled.size()) +
            " strong=" + std::to_string(sets->strong.size()),
        "  csv: " + std::to_string(csv.size()) +
            " ids (note: a manual pull includes noise; not all are leads)",
        "  strong ∩ csv: " + std::to_string(strongInCSV),
        "  csv NOT sampled (recall gap — never fetched): " + std::to_string(notSampled),
        "  strong NOT in csv (we found, manual pull missed): " + std::to_string(strongNotInCSV),
        evalPercentLine("  sampling coverage vs csv: %.0f%%  (csv ids we at least fetched)",
                        (total - static_cast<double>(notSampled)) / total * 100),
        evalPercentLine("  strong-recall vs csv:     %.0f%%  (csv ids we judged strong)",
                        static_cast<double>(strongInCSV) / total * 100),
    };
    std::string text;
    // Joined with line breaks only between the lines, since the whole report goes out in one call.
    for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
    CLIOutput::line(text);
    return 0;
}

int MonitorCommands::runMonitorAuditPreview(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto id = options.positionalOr("monitor-id");
    if (!id) failUsage("usage: quarryctl monitor audit preview <monitor-id> [--json]", options);
    const auto result = backend.readiness().monitorAuditPreview(*id);
    // The service marks an unknown monitor with found and not with an error, so the code is set
    // here. The fingerprint and findings are printed only past this check.
    if (!result.found) failLead("Monitor not found: " + *id, "MONITOR_NOT_FOUND", options, 1);
    printLead(result,
              "findings=" + std::to_string(result.findings.size()) +
                  "; fingerprint=" + result.fingerprint,
              options);
    return 0;
}

int MonitorCommands::runMonitorFixSafe(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto id = options.positionalOr("monitor-id");
    // A repeated option keeps its last value: several codes go in one comma list.
    const auto codes = options.listValue("issue-code");
    // Both the monitor and at least one issue code are required, so the command never runs with an
    // open-ended set of fixes.
    if (!id || codes.empty())
        failUsage("usage: quarryctl monitor fix safe <monitor-id> --issue-code <code> "
                  "[--issue-code code] [--apply] [--json]",
                  options);
    // Asked before any fix is tried, so an unknown monitor gets its own code and not the outcome
    // of a fix.
    if (!backend.monitors().monitorGet(*id).found)
        failLead("Monitor not found: " + *id, "MONITOR_NOT_FOUND", options, 1);
    const bool apply = options.flag("apply");
    // The service takes a dry-run flag, hence the negation: without --apply the call is a preview.
    const auto outcome = backend.readiness().monitorFixSafe(*id, codes, !apply, backend.now());
    const auto& result = outcome.result;
    std::string applied;
    for (const auto& code : result.applied) applied += (applied.empty() ? "" : ",") + code;
    // Not being persisted is a failure only when saving was asked for and there was something to
    // save. A preview, or an --apply that found no changes, still returns 0.
    const bool failed = apply && !result.persisted && !result.changes.empty();
    // On failure the text form leaves out the summary, which would read like success, and prints
    // only the reason. The JSON form gives the result as well.
    if (!failed || options.json())
        printLead(result,
                  std::string("dryRun=") + (result.dryRun ? "true" : "false") +
                      "; applied=" + applied,
                  options);
    if (!failed) return 0;
    // The result's record has no error field: the reason the fixes were not saved goes beside it.
    const auto error = outcome.error.value_or(ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED"));
    CLIOutput::failure(error.code, error.message);
    return 1;
}

} // namespace quarry
