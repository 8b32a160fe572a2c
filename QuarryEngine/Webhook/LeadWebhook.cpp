/*
 * Posts strong new leads to the user's saved webhook and keeps undelivered posts in a file until
 * they are accepted or given up. deliver() builds one payload for each run with strong leads, then
 * works in three steps: it stores and leases posts under the file lock, sends them with the lock
 * released, and takes the lock again to record what happened. Leases keep two passes from sending
 * the same post at once. The settings file switches everything on: without a valid address in it
 * nothing is queued or sent.
 */
#include "QuarryEngine/Webhook/LeadWebhook.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

// Bounds the bytes of the list of names in a summary; the words around it come on top.
constexpr std::size_t summaryLimit = 1500;
constexpr std::chrono::seconds lockTimeout{10};

// Gives "Quarry (@quarry)" when there is a display name, and just "@quarry" when it is missing or
// blank.
std::string author(const LeadDigestLead& lead) {
    const std::string handle = "@" + lead.handle;
    if (lead.displayName && !Text::isBlank(*lead.displayName))
        return Text::trimWhitespace(*lead.displayName) + " (" + handle + ")";
    return handle;
}

} // namespace

LeadWebhook::LeadWebhook(std::filesystem::path root, Session session,
                         std::chrono::milliseconds passBudget)
    : root_(std::move(root)), session_(std::move(session)), passBudget_(passBudget) {
    // An empty session means real HTTP; passing one in replaces the transport for every post.
    if (!session_) session_ = [](const HttpRequest& request) { return HttpClient::send(request); };
}

std::filesystem::path LeadWebhook::settingsFile() const {
    return root_ / "Settings" / "webhook.json";
}

std::filesystem::path LeadWebhook::pendingFile() const {
    return root_ / "Settings" / "webhook-pending.json";
}

// The address is checked again on each read, because the file can be changed by hand after save()
// accepted it. An unreadable file, one that does not decode and a refused address all count as no
// webhook.
std::optional<LeadWebhookSettings> LeadWebhook::settings() const {
    auto read = Files::read(settingsFile());
    if (!read.ok()) return std::nullopt;
    auto decoded = CoreJSON::tryDecode<LeadWebhookSettings>(read.bytes);
    if (!decoded || urlProblem(decoded->url)) return std::nullopt;
    return decoded;
}

// Returns the reason for a refusal, so an empty result means the address is accepted. Blanks and
// line breaks inside it are refused here; save() trims those at the ends beforehand.
std::optional<std::string> LeadWebhook::urlProblem(std::string_view url) {
    if (url.empty() || !HttpClient::isValidURL(url) ||
        url.find_first_of(" \t\r\n") != std::string_view::npos)
        return "The webhook address is not a URL.";
    if (!ServiceURL::isSecureOrLoopback(url))
        return "The webhook address must use https (plain http only to this machine).";
    return std::nullopt;
}

// Keeps the scheme and host and replaces whatever follows with a slash and an ellipsis, since the
// path or query may hold the secret. A lone "/" hides nothing and is shown as it is. Text without
// "://" is returned unchanged.
std::string LeadWebhook::shownURL(std::string_view url) {
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos) return std::string(url);
    const auto start = scheme + 3;
    const auto rest = url.find_first_of("/?#", start);
    // A user name and password are as secret as the path.
    std::string shown = ServiceURL::withoutUserInfo(
        url.substr(0, rest == std::string_view::npos ? url.size() : rest));
    if (rest == std::string_view::npos) return shown;
    return shown + (url.substr(rest) == "/" ? "/" : "/\xE2\x80\xA6");
}

// A write error counts as a failure only if the old file is still in place. Once the new one has
// replaced it, the address is saved, whatever went wrong afterwards.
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

// The settings go first, because changePending() writes nothing once they are gone and so cannot
// bring the queue back. A file that does not exist is no error for remove. Only a failure to
// remove the settings is reported, as they alone decide whether posts are sent.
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
    // Stops at the first name that does not fit and does not look for a shorter one later, so the
    // names keep the order of the leads and the rest become a number. With 40 leads and 30 named,
    // the text ends in "and 10 more."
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
    // The same sentence goes out under both keys, so a receiver that reads either one gets it.
    out.content = out.text;
    out.monitor = monitor;
    for (const auto& lead : leads)
        out.leads.push_back(
            {lead.handle, lead.displayName, lead.text, lead.url, monitor.name, lead.postedAt});
    return out;
}

Result<void, std::string> LeadWebhook::post(const LeadWebhookPayload& payload) const {
    return post(payload, requestTimeout);
}

Result<void, std::string> LeadWebhook::post(const LeadWebhookPayload& payload,
                                            std::chrono::milliseconds timeout) const {
    // The address is read for each post, so one changed or forgotten during a pass takes effect
    // with the next post.
    const auto saved = settings();
    if (!saved) return std::string("No webhook is saved.");
    HttpRequest request;
    request.method = "POST";
    request.url = saved->url;
    request.headers.emplace_back("Content-Type", "application/json");
    // A receiver that saw this post already can drop the repeat.
    if (payload.deliveryId) request.headers.emplace_back("Idempotency-Key", *payload.deliveryId);
    request.body = CoreJSON::string(payload);
    // The caller's time left can shorten the limits but never lengthen them: with 4 seconds left,
    // both the request and the connection get 4 seconds.
    request.timeout = std::min<std::chrono::milliseconds>(timeout, requestTimeout);
    request.connectTimeout = std::min<std::chrono::milliseconds>(timeout, std::chrono::seconds(10));
    request.idleTimeout = std::chrono::seconds(15);
    request.maxResponseBytes = 64 * 1024;
    const auto response = session_(request);
    if (response.isSuccess()) return {};
    if (response.transportError)
        return "The webhook could not be reached: " + *response.transportError;
    return "The webhook answered HTTP " + std::to_string(response.status) + ".";
}

// Reads without the lock changePending() takes, so the list is a snapshot and must not be written
// back. A missing or unreadable file gives an empty list.
std::vector<PendingLeadWebhookPost> LeadWebhook::pending() const {
    auto read = Files::read(pendingFile());
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<std::vector<PendingLeadWebhookPost>>(read.bytes)
        .value_or(std::vector<PendingLeadWebhookPost>{});
}

// The id depends only on the run and its lead addresses, sorted so that their order does not
// matter. The same run therefore gets the same id in a later pass or process, which is how
// deliver() spots a post it already keeps. It is "quarry-" plus the first 32 hex digits of the
// hash.
std::string LeadWebhook::deliveryId(std::string_view runId, const LeadWebhookPayload& payload) {
    std::vector<std::string> urls;
    for (const auto& lead : payload.leads) urls.push_back(lead.url);
    std::sort(urls.begin(), urls.end());
    std::string key(runId);
    for (const auto& url : urls) key += "\n" + url;
    return "quarry-" + Crypto::sha256Hex(key).substr(0, 32);
}

// Nothing after the first failure, then 300 seconds, doubling up to six hours: 2 attempts give
// 300, 3 give 600, 8 give 19200, and 9 would give 38400 but are held at 21600. The loop ends once
// the limit is passed, so a huge count cannot overflow the wait.
double LeadWebhook::backOffSeconds(std::int64_t attempts) {
    if (attempts <= 1) return 0;
    constexpr double first = 300, longest = 6 * 3600;
    double wait = first;
    for (std::int64_t i = 2; i < attempts && wait < longest; ++i) wait *= 2;
    return std::min(wait, longest);
}

// Runs the edit on the list as read under the file's lock, so changes made by other passes are
// kept. True means that nothing went wrong, not that something was written: an unchanged list or a
// missing webhook also gives true, and in the latter case the edit is not called.
bool LeadWebhook::changePending(
    const std::function<void(std::vector<PendingLeadWebhookPost>&)>& edit) const {
    const auto file = pendingFile();
    const auto written = LockedFileUpdate::apply(
        file,
        [&](const FileReadResult& current) -> std::optional<std::string> {
            std::vector<PendingLeadWebhookPost> posts;
            if (current.ok())
                posts = CoreJSON::tryDecode<std::vector<PendingLeadWebhookPost>>(current.bytes)
                            .value_or(std::vector<PendingLeadWebhookPost>{});
            const auto before = posts;
            // A forget meanwhile is not undone.
            if (!settings()) return std::nullopt;
            edit(posts);
            // An edit without effect leaves the file alone.
            if (posts == before) return std::nullopt;
            // New posts are appended at the end, so cutting from the front gives up the oldest.
            // With two posts over the limit, the first two go.
            if (posts.size() > maxPending) {
                QYLog::shared().log(
                    "webhook", "pending posts full: " + std::to_string(posts.size() - maxPending) +
                                   " oldest given up");
                posts.erase(posts.begin(), posts.end() - maxPending);
            }
            return CoreJSON::string(posts);
        },
        Files::secretMode, lockTimeout);
    if (!written.ok()) {
        QYLog::shared().log("webhook", "pending posts not changed: " + written.error().message);
        return false;
    }
    return true;
}

LeadWebhookPassResult LeadWebhook::deliver(const MonitorScheduleResult& result,
                                           const std::map<std::string, std::string>& monitorNames,
                                           Timestamp now) const {
    LeadWebhookPassResult out;
    if (!settings()) return out;
    now = now.truncatedToSecond();
    const auto started = std::chrono::steady_clock::now();

    std::vector<PendingLeadWebhookPost> fresh;
    for (const auto& run : result.runs) {
        // Only strong matches are sent, and a run without any makes no post. A monitor missing
        // from the name map is shown by its id.
        std::vector<LeadDigestLead> leads;
        for (const auto& post : run.result.newPosts)
            if (post.relevance == MatchStrength::strong)
                leads.push_back(LeadDigestLead::make(post));
        if (leads.empty()) continue;
        const auto name = monitorNames.find(run.monitorId);
        const LeadWebhookMonitor monitor{run.monitorId,
                                         name == monitorNames.end() ? run.monitorId : name->second};
        auto body = payload(monitor, leads);
        body.deliveryId = deliveryId(run.id(), body);
        fresh.push_back({run.id(), std::move(body), 0, now, std::nullopt, std::nullopt});
    }

    // Kept before the first try, so that a pass that dies while it posts loses nothing; the
    // due posts nobody else is trying are leased to this pass.
    const auto lease =
        now.addingSeconds(std::chrono::duration<double>(passBudget_ + requestTimeout).count() + 60);
    std::vector<PendingLeadWebhookPost> trying;
    const bool kept = changePending([&](std::vector<PendingLeadWebhookPost>& posts) {
        // Starts empty, so the list holds exactly what this run of the edit leases.
        trying.clear();
        std::set<std::string> known;
        for (auto& post : posts) {
            // Kept posts may lack an id or a date. Both are filled in before the steps below,
            // which read them without checking.
            if (!post.payload.deliveryId)
                post.payload.deliveryId = deliveryId(post.runId, post.payload);
            if (!post.keptAt) post.keptAt = now;
            known.insert(*post.payload.deliveryId);
        }
        // A post whose id is already kept is not added again, so delivering the same result twice
        // does not reset its attempts or its age.
        for (const auto& post : fresh)
            if (known.insert(*post.payload.deliveryId).second) posts.push_back(post);
        // Age is checked before leasing, so a post past the limit is dropped without a last try.
        std::erase_if(posts, [&](const PendingLeadWebhookPost& post) {
            const bool old = now.secondsSince(*post.keptAt) > maxAgeSeconds;
            if (old)
                QYLog::shared().log("webhook", "gave up on the post of run " + post.runId +
                                                   " after " + std::to_string(post.attempts) +
                                                   " tries over 3 days");
            return old;
        });
        for (auto& post : posts) {
            // A post still waiting out its back-off, or leased by another pass, is skipped. A
            // lease in the past no longer counts, which frees the posts of a pass that died.
            if (post.nextAttemptAt && *post.nextAttemptAt > now) continue;
            if (post.tryingUntil && *post.tryingUntil > now) continue;
            // The lease covers the whole time budget, one request timeout and a further minute, so
            // it does not run out while this pass is still sending. The copy is taken after the
            // lease is set.
            post.tryingUntil = lease.truncatedToSecond();
            trying.push_back(post);
        }
    });
    // Without the file the fresh posts are tried all the same, once.
    if (!kept) trying = fresh;

    std::map<std::string, bool> accepted;
    for (const auto& item : trying) {
        // Time is measured on the steady clock, so a change of the system time cannot stretch or
        // cut the budget. Each post gets only what remains, and posts not reached have no entry in
        // the accepted map.
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - started);
        if (spent >= passBudget_) break;
        accepted[*item.payload.deliveryId] = post(item.payload, passBudget_ - spent).ok();
    }
    if (trying.size() > accepted.size())
        QYLog::shared().log("webhook", std::to_string(trying.size() - accepted.size()) +
                                           " posts left for the next pass: out of time");

    // The file is read afresh, since other passes may have changed it during the sending. Results
    // are matched by delivery id and not by position.
    changePending([&](std::vector<PendingLeadWebhookPost>& posts) {
        std::set<std::string> mine;
        for (const auto& post : trying) mine.insert(*post.payload.deliveryId);
        std::vector<PendingLeadWebhookPost> left;
        for (auto& post : posts) {
            // Another pass's posts stay as that pass left them.
            if (!post.payload.deliveryId || !mine.count(*post.payload.deliveryId)) {
                left.push_back(std::move(post));
                continue;
            }
            // The lease is released for each post of this pass. One that was never tried keeps its
            // attempts and is due again at once.
            post.tryingUntil.reset();
            const auto tried = accepted.find(*post.payload.deliveryId);
            if (tried != accepted.end()) {
                // An accepted post leaves the queue by not being copied over.
                if (tried->second) continue;
                ++post.attempts;
                // The wait counts from the start of the pass. After a first failure it is zero, so
                // the next pass may try again straight away.
                post.nextAttemptAt = now.addingSeconds(backOffSeconds(post.attempts));
                if (post.attempts >= maxAttempts) {
                    QYLog::shared().log("webhook", "gave up on the post of run " + post.runId +
                                                       " after " + std::to_string(post.attempts) +
                                                       " tries");
                    continue;
                }
            }
            left.push_back(std::move(post));
        }
        posts = std::move(left);
    });
    for (const auto& [id, ok] : accepted) {
        if (ok)
            ++out.accepted;
        else
            ++out.kept;
    }
    out.kept += trying.size() - accepted.size();
    return out;
}

// Sends directly to the saved address, outside the queue: a failure is returned to the caller and
// not retried. The sample has no delivery id, so repeated tests carry no Idempotency-Key by which
// a receiver could drop them.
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
