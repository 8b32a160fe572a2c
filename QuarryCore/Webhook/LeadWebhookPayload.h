#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// The monitor a webhook post is about.
struct LeadWebhookMonitor {
    std::string id;
    std::string name;

    bool operator==(const LeadWebhookMonitor&) const = default;
};
QY_RECORD(LeadWebhookMonitor, id, name)

// One new lead as a webhook receives it.
struct LeadWebhookLead {
    std::string handle;
    std::optional<std::string> displayName;
    std::string text;
    std::string url;
    std::string monitorName;
    std::optional<Timestamp> postedAt;

    bool operator==(const LeadWebhookLead&) const = default;
};
QY_RECORD(LeadWebhookLead, handle, displayName, text, url, monitorName, postedAt)

// The one POST of a run that caught new leads. `text` is what chat webhooks of one kind show and
// `content` what those of another show: the same one-paragraph summary.
struct LeadWebhookPayload {
    std::string text;
    std::string content;
    LeadWebhookMonitor monitor;
    std::vector<LeadWebhookLead> leads;

    bool operator==(const LeadWebhookPayload&) const = default;
};
QY_RECORD(LeadWebhookPayload, text, content, monitor, leads)

// A post a receiver has not accepted yet, kept for the next pass.
struct PendingLeadWebhookPost {
    std::string runId;
    LeadWebhookPayload payload;
    std::int64_t attempts = 0;

    bool operator==(const PendingLeadWebhookPost&) const = default;
};
QY_RECORD(PendingLeadWebhookPost, runId, payload, attempts)

// Settings/webhook.json.
struct LeadWebhookSettings {
    std::string url;

    bool operator==(const LeadWebhookSettings&) const = default;
};
QY_RECORD(LeadWebhookSettings, url)

} // namespace quarry
