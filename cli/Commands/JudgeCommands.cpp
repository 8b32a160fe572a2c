/*
 * Runs the commands around the relevance judge: fetching its statistics over HTTP, replaying a
 * stored run audit against a judge, choosing and testing the judge backend, and storing its API
 * key. Statistics go straight from here to the judge's address, while the other commands work
 * through backend.grok(). A replay finds its audit file first, settles backend, batch and model,
 * and then prints the report as JSON, as a table or as a summary. Backend status is worded by one
 * helper for both the setting and the test. Refusing calls such as usageLine and failLead must end
 * the command, as later lines rely on it.
 */
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "cli/QuarryCLI.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Judge/JudgeBackendKind.h"
#include "QuarryCore/Judge/JudgeReplayBackend.h"
#include "QuarryCore/Judge/JudgeReplayReport.h"
#include "QuarryCore/Run/RunAuditRecord.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Judge/JudgeReplayHarness.h"
#include "QuarryEngine/Judge/JudgeWorkerConfig.h"
#include "QuarryEngine/Judge/JudgeWorkerService.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/ServiceURL.h"
#include "cli/CLIOutput.h"
#include "cli/CommandWords.h"
#include "cli/Options.h"

namespace quarry {

namespace {

constexpr std::string_view judgeStatsUsage = "usage: quarryctl judge stats [--hours N]";
constexpr std::string_view judgeReplayUsage =
    "usage: quarryctl judge replay <audit.json> [--backend judge-worker|grok] [--batch 32] "
    "[--model id] [--monitor-id id] [--json]";
constexpr std::int64_t judgeDefaultBatch = 32;
// Limits the summary's list alone; its heading still gives the full number.
constexpr std::size_t judgeDisagreementsShown = 8;
constexpr std::size_t judgeTableTextCharacters = 100;
constexpr std::string_view judgeServerFix =
    "check QUARRY_JUDGE_ENDPOINT and that the judge server answers: `quarryctl judge test`";

// Expects a fraction and a format with exactly one floating-point place, as the format is passed
// to snprintf unchecked. "%.1f%%" with 0.875 gives "87.5%", the doubled sign printing one percent
// sign.
std::string judgePercent(const char* format, double fraction) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, fraction * 100);
    return buffer;
}

std::string judgeStripSlashes(const std::string& text) {
    const auto first = text.find_first_not_of('/');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of('/');
    return text.substr(first, last - first + 1);
}

// The newest audit of the monitor in the runs folder; equal dates keep the first met, and an
// unreadable date counts as the oldest.
std::optional<std::filesystem::path> judgeLatestAudit(const std::filesystem::path& folder,
                                                      const std::string& monitorId) {
    // The id goes through the same file-name conversion that QuarryPaths offers, so the prefix is
    // compared with a name and not with the raw id.
    const std::string prefix = "monitor-run-" + QuarryPaths::fileName(monitorId) + "-";
    const std::string suffix = ".json";
    std::optional<std::filesystem::path> best;
    std::filesystem::file_time_type bestTime = std::filesystem::file_time_type::min();
    std::error_code ec;
    // The error-code form keeps a missing or unreadable folder from throwing; it simply yields no
    // audit.
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        // A listing that fails midway ends the search with the best file found so far.
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        // Uses an error code of its own, so that one unreadable date does not look like a failed
        // listing and stop the loop.
        std::error_code timeError;
        auto time = std::filesystem::last_write_time(it->path(), timeError);
        if (timeError) time = std::filesystem::file_time_type::min();
        // The test for no file yet is needed besides the dates: a first file with the oldest
        // possible date is not later than bestTime, yet it must be taken.
        if (!best || time > bestTime) {
            best = it->path();
            bestTime = time;
        }
    }
    return best;
}

void judgePrintSummary(const JudgeReplayReport& report) {
    CLIOutput::line("Judge replay (offline harness \u2014 compares GLM to frozen audit labels, not "
                    "live Grok)");
    CLIOutput::line("  audit: " + report.auditPath);
    CLIOutput::line("  run: " + report.runId);
    CLIOutput::line("  monitor: " + report.monitorId);
    CLIOutput::line("  backend: " + std::string(rawValue(report.backend)) +
                    "  model: " + report.model + "  batch: " + std::to_string(report.batchSize));
    CLIOutput::line("  posts: " + std::to_string(report.inputPosts) +
                    "  audit strong: " + std::to_string(report.grokStrong) +
                    "  glm yes: " + std::to_string(report.candidateYes));
    CLIOutput::line("  vs frozen audit (historical Grok labels in JSON): agreement " +
                    judgePercent("%.1f%%", report.exactAgreement));
    // Both rates are fractions, scaled here for one line: 0.5 and 0.25 print as 50.0% and 25.0%.
    // judgePercent is not used because the format has two places.
    char precision[128];
    std::snprintf(precision, sizeof precision, "  strong precision: %.1f%%  strong recall: %.1f%%",
                  report.strongPrecision * 100, report.strongRecall * 100);
    CLIOutput::line(precision);
    const auto& health = report.health;
    CLIOutput::line("  route health: parsed=" + std::to_string(health.parsed) +
                    " missing=" + std::to_string(health.verdictMissing) +
                    " extra=" + std::to_string(health.extraVerdict) +
                    " parse_fail_batches=" + std::to_string(health.parseFailedBatches));
    const auto& latency = report.latency;
    CLIOutput::line(
        "  latency: n=" + std::to_string(latency.samples) +
        " mean=" + std::to_string(latency.meanMs) + "ms p50=" + std::to_string(latency.p50Ms) +
        "ms p95=" + std::to_string(latency.p95Ms) + "ms min=" + std::to_string(latency.minMs) +
        "ms max=" + std::to_string(latency.maxMs) + "ms");
    // Prints the cells as key=count with two blanks between them, and leaves the line out when
    // there are none.
    if (!report.confusion.empty()) {
        // The map is ordered by the plain byte order of its keys.
        std::string cells;
        for (const auto& [key, count] : report.confusion) {
            if (!cells.empty()) cells += "  ";
            cells += key + "=" + std::to_string(count);
        }
        CLIOutput::line("  confusion: " + cells);
    }
    if (!report.errors.empty()) {
        CLIOutput::line("  errors:");
        for (const auto& error : report.errors) CLIOutput::line("    - " + error);
    }
    if (!report.disagreements.empty()) {
        CLIOutput::line("  disagreements (" + std::to_string(report.disagreements.size()) + "):");
        // With 11 disagreements the heading says 11, eight rows follow and the last line says "+3
        // more". With eight or fewer, every row is shown.
        const std::size_t shown = std::min(report.disagreements.size(), judgeDisagreementsShown);
        for (std::size_t i = 0; i < shown; ++i) {
            const auto& d = report.disagreements[i];
            // A candidate that gave no verdict shows as "?", so the row stays readable without
            // one.
            CLIOutput::line("    " + d.postId + " grok=" + d.grokJudgment + " candidate=" +
                            d.candidateFit.value_or("?") + " @" + d.handle + ": " + d.textPreview);
        }
        // The comparison also protects the subtraction: the sizes are unsigned and would wrap
        // round to a huge number with fewer than eight rows.
        if (report.disagreements.size() > judgeDisagreementsShown)
            CLIOutput::line("    \u2026 +" +
                            std::to_string(report.disagreements.size() - judgeDisagreementsShown) +
                            " more (use --compare or --json)");
    }
}

// The row-by-row comparison of the replay with the audit's labels.
void judgePrintComparisons(const JudgeReplayReport& report);

} // namespace

int QuarryCLI::runJudgeStats(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // The hours go into the request's address, so only a number is let through.
    const auto hours = CommandWords::wholeNumber(options.value("hours").value_or("24"));
    // Without --hours the number is 24. Text that is no whole number ends here, before any address
    // is built.
    if (!hours) usageLine(judgeStatsUsage);

    const std::string base = judgeStripSlashes(JudgeWorkerConfig::endpoint(backend.environment()));
    const std::string token = JudgeWorkerConfig::appToken(backend.environment());
    // The bearer token goes only where it cannot be read on the way.
    if (base.empty() || !HttpClient::isValidURL(base) ||
        (!token.empty() && !ServiceURL::isSecureOrLoopback(base))) {
        // Reached by an empty or invalid address, and by one that is neither secure nor loopback
        // when a token is set. Without a token the last test does not apply, as there is nothing
        // to keep private in the header.
        failUsageWithFix("QUARRY_JUDGE_ENDPOINT is not a valid judge address",
                         "set QUARRY_JUDGE_ENDPOINT to the judge service's https address (http "
                         "only on this computer)",
                         options);
    }
    // Appends to the base's own path: 24 hours ask for "stats?hours=24" inside that folder. The
    // finished address is tested again below, since resolving can give none.
    const auto url = ServiceURL::resolveInFolder(base, "stats?hours=" + std::to_string(*hours));
    if (!url || !HttpClient::isValidURL(*url)) {
        failUsageWithFix("QUARRY_JUDGE_ENDPOINT gives no valid statistics address",
                         "set QUARRY_JUDGE_ENDPOINT to the judge service's base address", options);
    }

    HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.timeout = std::chrono::seconds(60);
    // An empty token leaves the field unset, so no bearer token is sent for a judge that needs
    // none.
    if (!token.empty()) request.bearerToken = token;
    const HttpResponse response = HttpClient::send(request);
    // A transport error is handled before the status, because then no HTTP answer exists to judge.
    // Both failures carry the same code and hint and differ in their message.
    if (response.transportError) {
        CLIOutput::failure("JUDGE_STATS_FAILED", "judge stats failed: " + *response.transportError,
                           judgeServerFix);
        return 1;
    }
    if (!response.isSuccess()) {
        CLIOutput::failure("JUDGE_STATS_FAILED",
                           "judge stats failed: HTTP " + std::to_string(response.status),
                           judgeServerFix);
        return 1;
    }
    // The body is passed on as it came, without parsing, once it is known to be valid UTF-8 text.
    if (Text::isValidUTF8(response.body)) CLIOutput::line(response.body);
    return 0;
}

namespace {

void judgePrintComparisons(const JudgeReplayReport& report) {
    CLIOutput::line(report.referenceNote);
    CLIOutput::line("");
    CLIOutput::line("postId | @handle | audit | glm | match | text");
    // The line character takes several bytes in UTF-8, so the rule is built by appending it 100
    // times; the string constructor that repeats a single char could not hold it.
    std::string rule;
    for (int i = 0; i < 100; ++i) rule += "\u2500";
    CLIOutput::line(rule);
    std::size_t disagreements = 0;
    for (const auto& row : report.comparisons) {
        if (!row.agreesWithAuditBinary) ++disagreements;
        // Works on a copy, as the report is constant. Line breaks become blanks so that a post
        // stays on one table row.
        std::string text = row.text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        // The star and the "NO" come from the same flag as the count at the end, so the three
        // agree. A matching row starts with a blank to keep the columns in step.
        CLIOutput::line(std::string(row.agreesWithAuditBinary ? " " : "*") + " " + row.postId +
                        " | @" + row.handle + " | " + row.auditJudgment + " | " + row.glmFit +
                        " | " + (row.agreesWithAuditBinary ? "yes" : "NO") + " | " +
                        Text::prefixCharacters(text, judgeTableTextCharacters));
        // A reason made of blanks is treated like an absent one and adds no line.
        if (row.auditReason) {
            const std::string reason = Text::trimWhitespaceAndNewlines(*row.auditReason);
            if (!reason.empty()) CLIOutput::line("    audit reason: " + reason);
        }
    }
    CLIOutput::line("");
    CLIOutput::line("* = disagrees on binary strong(yes) vs not-strong(no)");
    CLIOutput::line("rows: " + std::to_string(report.comparisons.size()) +
                    "  disagreements: " + std::to_string(disagreements));
}

} // namespace

int QuarryCLI::runJudgeReplay(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    std::filesystem::path auditPath;
    // A path given as a word wins, and --monitor-id is then not read. Otherwise the newest audit
    // of that monitor is looked up in the runs folder.
    if (!options.positionals.empty()) {
        auditPath = options.positionals.front();
    } else {
        auto monitorId = options.value({"monitor-id", "monitorId"});
        if (!monitorId) usageLine(judgeReplayUsage);
        const auto folder = QuarryPaths::runAudits(backend.environment());
        auto latest = judgeLatestAudit(folder, *monitorId);
        if (!latest) {
            // Nothing to replay is a not-found, not a slip in the words.
            CLIOutput::failure(
                "RUN_AUDIT_NOT_FOUND",
                "no RunAudit found for monitor " + *monitorId + " in " + folder.string(),
                "run `quarryctl monitor run " + *monitorId + "` first: each run writes its audit");
            return 1;
        }
        auditPath = *latest;
    }

    // The word is compared as typed, so "Grok" is refused here, unlike in `judge backend set`,
    // which lower-cases it. "judge" and "glm" are accepted as other words for the default
    // judge-worker.
    const std::string backendWord = options.value("backend").value_or("judge-worker");
    JudgeReplayBackend judge = JudgeReplayBackend::judgeWorker;
    if (backendWord == "grok") {
        judge = JudgeReplayBackend::grok;
    } else if (backendWord == "openai") {
        judge = JudgeReplayBackend::openai;
    } else if (backendWord != "judge-worker" && backendWord != "judge" && backendWord != "glm") {
        // The refusal keeps its fixed words; openai is accepted all the same.
        failUsage("--backend " + backendWord + " is not accepted (judge-worker, grok, openai)",
                  options);
    }

    // An absent batch and one that is no whole number both become 32, and a number below 1 is
    // raised to 1. judgeNumberOption, used for the backend setting, refuses bad text instead.
    const auto batchText = options.value("batch");
    std::int64_t batch = (batchText ? CommandWords::wholeNumber(*batchText) : std::nullopt)
                             .value_or(judgeDefaultBatch);
    if (batch < 1) batch = 1;

    // Stays absent when not given, so that no default is forced on whichever judge was chosen.
    const auto model = options.value("model");
    if (model && !GrokModelId::isPlain(*model))
        failUsage(std::string(GrokModelId::refusalMessage), options);

    // The audit is loaded here just to learn which monitor it belongs to. If it cannot be loaded
    // the monitor stays absent and the replay still runs, as it gets the path itself.
    std::optional<Monitor> monitor;
    if (auto audit = JudgeReplayHarness::loadAudit(auditPath);
        std::holds_alternative<RunAuditRecord>(audit))
        monitor = backend.monitors().monitorGet(std::get<RunAuditRecord>(audit).monitorId).monitor;

    // Built for the openai judge alone and left empty for the others. A judge that cannot be made
    // ends the command with status 2 before the replay starts.
    std::optional<ChatCompletionsJudge> chat;
    if (judge == JudgeReplayBackend::openai) {
        auto made = backend.grok().judgeChatCompletions(model);
        if (!made.ok()) {
            failLead(made.error().message, made.error().code, options, 2);
        }
        chat = std::move(made).value();
    }
    // The chat judge and the monitor are moved into the call, so neither may be used after it.
    const JudgeReplayReport report = backend.grok().judgeReplay(
        JudgeWorkerService::fromConfig(backend.environment()), std::move(chat),
        JudgeReplayOptions(auditPath, judge, model, batch, std::move(monitor)));

    // --json wins over --compare when both are given. Disagreements and errors are contents of the
    // report and do not change the exit status.
    if (options.json())
        CLIOutput::json(CoreJSON::string(report));
    else if (options.flag("compare"))
        judgePrintComparisons(report);
    else
        judgePrintSummary(report);
    return 0;
}

} // namespace quarry

namespace quarry {

namespace {

constexpr std::string_view judgeBackendUsage =
    "usage: quarryctl judge backend [set <auto|service|grok|openai> [--base-url U] [--model M] "
    "[--batch N] [--timeout S]] [--json]";
constexpr std::string_view credentialsLLMUsage =
    "usage: quarryctl credentials llm set|forget [--json]";
constexpr std::string_view credentialsLLMSetUp =
    "Set QUARRY_LLM_API_KEY in the environment, then run: quarryctl credentials llm set";

// Builds the sentence from the parts that are present, for example "judge: openai, model m, key
// stored, batch 16, timeout 30 s".
std::string judgeBackendLine(const JudgeBackendStatus& status) {
    std::string line = "judge: " + std::string(rawValue(status.effective));
    // backend is the setting and effective the judge in use. The mark shows that the judge was
    // picked by the automatic setting and not by name.
    if (status.backend == JudgeBackendKind::automatic) line += " (auto)";
    if (status.effective == JudgeBackendKind::grok) line += " through the Grok CLI";
    if (status.baseURL) line += " via " + *status.baseURL;
    if (status.model) line += ", model " + *status.model;
    // A withheld key is tested first, because "key stored" alone would suggest that it is used
    // with this host. After that hasKey has three states: true, false, and absent, which adds
    // nothing.
    if (status.keyWithheld.value_or(false))
        line += ", the key saved for " + status.keyHost.value_or("another host") +
                " is not sent to this host (save it again: quarryctl credentials llm set)";
    else if (status.hasKey)
        line += *status.hasKey ? ", key stored" : ", no key";
    if (status.batchSize) line += ", batch " + std::to_string(*status.batchSize);
    if (status.timeoutSeconds) line += ", timeout " + std::to_string(*status.timeoutSeconds) + " s";
    return line;
}

// Tells an option that is missing from one that is wrong: a missing one gives no value, while
// "--batch x" ends the command with the bad text in its message. Ranges are not checked here.
std::optional<std::int64_t> judgeNumberOption(const Options& options, const char* name) {
    auto text = options.value(name);
    if (!text) return std::nullopt;
    auto number = CommandWords::wholeNumber(*text);
    if (!number) failUsage("--" + std::string(name) + " must be a whole number: " + *text, options);
    return number;
}

} // namespace

int QuarryCLI::runJudgeBackend(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    if (options.positionals.empty()) {
        printLead(backend.grok().judgeBackendStatus(),
                  judgeBackendLine(backend.grok().judgeBackendStatus()), options);
        return 0;
    }
    // Asks for exactly two words, so both "set" alone and "set grok extra" end at the usage line.
    if (options.positionals.front() != "set" || options.positionals.size() != 2)
        usageLine(judgeBackendUsage);
    // Lower-casing accepts "Grok" as well; a word that is no raw value of the enum gives nothing,
    // and the message repeats it as typed.
    auto kind = enumFromRaw<JudgeBackendKind>(Text::lowercased(options.positionals[1]));
    if (!kind)
        failUsage("unknown judge backend " + options.positionals[1] +
                      "; use auto, service, grok or openai",
                  options);
    // Options that were not given stay absent in the change, so the service can tell them from
    // values that were. Everything goes over in one call.
    JudgeBackendChange change;
    change.backend = *kind;
    change.baseURL = options.value({"base-url", "baseURL"});
    change.model = options.value("model");
    change.batchSize = judgeNumberOption(options, "batch");
    change.timeoutSeconds = judgeNumberOption(options, "timeout");
    auto saved = backend.grok().setJudgeBackend(change);
    if (!saved.ok()) {
        const auto& error = saved.error();
        // Status 2 marks a change refused for its words and status 1 any other failure, so a
        // script can tell the two apart.
        failLead(error.message, error.code, options, error.code == "CLI_USAGE_ERROR" ? 2 : 1);
    }
    const auto& status = saved.value();
    printLead(status, judgeBackendLine(status), options);
    return 0;
}

int QuarryCLI::runJudgeTest(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const JudgeTestResult result = backend.grok().judgeTest();
    // The JSON form covers failures too, with the status set by the success flag.
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return result.success ? 0 : 1;
    }
    if (!result.success) {
        // The judge it asked is named in the error: standard output stays empty on a failure.
        CLIOutput::failure(result.error ? result.error->code : "RELEVANCE_JUDGE_FAILED",
                           "judge test failed: " +
                               (result.error ? result.error->message : std::string("no answer")) +
                               " (" + judgeBackendLine(result.backend) + ")",
                           "check the judge's address and key with `quarryctl judge backend`");
        return 1;
    }
    CLIOutput::line(judgeBackendLine(result.backend));
    // A verdict that differs from the expected one is marked in its row: judgment "no" against
    // "yes" prints "no (expected yes)". Success was settled by the result before this loop, so a
    // marked row leaves the status at 0.
    for (const auto& v : result.verdicts)
        CLIOutput::line("  " + v.judgment +
                        (v.judgment == v.expected ? "  " : " (expected " + v.expected + ")  ") +
                        v.example + ": " + Text::prefixCharacters(v.text, 70));
    CLIOutput::line("  latency: " + std::to_string(result.latencyMs) + " ms");
    return 0;
}

int QuarryCLI::runCredentialsLLM(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // "help" is no action below, so a command without a word ends at the usage line, as in
    // runCredentialsXApi.
    const std::string action =
        options.positionals.empty() ? "help" : Text::lowercased(options.positionals.front());
    if (action == "set") {
        // The key comes from the environment only, so that it never stands in the process list
        // or a shell history.
        const auto variable = backend.environment().llmApiKey();
        // A variable of blanks trims to nothing and counts as unset, which leads to the set-up
        // hint instead of a save.
        const std::string key = variable ? Text::trimWhitespaceAndNewlines(*variable) : "";
        if (key.empty()) usageLine(credentialsLLMSetUp);
        if (auto saved = backend.grok().saveJudgeAPIKey(key); !saved.ok())
            failLead("API key not saved: " + saved.error().message, saved.error().code, options, 1);
        // The backend status is read after the save and handed over with the sentence, so it
        // describes the state with the new key; forgetting the key does the same below.
        printLead(backend.grok().judgeBackendStatus(), "API key saved.", options);
        return 0;
    }
    if (action == "forget") {
        // The result lives inside the if statement, which keeps its error at hand for the message.
        // failLead ends the command, so the success line is not reached after a failure.
        if (auto forgotten = backend.grok().forgetJudgeAPIKey(); !forgotten.ok())
            failLead("API key not removed: " + forgotten.error().message, forgotten.error().code,
                     options, 1);
        printLead(backend.grok().judgeBackendStatus(), "API key removed.", options);
        return 0;
    }
    usageLine(credentialsLLMUsage);
}

} // namespace quarry
