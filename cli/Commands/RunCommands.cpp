/*
 * Starts, reads, cancels and schedules runs of a surface, and shows the last cached result. Each
 * command parses its words, finds its target, calls the monitor service and prints either JSON or
 * text. Starting and scheduling build their request with the same helper, so depth, query and
 * limit mean the same in both. Only a start can wait: it polls the job it began and prints the
 * last snapshot it read.
 */
#include "QuarryEngine/Backend/MonitorService.h"
#include "cli/QuarryCLI.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/JobPhase.h"
#include "QuarryCore/Run/JobSnapshot.h"
#include "QuarryCore/Run/RefreshDepth.h"
#include "QuarryCore/Run/RunEffortSummarizer.h"
#include "QuarryCore/Run/RunParams.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/RunScheduleRequest.h"
#include "QuarryCore/Run/RunScheduleResult.h"
#include "QuarryCore/Run/SearchRunParams.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "cli/CLIOutput.h"
#include "cli/CommandWords.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/ReportListings.h"
#include "cli/Options.h"
#include "cli/Terminal/ProgressLine.h"

namespace quarry {

namespace {

constexpr std::int64_t runDefaultSearchLimit = 10;
constexpr auto runWaitPollInterval = std::chrono::milliseconds(500);
// The wait for --wait alone, and for a --timeout that is not a number.
constexpr double runDefaultWaitSeconds = 300;
// The longest wait a --timeout can ask for; beyond it the steady clock would overflow.
constexpr double runLongestWaitSeconds = 1e9;
// A job given a time-out ends by itself at it; the wait lasts this much longer, so that the
// snapshot printed is the job's end and not its last moment of searching.
constexpr double runTimeoutVerdictSeconds = 5;

constexpr std::string_view runStartUsage =
    "usage: quarryctl run start <surface> [--depth quick|deep] [--limit 5] [--max 10] [--wait] "
    "[--json]";
constexpr std::string_view runGetUsage =
    "usage: quarryctl run get <job-id|surface> [--since cursor] [--json]";
constexpr std::string_view runCancelUsage = "usage: quarryctl run cancel <job-id|surface> [--json]";
constexpr std::string_view runResultUsage = "usage: quarryctl run result <surface> [--json]";
constexpr std::string_view runScheduleUsage =
    "usage: quarryctl run schedule <surface> [--at HH:mm] [--depth quick|deep] [--json]";

// Text that is not a whole number gives no value, just like a missing option, so the caller's
// default applies without an error.
std::optional<std::int64_t> runIntegerOption(const Options& options, std::string_view key) {
    auto value = options.value(key);
    if (!value) return std::nullopt;
    return CommandWords::wholeNumber(*value);
}

std::string runIntegerText(std::int64_t value) {
    return std::to_string(value);
}

// Builds the request shared by `run start` and `run schedule`. Only the exact word "deep" gives a
// deep run; "Deep", any other word or no option at all gives a quick one.
RunRequest runRequestFrom(const std::string& surfaceText, const Options& options) {
    SurfaceKey surface{surfaceText};
    const RefreshDepth depth = options.value("depth") == std::optional<std::string>("deep")
                                   ? RefreshDepth::deep
                                   : RefreshDepth::quick;
    // The surface supplies the query when none is given. This has to be read before the surface is
    // moved into the request below.
    std::string query = options.value("query").value_or(surface.searchQuery());
    const std::int64_t limit = runIntegerOption(options, "limit").value_or(runDefaultSearchLimit);
    return RunRequest{std::move(surface), depth,
                      RunParams::searchParams(SearchRunParams{std::move(query), limit})};
}

// The first positional, else the first of `keys` that has a value.
std::optional<std::string> runTarget(const Options& options,
                                     std::initializer_list<std::string_view> keys) {
    if (!options.positionals.empty()) return options.positionals.front();
    for (auto key : keys)
        if (auto value = options.value(key)) return value;
    return std::nullopt;
}

// The lines that both `run start` and `run get` print first, kept in one place so that the two
// stay alike.
std::string runSnapshotHead(const JobSnapshot& snapshot) {
    return "run " + snapshot.jobId + "\nsurface: " + snapshot.surface.rawValue +
           "\nphase: " + std::string(rawValue(snapshot.phase));
}

void runPrintSnapshotHead(const JobSnapshot& snapshot) {
    CLIOutput::line(runSnapshotHead(snapshot));
}

// The snapshot's error on standard error, and status 1; 0 without one.
int runReportSnapshotError(const JobSnapshot& snapshot) {
    if (!snapshot.error) return 0;
    CLIOutput::failure(snapshot.error->code, snapshot.error->message);
    return 1;
}

// Prints whatever error the service returned, not only a missing run, and gives the status for the
// caller to return.
int runNotFound(const ErrorEnvelope& error) {
    CLIOutput::failure(error.code, error.message);
    return 1;
}

// A time of day already within range: hour 0 to 23, minute 0 to 59.
struct RunClock {
    std::int64_t hour;
    std::int64_t minute;
};

// Reads --at first and falls back to --hour and --minute, which default to 07:00. An --at that
// cannot be read as two whole numbers raises no error and takes the same fallback.
RunClock runScheduleClock(const Options& options) {
    if (auto at = options.value("at")) {
        // Split once at the first colon that ends a non-empty piece; empty pieces are dropped.
        std::vector<std::string_view> pieces;
        std::string_view rest = *at;
        // The loop stops at the first non-empty piece, and what is left becomes the second.
        // ":07:30" loses its leading colon, then gives "07" and "30"; "7:30:15" gives "7" and
        // "30:15".
        while (!rest.empty() && pieces.empty()) {
            const auto colon = rest.find(':');
            // No colon is left, so the remainder is the only piece. The test for two pieces then
            // fails.
            if (colon == std::string_view::npos) {
                pieces.push_back(rest);
                rest = {};
            } else {
                if (colon > 0) pieces.push_back(rest.substr(0, colon));
                rest.remove_prefix(colon + 1);
            }
        }
        // For "7:" nothing is left over, so there is one piece and --at is not used.
        if (!rest.empty()) pieces.push_back(rest);
        if (pieces.size() == 2) {
            auto hour = CommandWords::wholeNumber(pieces[0]);
            auto minute = CommandWords::wholeNumber(pieces[1]);
            // Numbers out of range are pulled to the nearest end instead of refused: "25:75"
            // becomes 23:59.
            if (hour && minute)
                return {std::clamp<std::int64_t>(*hour, 0, 23),
                        std::clamp<std::int64_t>(*minute, 0, 59)};
        }
    }
    const std::int64_t hour =
        std::clamp<std::int64_t>(runIntegerOption(options, "hour").value_or(7), 0, 23);
    const std::int64_t minute =
        std::clamp<std::int64_t>(runIntegerOption(options, "minute").value_or(0), 0, 59);
    return {hour, minute};
}

enum class RunScheduleMode { list, fireDue, add };

// Settles which words win when several are given. Listing comes first, by flag or by action, so
// "--action list --fire-due" only lists. Next comes firing what is due, and an unknown action word
// without that flag means add.
RunScheduleMode runScheduleMode(const Options& options) {
    if (options.flag("list")) return RunScheduleMode::list;
    if (auto action = options.value("action")) {
        const std::string word = Text::lowercased(*action);
        if (word == "list") return RunScheduleMode::list;
        if (options.flag("fire-due") || word == "firedue" || word == "fire-due")
            return RunScheduleMode::fireDue;
        return RunScheduleMode::add;
    }
    return options.flag("fire-due") ? RunScheduleMode::fireDue : RunScheduleMode::add;
}

} // namespace

// Starts a run and, if asked, waits for it to end. The printed snapshot is the last one read, so a
// wait that runs out shows a job still in progress; the loop itself cancels nothing.
int QuarryCLI::runStart(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    auto surface = runTarget(options, {"surface"});
    if (!surface) usageLine(runStartUsage);
    const RunRequest request = runRequestFrom(*surface, options);
    const auto timeoutText = options.value("timeout");
    // A --timeout that is not a number starts the job without a time-out, yet its presence still
    // asks for the wait below.
    const std::optional<double> timeout =
        timeoutText ? CommandWords::decimalNumber(*timeoutText) : std::nullopt;

    JobSnapshot snapshot = backend.monitors().startRun(request, options.flag("supersede"), timeout);

    // A --timeout implies --wait. "--timeout 20" waits up to 25 seconds and --wait alone up to
    // 300. A job that has already ended skips the whole block.
    if ((options.flag("wait") || timeoutText) && isLive(snapshot.phase)) {
        // Not a number: the default wait; a NaN waits not at all, as no time is before it.
        const double seconds = timeout
                                   ? (*timeout > 0 ? *timeout + runTimeoutVerdictSeconds : *timeout)
                                   : runDefaultWaitSeconds;
        const auto start = std::chrono::steady_clock::now();
        // Zero, a negative number and a NaN all fail this test, so the starting snapshot is
        // printed at once.
        if (seconds > 0) {
            const auto deadline =
                start +
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                    std::chrono::duration<double>(std::min(seconds, runLongestWaitSeconds)));
            // Lives only inside this block, so it is gone before the snapshot is printed.
            ProgressLine progress("run start " + request.surface.rawValue,
                                  ProgressLine::wanted(options), ProgressLine::Counts::searchLegs);
            // Each poll reads the whole ledger, as the printed snapshot must hold it all; the
            // line is told only the events it has not seen.
            std::int64_t seen = 0;
            // Passes on events by rising sequence number. After 1 and 2 have been told, a poll
            // that returns 1, 2 and 3 tells only 3.
            auto tell = [&](const JobSnapshot& current) {
                for (const auto& event : current.activitySince)
                    if (event.seq > seen) {
                        progress.onActivity(event);
                        seen = event.seq;
                    }
            };
            // The starting snapshot may already hold events, which are told before the first
            // pause.
            tell(snapshot);
            // The deadline is tested before the pause, so the last read can come half a second or
            // a little more after it. A start always gets at least one read this way unless the
            // wait is extremely short.
            while (std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(runWaitPollInterval);
                auto next = backend.monitors().getRun(snapshot.jobId, 0);
                // A failed read ends the wait without an error; the last good snapshot is printed
                // instead.
                if (!next) break;
                snapshot = std::move(*next);
                tell(snapshot);
                if (!isLive(snapshot.phase)) break;
            }
        }
    }

    // The two forms take their status from different fields: JSON exits 1 when the phase is
    // failed, the text when the snapshot carries an error.
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(snapshot));
        return snapshot.phase == JobPhase::failed ? 1 : 0;
    }
    runPrintSnapshotHead(snapshot);
    return runReportSnapshotError(snapshot);
}

// Shows one job, found by its id or its surface. The same snapshot supplies the summary lines, the
// listing for people and the JSON.
int QuarryCLI::runGet(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    auto target = runTarget(options, {"job-id", "surface"});
    if (!target) usageLine(runGetUsage);
    // Without --since, or with one that is not a whole number, the activity is asked for from 0.
    const std::int64_t since = runIntegerOption(options, "since").value_or(0);
    auto snapshot = backend.monitors().getRun(*target, since);
    if (!snapshot) return runNotFound(snapshot.error());
    // The lines agents read come first, as they always were; the body is for people.
    std::string summary = runSnapshotHead(*snapshot);
    if (snapshot->usableAt) summary += "\nusableAt: " + CommandWords::dateText(*snapshot->usableAt);
    if (snapshot->completedAt)
        summary += "\ncompletedAt: " + CommandWords::dateText(*snapshot->completedAt);
    for (const auto& event : snapshot->activitySince)
        summary += "\n[" + runIntegerText(event.seq) + "] " + std::string(rawValue(event.kind)) +
                   ": " + event.detail;
    printListing(*snapshot, summary, options,
                 [&](ListingText& out) { ReportListings::job(out, *snapshot, backend.now()); });
    // Reading the job succeeded, so JSON exits 0 even when the job itself has an error; that error
    // has to be read from the document. The text form reports it and exits 1.
    if (options.json()) return 0;
    return runReportSnapshotError(*snapshot);
}

// Asks the service to cancel and prints the snapshot it returns. The status is 0 whatever phase
// that shows, so a caller who needs to know whether the job has ended must read the phase.
int QuarryCLI::runCancel(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    auto target = runTarget(options, {"job-id", "surface"});
    if (!target) usageLine(runCancelUsage);
    auto snapshot = backend.monitors().cancelRun(*target);
    if (!snapshot) return runNotFound(snapshot.error());
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(*snapshot));
    } else {
        CLIOutput::line("run " + snapshot->jobId);
        CLIOutput::line("phase: " + std::string(rawValue(snapshot->phase)));
    }
    return 0;
}

int QuarryCLI::runResult(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    auto surface = runTarget(options, {"surface"});
    if (!surface) usageLine(runResultUsage);
    // Reads what an earlier run left for this surface and starts nothing. A surface without a
    // result comes back as an error and exits 1.
    auto cached = backend.monitors().runResult(SurfaceKey{*surface});
    if (!cached) return runNotFound(cached.error());
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(*cached));
        return 0;
    }
    CLIOutput::line("surface: " + cached->surface.rawValue);
    CLIOutput::line("completedAt: " + CommandWords::dateText(cached->completedAt));
    CLIOutput::line("definition: " + cached->definitionSummary);
    CLIOutput::line("items: " + runIntegerText(cached->receipts.itemsProduced));
    CLIOutput::line("effort: " + RunEffortSummarizer::summarize(*cached).text);
    return 0;
}

// Lists schedules, fires the due ones or adds a new one. Each mode fills the same result type, so
// one printing block at the end serves all three.
int QuarryCLI::runSchedule(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    RunScheduleResult result;
    switch (runScheduleMode(options)) {
    case RunScheduleMode::list:
        result = backend.monitors().listRunSchedules();
        break;
    case RunScheduleMode::fireDue:
        result = backend.monitors().fireDueSchedules(Timestamp::now());
        break;
    // Only adding needs a surface; the other two modes ignore one that is given.
    case RunScheduleMode::add: {
        auto surface = runTarget(options, {"surface"});
        if (!surface) usageLine(runScheduleUsage);
        RunRequest request = runRequestFrom(*surface, options);
        const RunClock clock = runScheduleClock(options);
        // The zone option is passed on as typed, with no check here. Without it the schedule takes
        // the zone of the backend's environment.
        std::string zone =
            options.value("timezone").value_or(currentTimeZoneIdentifier(backend.environment()));
        // The cadence is always daily. The two flags are phrased as refusals and turned round
        // here, so a schedule is enabled and prewarmed unless --disabled or --no-prewarm says
        // otherwise.
        result = backend.monitors().scheduleRun(
            RunScheduleRequest::make(std::move(request.surface), request.depth,
                                     std::move(request.params), RunScheduleCadence::daily,
                                     clock.hour, clock.minute, std::move(zone),
                                     !options.flag("disabled"), !options.flag("no-prewarm")),
            Timestamp::now());
        break;
    }
    }
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(result));
        return 0;
    }
    CLIOutput::line(result.message);
    // Either list may be empty and then prints nothing, so these loops need not know which mode
    // ran.
    for (const auto& schedule : result.schedules)
        CLIOutput::line(schedule.request.surface.rawValue + ": next " +
                        CommandWords::dateText(schedule.nextFireAt) + " \u00B7 " +
                        schedule.reliabilityNote);
    for (const auto& fired : result.fired)
        CLIOutput::line("fired " + fired.surface.rawValue + ": " + fired.jobId + " " +
                        std::string(rawValue(fired.phase)));
    return 0;
}

} // namespace quarry
