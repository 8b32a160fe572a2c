#include <algorithm>
#include <map>
#include <optional>
#include <set>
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

// The digest's posts of each monitor in `lists` (by id): its strong posts, hidden ones left out,
// in the feed's newest-first order, those caught since `since`, at most `limit`. One pass over
// the database's rows where it allows, holding only the posts kept; else from the store's copy.
void gatherDigestPosts(LeadStore& store, std::map<std::string, std::vector<LeadDigestLead>>& lists,
                       const std::optional<Timestamp>& since,
                       const std::optional<std::size_t>& limit) {
    std::size_t full = 0;
    auto keep = [&](CaughtPost&& post) {
        if (since && post.firstCaughtAt < *since) return true;
        const auto& ids = post.monitorIds;
        for (auto id = ids.begin(); id != ids.end(); ++id) {
            // A monitor named twice lists the post once.
            if (std::find(ids.begin(), id, *id) != id) continue;
            auto list = lists.find(*id);
            if (list == lists.end() || (limit && list->second.size() >= *limit)) continue;
            list->second.push_back(LeadDigestLead::make(post));
            if (limit && list->second.size() == *limit) ++full;
        }
        return !limit || full < lists.size();
    };
    if (limit == std::size_t{0}) return;
    if (store.eachCaughtPostInPlace(std::nullopt, MonitorFeedMatch::strong, false, false,
                                    MonitorFeedSort::newest, keep))
        return;
    for (auto& [id, list] : lists) {
        list.clear();
        auto posts = store.caughtPosts(id, MonitorFeedMatch::strong, false, false,
                                       MonitorFeedSort::newest, std::nullopt);
        if (since)
            std::erase_if(posts, [&](const CaughtPost& p) { return p.firstCaughtAt < *since; });
        if (limit && posts.size() > *limit) posts.resize(*limit);
        for (const auto& post : posts) list.push_back(LeadDigestLead::make(post));
    }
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
    std::vector<Monitor> chosen;
    std::map<std::string, std::vector<LeadDigestLead>> lists;
    for (auto& monitor : store.monitors()) {
        const auto delivery = monitor.effectiveEmailDelivery();
        if (std::find(modes.begin(), modes.end(), delivery) == modes.end()) continue;
        lists[monitor.id];
        chosen.push_back(std::move(monitor));
    }
    std::optional<std::size_t> limit;
    if (request.limitPerMonitor)
        limit = static_cast<std::size_t>(std::max<std::int64_t>(0, *request.limitPerMonitor));
    if (!lists.empty()) gatherDigestPosts(store, lists, since, limit);
    for (const auto& monitor : chosen) {
        const auto& leads = lists.at(monitor.id);
        if (leads.empty()) continue;
        LeadDigestSection section{monitor.id, monitor.name, monitor.effectiveEmailDelivery(),
                                  leads};
        result.totalLeads += static_cast<std::int64_t>(section.leads.size());
        result.sections.push_back(std::move(section));
    }
    return result;
}

LeadTriageResult LeadService::leadTriage(const LeadTriageRequest& request, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    LeadTriage::Settings settings;
    settings.voiceProfile = parts_->voiceStore->voice().profile;
    settings.lastContactedAt = [contacts = parts_->contactStore](const std::string& accountId) {
        return contacts->history(accountId).lastContactedAt;
    };
    settings.request = request;
    settings.now = now;

    // One pass over the database's rows where it allows (two when the candidates near the top
    // grow too many), holding the ids of the archived leads alone; else from the store's copy.
    if (auto archived = store.archivedLeadPostIdsInPlace()) {
        LeadTriage::Ranker ranker(settings);
        auto walk = [&](bool again) {
            return store.eachCaughtPostInPlace(std::nullopt, MonitorFeedMatch::all, false, false,
                                               MonitorFeedSort::newest, [&](CaughtPost&& post) {
                                                   const bool gone = archived->count(post.id) > 0;
                                                   if (again)
                                                       ranker.recount(post, gone);
                                                   else
                                                       ranker.add(post, gone);
                                                   return true;
                                               });
        };
        if (walk(false) && (!ranker.needsRecount() || walk(true))) return ranker.finish();
    }

    LeadTriage::Input input;
    input.posts = store.caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                    MonitorFeedSort::newest, std::nullopt);
    for (auto& lead : store.allLeads()) {
        auto key = lead.postId;
        input.leadsByPostId.emplace(std::move(key), std::move(lead));
    }
    input.voiceProfile = std::move(settings.voiceProfile);
    input.lastContactedAt = std::move(settings.lastContactedAt);
    input.request = request;
    input.now = now;
    return LeadTriage::rank(input);
}

} // namespace quarry
