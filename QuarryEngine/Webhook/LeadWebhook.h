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
// caught new leads. A post that is not accepted is kept in Settings/webhook-pending.json and
// tried once by each later pass, so no run is ever posted twice by one pass; the file's lock is
// never held across a POST.
class LeadWebhook {
public:
    using Session = std::function<HttpResponse(const HttpRequest&)>;

    static constexpr std::chrono::seconds requestTimeout{20};
    // A run's post is given up after this many passes without an accepted answer.
    static constexpr std::int64_t maxAttempts = 48;
    // Posts kept at most; the oldest go first.
    static constexpr std::size_t maxPending = 100;

    explicit LeadWebhook(std::filesystem::path root, Session session = {});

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
    // The posts kept by earlier passes, then one per run of `result` with strong new posts,
    // named by `monitorNames` (monitor id to name). Nothing without a saved address.
    LeadWebhookPassResult deliver(const MonitorScheduleResult& result,
                                  const std::map<std::string, std::string>& monitorNames) const;
    // A short sample post.
    Result<void, std::string> sendTest() const;

    std::filesystem::path settingsFile() const;
    std::filesystem::path pendingFile() const;
    std::vector<PendingLeadWebhookPost> pending() const;

private:
    std::vector<PendingLeadWebhookPost> takePending() const;
    void keep(std::vector<PendingLeadWebhookPost> posts) const;

    std::filesystem::path root_;
    Session session_;
};

} // namespace quarry
