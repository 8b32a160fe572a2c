// `monitor validate`: the verdict of the agent tools' validation rules on a saved monitor or on
// the monitor that options would create. Nothing is written.
#include <string>

#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/MonitorCommands.h"
#include "cli/Commands/MonitorOptionBuilders.h"

namespace quarry {

// Takes one of two inputs to one verdict. A positional monitor id loads a saved monitor; without
// one the options become a create request that is validated and then dropped. Both branches leave
// their answer in `result`, so the printing and the exit status at the end are shared.
int MonitorCommands::runMonitorValidate(const Words& words, const QuarryBackend& backend) {
    namespace opts = MonitorOptionBuilders;
    const Options options(words);
    MonitorValidateResult result{};
    if (const auto id = options.positionalOr("monitor-id")) {
        // A saved monitor: every other option is ignored.
        const auto stored = backend.monitors().monitorGet(*id);
        // The next line dereferences the stored monitor, so this relies on failLead not returning.
        if (!stored.monitor) failLead("Monitor not found: " + *id, "MONITOR_NOT_FOUND", options, 1);
        result = AgentWorkflowSurface::validateMonitor(*stored.monitor);
    } else {
        const auto find = options.value("find");
        // A --find of nothing but spaces counts as missing. The trimming is for this test only:
        // the request below receives the text as it was typed.
        if (!find || Text::trimWhitespaceAndNewlines(*find).empty())
            failUsage("usage: quarryctl monitor validate <monitor-id> | --find <text> [--name n] "
                      "[--template id] [--json]",
                      options);
        MonitorCreateRequest request{};
        request.id = options.value("id");
        request.templateId = options.value({"template", "template-id"});
        request.name = options.value("name").value_or("Draft Monitor");
        request.find = *find;
        request.filters = opts::monitorFilters(options).value_or(opts::defaultFilters());
        request.operators = options.value("operators");
        request.schedule = opts::monitorSchedule(options, backend.environment());
        const auto notify = options.value("notify");
        // Notify stays on unless the option parses to false. A missing option and a word that
        // parseBool cannot read both end as no value here, and so as true.
        request.notify = (notify ? parseBool(*notify) : std::nullopt).value_or(true);
        request.emailDelivery = opts::monitorEmailDelivery(options);
        // No template id counts as existing; only an id that the catalog does not hold gives
        // false.
        const bool templateExists =
            !request.templateId ||
            MonitorTemplateCatalog::templateWithId(*request.templateId).has_value();
        result = AgentWorkflowSurface::validateCreateRequest(request, templateExists);
    }
    // The verdict is printed either way; an invalid one then exits 1.
    printLead(result,
              std::string("valid=") + (result.valid ? "true" : "false") +
                  "; blocking=" + std::to_string(result.blockingIssuesCount),
              options);
    return result.valid ? 0 : 1;
}

} // namespace quarry
