#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/QuarryCLI.h"

namespace quarry {

class QuarryBackend;

// The "monitor" sub-commands, each given the words after its sub-command words; like every
// handler they return the exit status or throw `CLIExit`.
struct MonitorCommands {
    using Words = QuarryCLI::Words;

    static int runMonitorDraft(const Words& words, const QuarryBackend& backend);
    static int runMonitorCreate(const Words& words, const QuarryBackend& backend);
    static int runMonitorTemplates(const Words& words, const QuarryBackend& backend);
    static int runMonitorGet(const Words& words, const QuarryBackend& backend);
    static int runMonitorList(const Words& words, const QuarryBackend& backend);
    static int runMonitorUpdate(const Words& words, const QuarryBackend& backend);
    static int runMonitorDelete(const Words& words, const QuarryBackend& backend);
    static int runMonitorRun(const Words& words, const QuarryBackend& backend);
    static int runMonitorFeed(const Words& words, const QuarryBackend& backend);
    static int runMonitorSeen(const Words& words, const QuarryBackend& backend);
    static int runMonitorStar(const Words& words, const QuarryBackend& backend);
    static int runMonitorHide(const Words& words, const QuarryBackend& backend);
    static int runMonitorUnhide(const Words& words, const QuarryBackend& backend);
    static int runMonitorPost(const Words& words, const QuarryBackend& backend);
    static int runMonitorUnseen(const Words& words, const QuarryBackend& backend);
    static int runMonitorOperators(const Words& words, const QuarryBackend& backend);
    static int runMonitorSchedule(const Words& words, const QuarryBackend& backend);
    static int runMonitorCreateMany(const Words& words, const QuarryBackend& backend);
    static int runMonitorRunList(const Words& words, const QuarryBackend& backend);
    static int runMonitorEval(const Words& words, const QuarryBackend& backend);
    static int runMonitorAuditPreview(const Words& words, const QuarryBackend& backend);
    static int runMonitorFixSafe(const Words& words, const QuarryBackend& backend);
    static int runMonitorLaunchd(const Words& words, const QuarryBackend& backend);
    static int runMonitorValidate(const Words& words, const QuarryBackend& backend);

    /// The Grok model of "model" ("grok-build" when absent). A model goes onto the Grok command
    /// line as one word, so anything but a plain model id is refused as a usage error.
    static std::string grokModel(const Options& options);

    /// Rows of fields: a double quote toggles quoting and is never kept; outside quotes a comma
    /// ends a field and any line break (CR LF as one) ends a row.
    static std::vector<std::vector<std::string>> parseCSV(std::string_view text);
    /// The values of the "post_id" column of a CSV file; empty on any failure.
    static std::set<std::string> csvPostIds(const std::filesystem::path& path);
};

} // namespace quarry
