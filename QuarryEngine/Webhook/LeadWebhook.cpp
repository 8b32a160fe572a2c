#include "QuarryEngine/Webhook/LeadWebhook.h"

#include <map>
#include <set>
#include <system_error>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

constexpr std::size_t summaryLimit = 1500;
constexpr std::chrono::seconds lockTimeout{10};

std::string author(const LeadDigestLead& lead) {
    const std::string handle = "@" + lead.handle;
    if (lead.displayName && !Text::isBlank(*lead.displayName))
        return Text::trimWhitespace(*lead.displayName) + " (" + handle + ")";
    return handle;
}

} // namespace

LeadWebhook::LeadWebhook(std::filesystem::path root, Session session)
    : root_(std::move(root)), session_(std::move(session)) {
    if (!session_) session_ = [](const HttpRequest& request) { return HttpClient::send(request); };
}

std::filesystem::path LeadWebhook::settingsFile() const {
    return root_ / "Settings" / "webhook.json";
}

std::filesystem::path LeadWebhook::pendingFile() const {
    return root_ / "Settings" / "webhook-pending.json";
}

std::optional<LeadWebhookSettings> LeadWebhook::settings() const {
    auto read = Files::read(settingsFile());
    if (!read.ok()) return std::nullopt;
    auto decoded = CoreJSON::tryDecode<LeadWebhookSettings>(read.bytes);
    if (!decoded || urlProblem(decoded->url)) return std::nullopt;
    return decoded;
}

std::optional<std::string> LeadWebhook::urlProblem(std::string_view url) {
    if (url.empty() || !HttpClient::isValidURL(url) ||
        url.find_first_of(" \t\r\n") != std::string_view::npos)
        return "The webhook address is not a URL.";
    if (!ServiceURL::isSecureOrLoopback(url))
        return "The webhook address must use https (plain http only to this machine).";
    return std::nullopt;
}

std::string LeadWebhook::shownURL(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto start = scheme + 3;
    const auto rest = url.find_first_of("/?#", start);
    std::string_view authority =
        url.substr(start, rest == std::string_view::npos ? rest : rest - start);
    std::string shown(url.substr(0, start));
    // A user name and password are as secret as the path.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        shown += "\xE2\x80\xA6@";
        authority.remove_prefix(at + 1);
    }
    shown += authority;
    if (rest == std::string_view::npos) return shown;
    return shown + (url.substr(rest) == "/" ? "/" : "/\xE2\x80\xA6");
}

std::optional<std::string> LeadWebhook::save(std::string_view given) const {
    const std::string url = Text::trimWhitespaceAndNewlines(given);
    if (auto why = urlProblem(url)) return why;
    const auto file = settingsFile();
    QuarryPaths::ensureDirectory(file.parent_path());
    // The address is the receiver's only secret; others on the machine need not read it.
    if (auto written = Files::writeAtomically(file, CoreJSON::string(LeadWebhookSettings{url}),
                                              Files::secretMode);
        !written && !written.error().targetReplaced)
        return "The webhook could not be saved: " + written.error().message;
    return std::nullopt;
}

std::optional<std::string> LeadWebhook::forget() const {
    std::error_code ec;
    std::filesystem::remove(settingsFile(), ec);
    if (ec) return "The webhook could not be removed: " + ec.message();
    std::filesystem::remove(pendingFile(), ec);
    return std::nullopt;
}

std::string LeadWebhook::summary(std::string_view monitorName,
                                 const std::vector<LeadDigestLead>& leads) {
    std::string out = "Quarry caught " + std::to_string(leads.size()) +
                      (leads.size() == 1 ? " new lead" : " new leads") + " for " +
                      Text::sanitizedUTF8(monitorName);
    std::string who;
    std::size_t named = 0;
    for (const auto& lead : leads) {
        const std::string next = Text::sanitizedUTF8(author(lead));
        if (who.size() + next.size() > summaryLimit) break;
        who += (who.empty() ? "" : ", ") + next;
        ++named;
    }
    if (!who.empty()) out += ": " + who;
    if (named < leads.size()) out += " and " + std::to_string(leads.size() - named) + " more";
    return out + ".";
}

LeadWebhookPayload LeadWebhook::payload(const LeadWebhookMonitor& monitor,
                                        const std::vector<LeadDigestLead>& leads) {
    LeadWebhookPayload out;
    out.text = summary(monitor.name, leads);
    out.content = out.text;
    out.monitor = monitor;
    for (const auto& lead : leads)
        out.leads.push_back(
            {lead.handle, lead.displayName, lead.text, lead.url, monitor.name, lead.postedAt});
    return out;
}

Result<void, std::string> LeadWebhook::post(const LeadWebhookPayload& payload) const {
    const auto saved = settings();
    if (!saved) return std::string("No webhook is saved.");
    HttpRequest request;
    request.method = "POST";
    request.url = saved->url;
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = CoreJSON::string(payload);
    request.timeout = requestTimeout;
    request.connectTimeout = std::chrono::seconds(10);
    request.idleTimeout = std::chrono::seconds(15);
    request.maxResponseBytes = 64 * 1024;
    const auto response = session_(request);
    if (response.isSuccess()) return {};
    if (response.transportError)
        return "The webhook could not be reached: " + *response.transportError;
    return "The webhook answered HTTP " + std::to_string(response.status) + ".";
}

std::vector<PendingLeadWebhookPost> LeadWebhook::pending() const {
    auto read = Files::read(pendingFile());
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<std::vector<PendingLeadWebhookPost>>(read.bytes)
        .value_or(std::vector<PendingLeadWebhookPost>{});
}

void LeadWebhook::keep(std::vector<PendingLeadWebhookPost> posts) const {
    // Merged under the lock with what is there now, so a forget or another writer meanwhile
    // is not undone; the lock is held only for this read and write.
    const auto file = pendingFile();
    QuarryPaths::ensureDirectory(file.parent_path());
    auto lock = FileLock::acquire(file.string() + ".lock", lockTimeout);
    // The posts still to deliver are lost then; the log says so, as nothing else shows it.
    if (!lock.ok()) {
        QYLog::shared().log("webhook", "pending posts not kept: " + lock.error().message);
        return;
    }
    if (!settings()) return;
    if (posts.size() > maxPending) posts.erase(posts.begin(), posts.end() - maxPending);
    if (auto written = Files::writeAtomically(file, CoreJSON::string(posts), Files::secretMode);
        !written)
        QYLog::shared().log("webhook", "pending posts not kept: " + written.error().message);
}

LeadWebhookPassResult
LeadWebhook::deliver(const MonitorScheduleResult& result,
                     const std::map<std::string, std::string>& monitorNames) const {
    LeadWebhookPassResult out;
    if (!settings()) return out;
    std::vector<PendingLeadWebhookPost> posts = pending();
    std::set<std::string> known;
    for (const auto& post : posts) known.insert(post.runId);
    for (const auto& run : result.runs) {
        if (known.count(run.id())) continue;
        std::vector<LeadDigestLead> leads;
        for (const auto& post : run.result.newPosts)
            if (post.relevance == MatchStrength::strong)
                leads.push_back(LeadDigestLead::make(post));
        if (leads.empty()) continue;
        const auto name = monitorNames.find(run.monitorId);
        const LeadWebhookMonitor monitor{run.monitorId,
                                         name == monitorNames.end() ? run.monitorId : name->second};
        posts.push_back({run.id(), payload(monitor, leads), 0});
    }
    std::vector<PendingLeadWebhookPost> kept;
    for (auto& item : posts) {
        ++item.attempts;
        if (post(item.payload).ok()) {
            ++out.accepted;
        } else if (item.attempts < maxAttempts) {
            kept.push_back(std::move(item));
        }
    }
    out.kept = kept.size();
    const auto before = pending();
    if (!kept.empty() || !before.empty()) keep(std::move(kept));
    return out;
}

Result<void, std::string> LeadWebhook::sendTest() const {
    LeadDigestLead lead{};
    lead.postId = "0";
    lead.handle = "quarry";
    lead.displayName = "Quarry";
    lead.text = "This is a test post: new leads will arrive here.";
    lead.url = "https://x.com/";
    lead.caughtAt = Timestamp::now();
    auto sample = payload({"test", "Quarry test"}, {lead});
    return post(sample);
}

} // namespace quarry
