#pragma once

#include <chrono>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/ScheduledMonitorRun.h"
#include "QuarryEngine/Platform/UserDefaults.h"
#include "QuarryEngine/Webhook/LeadWebhook.h"

namespace quarry {

// The one road by which the strong new posts of finished runs leave this machine, whichever way
// the runs started (a scheduled pass, a run asked for now): the instant lead e-mails with what the
// mail outbox owes, then one webhook post per run with the posts earlier tries could not deliver.
// A run's new posts are new once, and each e-mail and post is claimed before it is sent, so a
// lead is delivered once however many runners end at the same time. Its failures stay where the
// settings read them: the mail outbox and the webhook's kept posts.
struct NewLeadDelivery {
    // What a run asked for now spends on webhook posts at most, so that a receiver that hangs
    // keeps the person waiting no longer than one post's time-out; the rest waits for a pass.
    static constexpr std::chrono::seconds runNowWebhookBudget = LeadWebhook::requestTimeout;

    // `monitors` names the runs' monitors and says which e-mail at once; `webhookBudget` bounds
    // the webhook posts together.
    static LeadWebhookPassResult
    deliver(const std::vector<ScheduledMonitorRun>& runs, const std::vector<Monitor>& monitors,
            const QuarryEnvironment& environment, UserDefaults& defaults, Timestamp now,
            std::chrono::milliseconds webhookBudget = LeadWebhook::defaultPassBudget);

    // Whether a run kept a strong post it did not hold before: only such a run has anything new
    // to deliver.
    static bool hasNewLeads(const MonitorRunResult& result);
};

} // namespace quarry
