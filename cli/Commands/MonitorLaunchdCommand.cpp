// `monitor launchd`: the monitor-runner agent's property list shown, reported, installed,
// removed or repaired.
#include <string>

#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/MonitorCommands.h"
#include "cli/Commands/MonitorOptionBuilders.h"

namespace quarry {

int MonitorCommands::runMonitorLaunchd(const Words& words, const QuarryBackend& backend) {
    namespace opts = MonitorOptionBuilders;
    const Options options(words);
    // An unknown action word is no error: it reports the status.
    const auto action = opts::parseMonitorLaunchAgentAction(options.positionalOr("action"))
                            .value_or(MonitorLaunchAgentAction::status);
    MonitorLaunchAgentRequest request{};
    request.action = action;
    request.label =
        options.value("label").value_or(std::string(MonitorLaunchAgentController::defaultLabel));
    auto interval = opts::wholeNumber(options.value("interval-seconds"));
    if (!interval) interval = opts::wholeNumber(options.value("interval"));
    request.intervalSeconds = interval.value_or(300);
    request.qryPath = options.value("qry-path");
    request.quarryHome = options.value("quarry-home");
    request.launchAgentsDirectory = options.value("launch-agents-dir");
    request.logDirectory = options.value("log-dir");
    request.model = grokModel(options);
    request.fresh = !options.flag("resume");
    request.staggerSeconds = opts::staggerSeconds(options);

    const auto result = MonitorLaunchAgentController(backend.environment()).apply(request);
    // The units beside the property list start only once enabled; the engine's message stays
    // the plain install line that callers read, so the hint goes to standard error.
    if (action == MonitorLaunchAgentAction::install && result.success)
        CLIOutput::errorLine("start the timer with: " +
                             SystemdUserUnits::enableCommand(result.status.label));
    // A repair that rewrote the agent rewrote its units too; where they are is said apart.
    if (action == MonitorLaunchAgentAction::repair && result.success && result.plist) {
        const auto& label = result.status.label;
        CLIOutput::errorLine("systemd user units " + label + ".service and " + label +
                             ".timer in " +
                             SystemdUserUnits::userDirectory(backend.environment()).string() +
                             "; start them with: " + SystemdUserUnits::enableCommand(label));
    }
    if (options.json())
        CLIOutput::json(CoreJSON::string(result));
    else if (action == MonitorLaunchAgentAction::render)
        CLIOutput::line(result.plist.value_or(""));
    else
        CLIOutput::line(result.message + "\nplist: " + result.status.plistPath +
                        "\ninstalled: " + (result.status.installed ? "true" : "false"));
    return result.success ? 0 : 1;
}

} // namespace quarry
