/*
 * Turns the words of the `grok` and `credentials x-api` commands into calls on backend.grok() and
 * prints what comes back. A handler parses its words into Options, refuses unusable ones, makes
 * its service call, then prints JSON or plain text and returns the exit status. Small helpers hold
 * the shared steps: picking and checking the model, reading the action word, unwrapping saved
 * preferences. The refusing calls (usageLine, failUsage, failLead) must not return, because the
 * code after them reads optionals and results without a second test. No state is kept here between
 * commands.
 */
#include "QuarryEngine/Backend/GrokService.h"
#include "cli/QuarryCLI.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokCallKind.h"
#include "QuarryCore/Grok/GrokCostReport.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"
#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/Grok/GrokWarmRequest.h"
#include "QuarryCore/Grok/GrokWarmResult.h"
#include "QuarryCore/Grok/XAPIMode.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "cli/CLIOutput.h"
#include "cli/CommandWords.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/ReportListings.h"
#include "cli/Options.h"

namespace quarry {

namespace {

constexpr std::string_view grokAskUsage =
    "usage: quarryctl grok ask \"<prompt>\" [--context-id id] [--context text] "
    "[--model grok-build] [--cwd path] [--fresh] [--json]";
constexpr std::string_view grokEconomyUsage =
    "usage: quarryctl grok economy [on|off|status] [--json]";
constexpr std::string_view grokXApiModeUsage =
    "usage: quarryctl grok x-api-mode <disabled|fallback|always> [--json]";
constexpr std::string_view credentialsUsage =
    "usage: quarryctl credentials x-api set|forget [--json]";
constexpr std::string_view credentialsSetUp =
    "Set QUARRY_X_API_KEY in the environment, then run: quarryctl credentials x-api set";

// The model of the words, else the default; a model that is not a plain id never reaches Grok's
// command line.
std::string grokModel(const Options& options) {
    std::string model =
        options.value("model").value_or(std::string(GrokDefaults::defaultGrokModel));
    if (!GrokModelId::isPlain(model)) failUsage(std::string(GrokModelId::refusalMessage), options);
    return model;
}

// Rounds to two decimals, so 0.126 gives "0.13" and 1.5 gives "1.50". snprintf cuts a longer
// number at the buffer's size instead of writing past it.
std::string grokDollars(double amount) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", amount);
    return buffer;
}

std::string grokFlagWord(bool value) {
    return value ? "true" : "false";
}

std::string grokOnOff(bool value) {
    return value ? "on" : "off";
}

// The line that the cost and health reports share; 12 reads at 0.06 dollars give "  x api reads
// today: 12 (~$0.06 est.)". The leading blanks are part of the text, so callers add no indent.
std::string grokXApiReadsLine(std::int64_t reads, double dollars) {
    return "  x api reads today: " + std::to_string(reads) + " (~$" + grokDollars(dollars) +
           " est.)";
}

// The first positional, lower-cased; absent without one.
std::optional<std::string> grokActionWord(const Options& options) {
    // Lower-casing lets "ON" and "on" pick the same branch in the callers. Words after the first
    // are not looked at.
    if (options.positionals.empty()) return std::nullopt;
    return Text::lowercased(options.positionals.front());
}

// Hands over both forms of the answer, the preferences as a value and the ready sentence, and
// gives back the success status so that a caller can end with one return.
int grokPrintPreferences(const GrokPreferences& preferences, const std::string& text,
                         const Options& options) {
    printLead(preferences, text, options);
    return 0;
}

// The preferences a change saved; a change that was not saved ends the command with its error.
GrokPreferences grokSaved(Result<GrokPreferences> saved, const Options& options) {
    // Takes the result by value so that the preferences can be moved out of it. value() is reached
    // with a good result alone, since failLead ends the command with status 1.
    if (!saved.ok()) failLead(saved.error().message, saved.error().code, options, 1);
    return std::move(saved).value();
}

} // namespace

int QuarryCLI::runGrokAsk(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // The first positional wins over --prompt. An unquoted prompt is cut to its first word: `grok
    // ask hello world` asks "hello".
    std::optional<std::string> prompt =
        options.positionals.empty() ? options.value("prompt") : options.positionals.front();
    // Tests for a missing prompt, not for an empty one: an empty quoted argument is still a prompt
    // here. The dereference below relies on usageLine not returning.
    if (!prompt) usageLine(grokAskUsage);

    GrokAskRequest request;
    request.prompt = *prompt;
    request.context = options.value("context");
    // A call without --context-id shares the context "default", the same fallback that runGrokWarm
    // and runGrokForget use, so the three commands meet on one context when none is named.
    request.contextId = options.value("context-id").value_or("default");
    request.model = grokModel(options);
    request.workingDir = options.value("cwd");
    request.fresh = options.flag("fresh");
    // --cold turns off the preference for a warm session. The cold fallback below is allowed with
    // or without that option.
    request.preferWarm = !options.flag("cold");
    request.enableWebSearch = false;
    request.allowColdFallback = true;
    request.callKind = GrokCallKind::other;

    const GrokAskResult result = backend.grok().askGrok(request);
    // In JSON form a failed ask is printed as a result too, with its error inside, and the exit
    // status alone tells a script that it failed.
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return result.success ? 0 : 1;
    }
    // The error may be absent even on a failure, so code and message each have a fallback.
    if (!result.success) {
        CLIOutput::failure(result.error ? result.error->code : "GROK_ERROR",
                           result.error ? result.error->message : "unknown error");
        return 1;
    }
    // The answer goes out through line and the session note through errorLine, which keeps the
    // note out of the answer's text.
    CLIOutput::line(result.answer.value_or(""));
    // The order of the tests decides the note. A warm result with a captured id comes first: id
    // "abc" gives "[grok warm resumed abc]" when resumed, else "[grok warm session abc]". Without
    // those, a resumed call names the id it resumed by, and then any captured id is named as a new
    // session. With no id at hand nothing is added.
    if (result.warm && result.capturedSessionId)
        CLIOutput::errorLine((result.resumed ? "[grok warm resumed " : "[grok warm session ") +
                             *result.capturedSessionId + "]");
    else if (result.resumed && result.resumeSessionIdUsed)
        CLIOutput::errorLine("[grok resumed " + *result.resumeSessionIdUsed + "]");
    else if (result.capturedSessionId)
        CLIOutput::errorLine("[grok session " + *result.capturedSessionId + "]");
    return 0;
}

int QuarryCLI::runGrokWarm(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    GrokWarmRequest request;
    request.contextId = options.value("context-id").value_or("default");
    // Goes through the same default and check as an ask, so `grok warm` and `grok ask` without
    // options send the same context and model.
    request.model = grokModel(options);
    request.workingDir = options.value("cwd");
    request.reset = options.flag("reset");

    const GrokWarmResult result = backend.grok().warmGrok(request);
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return result.success ? 0 : 1;
    }
    if (!result.success) {
        CLIOutput::failure(result.error ? result.error->code : "GROK_WARM_FAILED",
                           result.error ? result.error->message : "unknown error");
        return 1;
    }
    CLIOutput::line("Grok warm worker ready");
    // The id is optional even on success; without it the ready line stands alone.
    if (result.sessionId)
        CLIOutput::errorLine(
            (result.reusedWarmSession ? "[grok warm reused " : "[grok warm session ") +
            *result.sessionId + "]");
    return 0;
}

int QuarryCLI::runGrokSessions(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // Here an absent --context-id is passed on as absent and does not become "default", unlike in
    // the ask, warm and forget commands.
    const GrokSessionsJSON result = backend.grok().grokSessions(options.value("context-id"));
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return 0;
    }
    if (result.sessions.empty()) {
        CLIOutput::line("(no Grok vendor sessions)");
        return 0;
    }
    for (const auto& session : result.sessions) {
        CLIOutput::line(session.contextId + " \u00B7 " + session.modelId + " \u00B7 " +
                        std::string(rawValue(session.status)));
        CLIOutput::line("  vendor: " + session.vendorSessionId);
        CLIOutput::line("  cwd: " + session.workingDir);
        CLIOutput::line("  last used: " + CommandWords::dateText(session.lastUsedAt));
    }
    return 0;
}

int QuarryCLI::runGrokForget(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // The option wins over the positional here, the reverse of the prompt in runGrokAsk; "default"
    // is the last resort.
    std::string contextId =
        options.value("context-id")
            .value_or(options.positionals.empty() ? std::string("default")
                                                  : options.positionals.front());
    // The model stays absent when not given, so grokModel is not used: it would fill in the
    // default and narrow the request to that model. The plain-id check is therefore repeated here.
    std::optional<std::string> model = options.value("model");
    if (model && !GrokModelId::isPlain(*model))
        failUsage(std::string(GrokModelId::refusalMessage), options);
    const GrokSessionsJSON result =
        backend.grok().forgetGrokSession(contextId, model, options.value("cwd"));
    // The count is the size of the returned list. A count of 0 is reported in the same words and
    // still ends with status 0.
    printLead(result,
              "invalidated " + std::to_string(result.sessions.size()) + " Grok session(s) for " +
                  contextId,
              options);
    return 0;
}

int QuarryCLI::runGrokCost(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const GrokCostReport report = backend.grok().grokCostReport(Timestamp::now());
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(report));
        return 0;
    }
    const auto& snapshot = report.snapshot;
    const auto& policy = report.effectivePolicy;
    CLIOutput::line("Grok cost report");
    CLIOutput::line("  economy mode: " + grokOnOff(report.economyMode));
    CLIOutput::line("  calls today: " + std::to_string(snapshot.callsToday) + " (budget " +
                    std::to_string(policy.dailyCallBudget) + ")");
    // Joins the counts with commas between them, for example "a=2, b=1". The line is left out when
    // no call was counted, as it would end after the colon.
    if (!snapshot.callsByKindToday.empty()) {
        // The map is ordered by the plain byte order of the kind names.
        std::string kinds;
        for (const auto& [kind, count] : snapshot.callsByKindToday) {
            if (!kinds.empty()) kinds += ", ";
            kinds += kind + "=" + std::to_string(count);
        }
        CLIOutput::line("  by kind: " + kinds);
    }
    // Four characters are taken as one token, by whole-number division: 1003 characters show as
    // ~250 tokens, and 3 show as ~0.
    if (snapshot.estimatedInputCharsToday >= 1)
        CLIOutput::line(
            "  est. input chars today: " + std::to_string(snapshot.estimatedInputCharsToday) +
            " (~" + std::to_string(snapshot.estimatedInputCharsToday / 4) + " tokens)");
    // The line is dropped at zero reads, while runGrokHealth prints it at zero as well.
    if (snapshot.xApiReadsToday >= 1)
        CLIOutput::line(grokXApiReadsLine(snapshot.xApiReadsToday, snapshot.xApiEstimatedUsdToday));
    CLIOutput::line("  live monitors: " + std::to_string(report.estimate.liveMonitorCount));
    CLIOutput::line("  est. calls/day: " + std::to_string(report.estimate.estimatedCallsPerDay) +
                    " (daily schedules: ~" +
                    std::to_string(report.estimate.estimatedCallsIfAllDaily) + ")");
    CLIOutput::line("  caps: rungs\u2264" + std::to_string(policy.maxRungsPerRun) +
                    " catch-up\u2264" + std::to_string(policy.catchUpMaxRungs) +
                    " concurrent=" + std::to_string(policy.maxConcurrentCalls));
    CLIOutput::line("");
    CLIOutput::line(report.estimate.guidance);
    return 0;
}

// Reads the mode when the word is absent or "status", and otherwise changes it. Each arm must fill
// preferences or end the command, since whatever stands there is printed below.
int QuarryCLI::runGrokEconomy(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto word = grokActionWord(options);
    GrokPreferences preferences;
    if (!word || *word == "status")
        preferences = backend.grok().grokPreferences();
    else if (*word == "on" || *word == "enable" || *word == "true" || *word == "1")
        preferences = grokSaved(backend.grok().setGrokEconomyMode(true), options);
    else if (*word == "off" || *word == "disable" || *word == "false" || *word == "0")
        preferences = grokSaved(backend.grok().setGrokEconomyMode(false), options);
    else
        usageLine(grokEconomyUsage);
    // The printed mode comes from the preferences that were returned, not from the word typed, so
    // it shows what the service holds after the change.
    return grokPrintPreferences(
        preferences, "Grok economy mode: " + grokOnOff(preferences.economyMode), options);
}

int QuarryCLI::runGrokHealth(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // An open circuit or a blocked quota is part of the report, not a failure of this command, so
    // the status stays 0.
    const GrokHealthStatus status = backend.grok().grokHealth(Timestamp::now());
    const auto& snapshot = status.snapshot;
    std::vector<std::string> lines{
        "Grok health",
        std::string("  monitors paused: ") + (status.monitorsPaused ? "yes" : "no"),
        "  circuit open: " + grokFlagWord(snapshot.circuitOpen),
        "  quota blocked: " + grokFlagWord(snapshot.quotaBlocked),
        "  calls today: " + std::to_string(snapshot.callsToday),
        grokXApiReadsLine(snapshot.xApiReadsToday, snapshot.xApiEstimatedUsdToday)};
    // The harvest lines appear only when the status carries this part; a missing active backend
    // reads as "none".
    if (const auto& fallback = status.harvestFallback) {
        lines.push_back("  harvest backend: " + fallback->activeBackend.value_or("none"));
        lines.push_back("  x api mode: " + fallback->xApiMode);
        lines.push_back("  grok available: " + grokFlagWord(fallback->grokAvailable));
        lines.push_back("  x api available: " + grokFlagWord(fallback->xApiAvailable));
    }
    if (status.userMessage) {
        lines.push_back("");
        lines.push_back(*status.userMessage);
    }
    std::string summary;
    // A line break goes in front of a line once the summary has text. The heading comes first and
    // is not empty, so the blank line before the user message survives the joining.
    for (const auto& line : lines) summary += (summary.empty() ? "" : "\n") + line;
    // Both forms are handed over: the joined summary and a callback that draws the listing from
    // the same status. The callback holds references to locals, so it must run before this
    // function returns.
    printListing(status, summary, options,
                 [&](ListingText& out) { ReportListings::health(out, status); });
    return 0;
}

// Works like runGrokEconomy, with three modes: "off" stands for disabled and "on" for always, so
// fallback has to be named in full.
int QuarryCLI::runGrokXApiMode(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto word = grokActionWord(options);
    GrokPreferences preferences;
    if (!word || *word == "status")
        preferences = backend.grok().grokPreferences();
    else if (*word == "disabled" || *word == "off")
        preferences = grokSaved(backend.grok().setXApiMode(XAPIMode::disabled), options);
    else if (*word == "fallback")
        preferences = grokSaved(backend.grok().setXApiMode(XAPIMode::fallback), options);
    else if (*word == "always" || *word == "on")
        preferences = grokSaved(backend.grok().setXApiMode(XAPIMode::always), options);
    else
        usageLine(grokXApiModeUsage);
    return grokPrintPreferences(
        preferences, "X API harvest mode: " + std::string(rawValue(preferences.xApiMode)), options);
}

int QuarryCLI::runCredentialsXApi(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const std::string action = grokActionWord(options).value_or("help");
    if (action == "set") {
        // The token comes from the environment only, so that it never stands in the process
        // list or a shell history; no word of the command can carry it.
        const auto variable = backend.environment().xApiKey();
        // Trimming removes a line break that came along with the variable, and makes a variable of
        // blanks count as unset, which shows the set-up hint.
        const std::string token = variable ? Text::trimWhitespaceAndNewlines(*variable) : "";
        if (token.empty()) usageLine(credentialsSetUp);
        // Checking and saving are one call, so a token that fails verification ends here with
        // status 1 before any success is printed.
        if (auto saved = backend.grok().verifyAndSaveXApiToken(token); !saved.ok()) {
            CLIOutput::failure(saved.error().code,
                               "X API token not saved: " + saved.error().message);
            return 1;
        }
        // The JSON answer is the preferences read anew after the save; the token itself is not put
        // into the text form either.
        if (options.json())
            CLIOutput::json(CoreJSON::string(backend.grok().grokPreferences()));
        else
            CLIOutput::line("X API Bearer Token verified and saved.");
        return 0;
    }
    if (action == "forget") {
        if (auto forgotten = backend.grok().forgetXApiCredentials(); !forgotten.ok()) {
            CLIOutput::failure(forgotten.error().code, forgotten.error().message);
            return 1;
        }
        if (options.json())
            CLIOutput::json(CoreJSON::write(boost::json::object{{"forgotten", true}}));
        else
            CLIOutput::line("X API Bearer Token removed.");
        return 0;
    }
    // Reached by a missing or unknown action. The function has no return here, which holds because
    // usageLine ends the command.
    usageLine(credentialsUsage);
}

} // namespace quarry
