#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Lead/LeadTriage.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

// The monitor's strong posts, hidden ones left out, in the feed's newest-first order: those
// caught since `since`, at most `limit`. Read a page at a time from the database where it
// allows, so that a digest holds the posts it lists and no others; else from the store's copy.
std::vector<CaughtPost> digestPosts(LeadStore& store, const std::string& monitorId,
                                    const std::optional<Timestamp>& since,
                                    const std::optional<std::size_t>& limit) {
    const MonitorFeedRequest request{.monitorId = monitorId,
                                     .match = MonitorFeedMatch::strong,
                                     .sort = MonitorFeedSort::newest,
                                     .unseenOnly = false,
                                     .includeHidden = false,
                                     .limit = std::nullopt,
                                     .cursor = std::nullopt,
                                     .allPosts = false,
                                     .includeFullPosts = false};
    constexpr std::int64_t pageSize = 256;
    std::vector<CaughtPost> out;
    std::optional<CaughtPost> after;
    for (;;) {
        if (limit && out.size() >= *limit) return out;
        auto window = store.feedWindow(request, after, pageSize);
        if (!window) break;
        for (auto& item : window->items) {
            if (limit && out.size() >= *limit) return out;
            after = item.caughtPost;
            if (since && item.caughtPost.firstCaughtAt < *since) continue;
            out.push_back(std::move(item.caughtPost));
        }
        if (!window->more || window->items.empty()) return out;
    }
    out = store.caughtPosts(monitorId, MonitorFeedMatch::strong, false, false,
                            MonitorFeedSort::newest, std::nullopt);
    if (since) std::erase_if(out, [&](const CaughtPost& p) { return p.firstCaughtAt < *since; });
    if (limit && out.size() > *limit) out.resize(*limit);
    return out;
}

} // namespace

LeadDigestResult LeadService::leadDigest(const LeadDigestRequest& request, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    const auto since = request.windowStart(now);
    const std::vector<MonitorEmailDelivery> modes =
        request.modes ? *request.modes
                      : std::vector<MonitorEmailDelivery>{MonitorEmailDelivery::digest,
                                                          MonitorEmailDelivery::instant};

    LeadDigestResult result{true, now, since, {}, 0};
    for (const auto& monitor : store.monitors()) {
        const auto delivery = monitor.effectiveEmailDelivery();
        if (std::find(modes.begin(), modes.end(), delivery) == modes.end()) continue;
        std::optional<std::size_t> limit;
        if (request.limitPerMonitor)
            limit = static_cast<std::size_t>(std::max<std::int64_t>(0, *request.limitPerMonitor));
        const auto posts = digestPosts(store, monitor.id, since, limit);
        if (posts.empty()) continue;
        LeadDigestSection section{monitor.id, monitor.name, delivery, {}};
        for (const auto& post : posts) section.leads.push_back(LeadDigestLead::make(post));
        result.totalLeads += static_cast<std::int64_t>(section.leads.size());
        result.sections.push_back(std::move(section));
    }
    return result;
}

LeadTriageResult LeadService::leadTriage(const LeadTriageRequest& request, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    LeadTriage::Input input;
    input.posts = store.caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                    MonitorFeedSort::newest, std::nullopt);
    for (auto& lead : store.allLeads()) {
        auto key = lead.postId;
        input.leadsByPostId.emplace(std::move(key), std::move(lead));
    }
    input.voiceProfile = parts_->voiceStore->voice().profile;
    input.lastContactedAt = [contacts = parts_->contactStore](const std::string& accountId) {
        return contacts->history(accountId).lastContactedAt;
    };
    input.request = request;
    input.now = now;
    return LeadTriage::rank(input);
}

} // namespace quarry
