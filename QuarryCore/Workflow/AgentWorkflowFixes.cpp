#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

namespace quarry::AgentWorkflowSurface {

namespace {

constexpr std::string_view languageCode = "MONITOR_LANGUAGE_FILTER_MISSING";
constexpr std::string_view manualCode = "MONITOR_SCHEDULE_DEFAULT_MANUAL";
constexpr std::string_view emailCode = "MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE";

// Applies one safe fix to `m` when its problem is still there; none when it is already gone.
// The language test is the validator's own blank test, so that a fix always clears the finding
// it was asked for and an audit-then-fix loop ends.
std::optional<MonitorFixChange> applyFix(std::string_view code, Monitor& m) {
    if (code == languageCode) {
        auto& language = m.filters.language;
        if (language && !Text::isBlank(*language)) return std::nullopt;
        MonitorFixChange change{"filters.language", language, "en"};
        language = "en";
        return change;
    }
    if (code == manualCode) {
        if (m.schedule.kind == MonitorScheduleKind::manual) return std::nullopt;
        MonitorFixChange change{"schedule.kind", std::string(rawValue(m.schedule.kind)), "manual"};
        MonitorSchedule manual{};
        manual.kind = MonitorScheduleKind::manual;
        manual.timezoneIdentifier = m.schedule.timezoneIdentifier;
        manual.adaptive = true;
        m.schedule = manual;
        return change;
    }
    // The e-mail fix.
    auto delivery = m.effectiveEmailDelivery();
    if (m.notify || delivery == MonitorEmailDelivery::off) return std::nullopt;
    MonitorFixChange change{"emailDelivery", std::string(rawValue(delivery)), "off"};
    m.emailDelivery = MonitorEmailDelivery::off;
    return change;
}

bool isSafe(std::string_view code) {
    return code == languageCode || code == manualCode || code == emailCode;
}

} // namespace

std::pair<std::optional<Monitor>, MonitorFixSafeResult>
fixSafe(const std::optional<Monitor>& monitor, const std::vector<std::string>& issueCodes,
        bool dryRun) {
    if (!monitor) return {std::nullopt, {"", dryRun, {}, issueCodes, issueCodes, {}, false}};
    Monitor copy = *monitor;
    MonitorFixSafeResult result{copy.id, dryRun, {}, {}, {}, {}, false};
    for (const auto& code : issueCodes) {
        if (!isSafe(code)) {
            result.needsOwner.push_back(code);
        } else if (auto change = applyFix(code, copy)) {
            result.changes.push_back(std::move(*change));
            result.applied.push_back(code);
        } else {
            result.skipped.push_back(code);
        }
    }
    result.persisted = !dryRun && !result.changes.empty();
    return {std::move(copy), std::move(result)};
}

} // namespace quarry::AgentWorkflowSurface
