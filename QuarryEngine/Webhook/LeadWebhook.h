#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryCore/Webhook/LeadWebhookPayload.h"
#include "QuarryEngine/Platform/HttpClient.h"

namespace quarry {

// What a pass posted.
struct LeadWebhookPassResult {
    std::size_t accepted = 0;
    std::size_t kept = 0;
};

// The user's webhook for new leads (chat incoming webhooks and the like): its address in
// Settings/webhook.json, https or http to this machine only; one JSON POST per scheduled run that
// caught new leads. Every post is kept in Settings/webhook-pending.json until a receiver accepts
// it. Passes of either runner may run at once: each change of the file merges under its lock,
// a pass leases the posts it tries (so no post is tried by two passes at once) and afterwards
// removes or updates only those; the lock is never held across a POST. A pass spends at most
// `passBudget` on all its posts together; a post that keeps failing waits longer between tries,
// and is given up (logged) after `maxAge` or `maxAttempts`.
class LeadWebhook {
public:
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr std::chrono::seconds requestTimeout{20};
    static constexpr std::chrono::seconds defaultPassBudget{60};
    // A run's post is given up after this many tries without an accepted answer...
    static constexpr std::int64_t maxAttempts = 48;
    // ...or this long after it was first kept.
    static constexpr double maxAgeSeconds = 3 * 86400;
    // Posts kept at most; the oldest go first.
    static constexpr std::size_t maxPending = 100;

    explicit LeadWebhook(std::filesystem::path root, Session session = {},
                         std::chrono::milliseconds passBudget = defaultPassBudget);

    std::optional<LeadWebhookSettings> settings() const;
    // Saves the trimmed address; the problem and nothing written when it cannot be used.
    std::optional<std::string> save(std::string_view url) const;
    // Removes the address and every kept post.
    std::optional<std::string> forget() const;

    static std::optional<std::string> urlProblem(std::string_view url);
    // The address with its path, query and user name and password hidden, since chat webhook
    // addresses are their own secret.
    static std::string shownURL(std::string_view url);

    // "Quarry caught 2 new leads for Designers: Alice Doe (@alice), @bob."
    static std::string summary(std::string_view monitorName,
                               const std::vector<LeadDigestLead>& leads);
    static LeadWebhookPayload payload(const LeadWebhookMonitor& monitor,
                                      const std::vector<LeadDigestLead>& leads);

    // One POST of the payload to the saved address: accepted (a 2xx answer), or why not.
    Result<void, std::string> post(const LeadWebhookPayload& payload) const;
    // The posts kept by earlier passes that are due, then one per run of `result` with strong
    // new posts, named by `monitorNames` (monitor id to name). Nothing without a saved address.
    LeadWebhookPassResult deliver(const MonitorScheduleResult& result,
                                  const std::map<std::string, std::string>& monitorNames,
                                  Timestamp now = Timestamp::now()) const;

    // The same id for every try of one run's post of these leads.
    static std::string deliveryId(std::string_view runId, const LeadWebhookPayload& payload);
    // How long a post waits after its `attempts`-th failed try: the next pass after the first,
    // then 5 minutes doubling up to 6 hours.
    static double backOffSeconds(std::int64_t attempts);
    // A short sample post.
    Result<void, std::string> sendTest() const;

    std::filesystem::path settingsFile() const;
    std::filesystem::path pendingFile() const;
    std::vector<PendingLeadWebhookPost> pending() const;

private:
    // One locked change of the kept posts; false (logged) when it could not be made.
    bool changePending(const std::function<void(std::vector<PendingLeadWebhookPost>&)>& edit) const;
    Result<void, std::string> post(const LeadWebhookPayload& payload,
                                   std::chrono::milliseconds timeout) const;

    std::filesystem::path root_;
    Session session_;
    std::chrono::milliseconds passBudget_;
};

} // namespace quarry
