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
// `content` what those of another show: the same one-paragraph summary. `deliveryId` is the same
// for every try of one post (also sent as the Idempotency-Key header), so that a receiver can
// drop a repeat; the sample post has none.
struct LeadWebhookPayload {
    std::string text;
    std::string content;
    LeadWebhookMonitor monitor;
    std::vector<LeadWebhookLead> leads;
    std::optional<std::string> deliveryId;

    bool operator==(const LeadWebhookPayload&) const = default;
};
QY_RECORD(LeadWebhookPayload, text, content, monitor, leads, deliveryId)

// A post a receiver has not accepted yet, kept for the next pass. Posts kept by older builds
// have only the first three fields.
struct PendingLeadWebhookPost {
    std::string runId;
    LeadWebhookPayload payload;
    std::int64_t attempts = 0;
    // When it was first kept; the post is given up some days after.
    std::optional<Timestamp> keptAt;
    // No pass tries it before then (the back-off after repeated failures).
    std::optional<Timestamp> nextAttemptAt;
    // While a pass tries it: until when the other passes leave it alone.
    std::optional<Timestamp> tryingUntil;

    bool operator==(const PendingLeadWebhookPost&) const = default;
};
QY_RECORD(PendingLeadWebhookPost, runId, payload, attempts, keptAt, nextAttemptAt, tryingUntil)

// Settings/webhook.json.
struct LeadWebhookSettings {
    std::string url;

    bool operator==(const LeadWebhookSettings&) const = default;
};
QY_RECORD(LeadWebhookSettings, url)

} // namespace quarry
