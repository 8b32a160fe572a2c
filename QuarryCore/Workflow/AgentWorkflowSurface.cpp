/*
 * Checks monitor settings, whether they come from a create request, a draft or a stored monitor,
 * and returns the problems as findings. The three public checks copy their input into one Payload
 * and hand it to validatePayload, so they share the rules and differ only in the fields they leave
 * absent and in the checkNameText switch. Rules append findings in a fixed order, and the blocking
 * ones are counted at the end to decide whether the input passes. Nothing is kept between calls.
 */
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

#include <optional>
#include <string>
#include <utility>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Error/ErrorCatalog.h"
#include "QuarryCore/Search/SearchLanguages.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::AgentWorkflowSurface {
namespace {

// The fields one rule pass reads. An absent field switches off the rules that read it.
struct Payload {
    // The public checks fill this struct by position, so inserting or moving a field here means
    // changing each of those lists too.
    std::optional<std::string> name;
    std::string find;
    std::optional<MonitorFilters> filters;
    std::optional<std::string> operators;
    std::optional<MonitorSchedule> schedule;
    std::optional<bool> notify;
    std::optional<MonitorEmailDelivery> emailDelivery;
    std::optional<std::string> templateId;
    bool templateExists = true;
    // Off for a stored monitor, whose name and language an older build may have saved unchecked.
    bool checkNameText = true;
};

// Takes args last, unlike SuggestedAction itself, so that calls without arguments can leave them
// out.
SuggestedAction action(std::string tool, std::string reason,
                       std::optional<std::map<std::string, AgentJSONValue>> args = std::nullopt) {
    return SuggestedAction{std::move(tool), std::move(args), std::move(reason)};
}

// A blocking finding does not stop the pass: the later rules still run, so one call reports the
// problems together, in rule order.
MonitorValidateResult validatePayload(const Payload& p) {
    std::vector<MonitorValidationFinding> findings;
    auto add = [&](std::string code, AgentIssueSeverity severity, std::string message,
                   std::vector<SuggestedAction> actions = {}) {
        findings.push_back({std::move(code), severity, std::move(message), std::move(actions)});
    };

    if (Text::isBlank(p.find))
        add("MONITOR_FIND_REQUIRED", AgentIssueSeverity::blocking, "find is required.",
            {action("help", "Review monitor field requirements.",
                    std::map<std::string, AgentJSONValue>{{"topic", "schemas_errors"}})});
    // A blank name gets only this finding; the control character and length tests run on a name
    // that has text.
    if (p.name && Text::isBlank(*p.name))
        add("MONITOR_NAME_REQUIRED", AgentIssueSeverity::blocking, "name is required.");
    else if (p.name && p.checkNameText)
        if (auto finding = nameTextFinding(*p.name)) findings.push_back(std::move(*finding));
    if (p.templateId && !p.templateExists)
        add("MONITOR_TEMPLATE_NOT_FOUND", AgentIssueSeverity::blocking,
            "Template not found: " + *p.templateId + ".",
            {action("monitor_draft", "List valid template IDs.")});
    // The two language findings exclude each other: an unknown code blocks, an absent or blank one
    // only advises. With checkNameText off, an unknown code matches neither branch and gives no
    // finding.
    if (p.filters && p.filters->language && !Text::isBlank(*p.filters->language) &&
        p.checkNameText && !SearchLanguages::known(Text::trimWhitespace(*p.filters->language)))
        add("MONITOR_LANGUAGE_INVALID", AgentIssueSeverity::blocking,
            "filters.language " + *p.filters->language +
                " is not an ISO 639-1 code X searches by (" + std::string(SearchLanguages::codes) +
                ").",
            {action("monitor_create",
                    ErrorCatalog::find("MONITOR_LANGUAGE_INVALID")->agentAction)});
    else if (!p.filters || !p.filters->language || Text::isBlank(*p.filters->language))
        add("MONITOR_LANGUAGE_FILTER_MISSING", AgentIssueSeverity::advisory,
            "No language filter is set; default en is recommended for lead capture.",
            {action("monitor_create", "Set filters.language to en on create or PATCH update.")});
    // A plain, case-sensitive substring test: the words left in by a template's placeholders.
    if (p.operators && (p.operators->find("account") != std::string::npos ||
                        p.operators->find("category") != std::string::npos))
        add("MONITOR_OPERATORS_PLACEHOLDER", AgentIssueSeverity::advisory,
            "Operators still contain placeholder tokens that must be replaced before running.");
    // An empty optional equals neither false nor off. An unset notify therefore never raises this,
    // while an unset emailDelivery does once notify is false.
    if (p.notify == false && p.emailDelivery != MonitorEmailDelivery::off)
        add("MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE", AgentIssueSeverity::advisory,
            "notify=false but email delivery is not off.",
            {action("monitor_create", "Turn email delivery off when notify is false.",
                    std::map<std::string, AgentJSONValue>{{"emailDelivery", "off"}})});
    if (p.schedule && p.schedule->kind == MonitorScheduleKind::manual && p.notify == true)
        add("MONITOR_MANUAL_WITH_NOTIFY", AgentIssueSeverity::info,
            "Manual schedule with notify=true will only alert after explicit runs.");

    // Only blocking findings decide the outcome: a payload whose sole finding is the missing
    // language filter still passes, with a count of 0.
    std::int64_t blocking = 0;
    for (const auto& f : findings)
        if (f.severity == AgentIssueSeverity::blocking) ++blocking;
    return MonitorValidateResult{blocking == 0, blocking, std::move(findings),
                                 "contract:" + std::string(ContractRegistry::contractVersion)};
}

} // namespace

// Returns at most one finding. Control characters are tested first, so a name that is both too
// long and broken over two lines is reported as MONITOR_NAME_INVALID.
std::optional<MonitorValidationFinding> nameTextFinding(std::string_view name) {
    // The advice is the catalogue row's, so the refusal reads the same on every road.
    auto finding = [](const std::string& code, std::string message) {
        // Without a catalogue row the finding is still returned, with an empty reason in its
        // action.
        const auto row = ErrorCatalog::find(code);
        return MonitorValidationFinding{
            code,
            AgentIssueSeverity::blocking,
            std::move(message),
            {action("monitor_create", row ? row->agentAction : std::string())}};
    };
    if (Text::hasControlCharacters(name, false))
        return finding("MONITOR_NAME_INVALID",
                       "name must be one line of text without control characters or line breaks.");
    // Both bounds are inclusive and either one refuses: 100 characters of four bytes each make
    // exactly 400 bytes and pass, while 101 ASCII letters fail on the character count alone.
    if (name.size() > monitorNameMaxBytes || Text::characterCount(name) > monitorNameMaxCharacters)
        return finding("MONITOR_NAME_TOO_LONG",
                       "name is longer than " + std::to_string(monitorNameMaxCharacters) +
                           " characters (or " + std::to_string(monitorNameMaxBytes) + " bytes).");
    return std::nullopt;
}

MonitorValidateResult validateCreateRequest(const MonitorCreateRequest& r, bool templateExists) {
    return validatePayload({r.name, r.find, r.filters, r.operators, r.schedule, r.notify,
                            r.emailDelivery, r.templateId, templateExists});
}

MonitorValidateResult validateDraftRequest(const MonitorDraftRequest& r) {
    return validatePayload({std::nullopt, r.find, r.filters, std::nullopt, r.schedule, r.notify,
                            std::nullopt, std::nullopt, true});
}

MonitorValidateResult validateMonitor(const Monitor& m) {
    // The last false turns checkNameText off. A blank name still blocks, but an overlong name or
    // an unknown language code does not.
    return validatePayload({m.name, m.find, m.filters, m.operators, m.schedule, m.notify,
                            m.emailDelivery, std::nullopt, true, false});
}

} // namespace quarry::AgentWorkflowSurface
