#include <algorithm>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Lead/LeadTriage.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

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
        auto posts = store.caughtPosts(monitor.id, MonitorFeedMatch::strong, false, false,
                                       MonitorFeedSort::newest, std::nullopt);
        if (since)
            std::erase_if(posts, [&](const CaughtPost& p) { return p.firstCaughtAt < *since; });
        if (request.limitPerMonitor) {
            const auto limit =
                static_cast<std::size_t>(std::max<std::int64_t>(0, *request.limitPerMonitor));
            if (posts.size() > limit) posts.resize(limit);
        }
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
