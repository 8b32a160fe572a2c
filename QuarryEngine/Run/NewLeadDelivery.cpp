/*
 * Sends the new leads of finished runs out, first as e-mail and then to the webhook. Neither
 * depends on the other: each is skipped when it is not set up, and only the webhook's outcome is
 * returned.
 */
#include "QuarryEngine/Run/NewLeadDelivery.h"

#include <algorithm>
#include <map>

#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryEngine/Mail/InstantLeadMail.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

bool NewLeadDelivery::hasNewLeads(const MonitorRunResult& result) {
    return std::any_of(result.newPosts.begin(), result.newPosts.end(), [](const CaughtPost& post) {
        return post.relevance == MatchStrength::strong;
    });
}

LeadWebhookPassResult NewLeadDelivery::deliver(const std::vector<ScheduledMonitorRun>& runs,
                                               const std::vector<Monitor>& monitors,
                                               const QuarryEnvironment& environment,
                                               UserDefaults& defaults, Timestamp now,
                                               std::chrono::milliseconds webhookBudget) {
    const auto support = QuarryPaths::support(environment);
    // The e-mail service when one is configured, else the user's own mail server; with
    // neither, no e-mail at all.
    if (const auto road = LeadMailRoad::effective(LeadMailRoad::Environment::current(environment),
                                                  MailSettingsStore::production(environment)))
        InstantLeadMail::deliver(runs, monitors, *road, LeadMailOutbox(support), defaults, now);

    const LeadWebhook webhook(support, {}, webhookBudget);
    // Without webhook settings the result is the empty one, even when e-mails went out above, so
    // it tells a caller nothing about the mail.
    if (!webhook.settings()) return {};
    std::map<std::string, std::string> names;
    // A monitor id that occurs twice keeps the name met last.
    for (const auto& monitor : monitors) names[monitor.id] = monitor.name;
    // The webhook takes the outcome of a schedule pass, so the runs are wrapped as a successful
    // fire-due one, whatever started them.
    const MonitorScheduleResult finished{true, MonitorScheduleAction::fireDue, {}, runs, {}, {},
                                         ""};
    const auto posted = webhook.deliver(finished, names);
    // A pass that neither delivered nor kept a post leaves no log line.
    if (posted.accepted + posted.kept > 0)
        QYLog::shared().log("background", "webhook: accepted=" + std::to_string(posted.accepted) +
                                              " kept=" + std::to_string(posted.kept));
    return posted;
}

} // namespace quarry
