// Agent workflow and help: quickstart, self, context, audits and help topics.
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/AgentWorkflowMode.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "cli/CLIOutput.h"
#include "cli/Help/PeopleHelp.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/ReportListings.h"
#include "cli/Options.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace {

constexpr std::string_view quickstartUsage =
    "usage: quarryctl quickstart [--mode lead_capture|research|setup] [--json]";
constexpr std::string_view contextPackUsage =
    "usage: quarryctl context pack [--mode lead_capture|research|setup] [--json]";
constexpr std::string_view contextUsage =
    "usage: quarryctl context --mode quickstart|self|pack [--workflow lead_capture|research|setup] "
    "[--json]";
constexpr std::string_view auditUsage =
    "usage: quarryctl audit --mode monitor|pipeline [--monitor-id id] [--json]";
constexpr std::string_view auditMonitorUsage =
    "usage: quarryctl audit --mode monitor --monitor-id <id> [--json]";
constexpr std::string_view helpSearchUsage = "usage: quarryctl help search \"<query>\" [--json]";
constexpr std::string_view helpGetUsage = "usage: quarryctl help get --topic <id> [--json]";

// No text or a blank one is lead capture; otherwise one of the exact raw values after trimming,
// else none.
std::optional<AgentWorkflowMode> workflowModeWord(const std::optional<std::string>& text) {
    // Only a word that is present and not blank can be wrong, so an empty result always means a
    // mistyped mode, which callers may refuse or replace.
    if (!text) return AgentWorkflowMode::lead_capture;
    const auto trimmed = Text::trimWhitespaceAndNewlines(*text);
    if (trimmed.empty()) return AgentWorkflowMode::lead_capture;
    // Trimmed but not lowercased: " research " is found, while "Research" is not unless it is
    // itself a raw value.
    return enumFromRaw<AgentWorkflowMode>(trimmed);
}

// Shared by the command of its own and by runContext, so both ways in give the same output. With
// --json the whole result goes out alone, and the text lines are a short summary of it.
void printQuickstart(const QuarryBackend& backend, AgentWorkflowMode mode, const Options& options) {
    const auto result = backend.readiness().quarryctlQuickstart(mode);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return;
    }
    CLIOutput::line("Quickstart " + result.mode + ": monitors=" +
                    std::to_string(result.monitorCount) + "; next=" + result.recommendedNext.tool);
    CLIOutput::line("Capability: " + result.capabilitySummary);
}

// The mode stays optional here because runSelf may pass none, while runContext always passes one.
void printSelf(const QuarryBackend& backend, std::optional<AgentWorkflowMode> mode,
               const Options& options) {
    const auto result = backend.readiness().quarryctlSelf(mode);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return;
    }
    // Only counts and the storage state are shown; the monitor summaries themselves are found in
    // the JSON form.
    CLIOutput::line("Self: monitors=" + std::to_string(result.monitorSummaries.size()) +
                    "; unseenAll=" + std::to_string(result.unseenAll) +
                    "; storage=" + (result.storageHealthy ? "healthy" : "needs_recovery"));
}

void printContextPack(const QuarryBackend& backend, AgentWorkflowMode mode,
                      const Options& options) {
    const auto result = backend.readiness().quarryctlContextPack(mode);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return;
    }
    CLIOutput::line("Context pack " + result.mode +
                    ": monitors=" + std::to_string(result.monitorRows.size()) +
                    "; unseenAll=" + std::to_string(result.unseenAll));
}

} // namespace

int QuarryCLI::runQuickstart(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto mode = workflowModeWord(options.value("mode"));
    // usageLine must not return, as *mode is read on the next line.
    if (!mode) usageLine(quickstartUsage);
    printQuickstart(backend, *mode, options);
    return 0;
}

int QuarryCLI::runSelf(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // Matched as given: anything but an exact raw value asks for no mode.
    std::optional<AgentWorkflowMode> mode;
    // Neither trimmed nor refused, unlike the mode of quickstart and context pack: a mistyped word
    // here acts as if --mode had not been given.
    if (auto word = options.value("mode")) mode = enumFromRaw<AgentWorkflowMode>(*word);
    printSelf(backend, mode, options);
    return 0;
}

int QuarryCLI::runContextPack(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto mode = workflowModeWord(options.value("mode"));
    if (!mode) usageLine(contextPackUsage);
    printContextPack(backend, *mode, options);
    return 0;
}

// Here --mode picks which of the three reports to print, and --workflow takes the part that --mode
// plays in the separate commands.
int QuarryCLI::runContext(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto mode = options.value("mode");
    if (!mode) usageLine(contextUsage);
    // A mistyped workflow falls back to lead capture without a message, where quickstart would
    // print its usage for the same word.
    const auto workflow =
        workflowModeWord(options.value("workflow")).value_or(AgentWorkflowMode::lead_capture);
    // Case does not matter for the report's name, so "PACK" works; the workflow word above keeps
    // its exact spelling.
    const auto word = Text::lowercased(*mode);
    if (word == "quickstart")
        printQuickstart(backend, workflow, options);
    else if (word == "self")
        printSelf(backend, workflow, options);
    else if (word == "pack")
        printContextPack(backend, workflow, options);
    else
        usageLine(contextUsage);
    return 0;
}

int QuarryCLI::runAudit(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto mode = options.value("mode");
    // A missing --mode becomes an empty word, which matches neither audit and so ends at the usage
    // failure at the bottom.
    const auto word = mode ? Text::lowercased(*mode) : std::string();
    if (word == "monitor") {
        // The id may come under either spelling of the option or as the first bare word; the
        // option wins when both are given.
        auto id = options.value({"monitor-id", "monitorId"});
        if (!id && !options.positionals.empty()) id = options.positionals.front();
        if (!id) failUsage(std::string(auditMonitorUsage), options);
        const auto result = backend.readiness().monitorAuditPreview(*id);
        // Must come before the report: a preview that found no monitor has no findings worth
        // printing, and the command ends with status 1.
        if (!result.found) failLead("Monitor not found: " + *id, "MONITOR_NOT_FOUND", options, 1);
        printLead(result,
                  "audit " + *id + ": findings=" + std::to_string(result.findings.size()) +
                      "; fingerprint=" + result.fingerprint,
                  options);
        return 0;
    }
    if (word == "pipeline") {
        // The time comes from the backend rather than from the system clock directly, so the audit
        // goes by the backend's idea of now.
        const auto result = backend.readiness().leadPipelineAudit(backend.now());
        printLead(result, "pipeline audit: blocking=" + std::to_string(result.blockingIssuesCount),
                  options);
        return 0;
    }
    // There is no return after this, so failUsage must not come back.
    failUsage(std::string(auditUsage), options);
}

int QuarryCLI::runHelpSearch(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    std::string query;
    // The query may be typed without quotes: the words lead and store are joined to "lead store".
    // Options are not part of it, as only positionals are read.
    for (std::size_t i = 0; i < options.positionals.size(); ++i) {
        if (i > 0) query += ' ';
        query += options.positionals[i];
    }
    // The trimmed copy serves only to catch a blank query; the search gets the words as they were
    // joined.
    if (Text::trimWhitespaceAndNewlines(query).empty()) usageLine(helpSearchUsage);
    const auto result = backend.readiness().helpSearch(query);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return 0;
    }
    auto text = listingTextForOutput();
    ReportListings::help(text, result);
    CLIOutput::styled(text.text());
    return 0;
}

int QuarryCLI::runHelpGet(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    auto topic = options.value("topic");
    // A bare first word stands in for --topic, so "help get setup" asks for the topic setup.
    if (!topic && !options.positionals.empty()) topic = options.positionals.front();
    if (!topic) usageLine(helpGetUsage);
    const auto result = backend.readiness().helpGet(*topic);
    if (!result) {
        // A topic no one wrote is not found: the operation failed, not the words.
        CLIOutput::failure(result.error().code, result.error().message,
                           "run `quarryctl help search <words>` for the topics");
        // The message is already printed, so the exception carries only the status, 1.
        throw CLIExit{1};
    }
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(*result));
        return 0;
    }
    // People read the topic written for them; agents read the markdown in the JSON.
    if (const auto* topic = PeopleHelp::topic(result->topic.id)) {
        // The page is looked up by the id in the result, not by the word typed, so it belongs to
        // the topic that was actually found.
        CLIOutput::line(std::string(topic->title));
        CLIOutput::line("");
        CLIOutput::line(topic->body);
        return 0;
    }
    // Reached when PeopleHelp has no page for this id: the markdown is printed as it is, under a
    // heading made from the title.
    CLIOutput::line("# " + result->topic.title);
    CLIOutput::line(result->bodyMarkdown);
    return 0;
}

} // namespace quarry
