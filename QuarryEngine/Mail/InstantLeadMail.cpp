#include "QuarryEngine/Mail/InstantLeadMail.h"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

// The category of the lines the delivery of leads writes, whichever runner ran.
constexpr const char* mailLogCategory = "background";

void logMail(const std::string& line) {
    QYLog::shared().log(mailLogCategory, line);
}

const char* deliveredText(bool ok) {
    return ok ? "true" : "false";
}

// Why a delivery failed, on a line of its own so that the counted lines keep their form.
void logMailFailure(const LeadMailDelivery& delivery) {
    if (delivery.error) logMail("instant email failed: " + *delivery.error);
}

// How often a claim is tried again after another pass changed the same key in between.
constexpr int instantClaimAttempts = 20;

// The claims as stored: post id to the moment of the claim. Anything unreadable reads as none,
// without a throw on any path, so that bad bytes in the file cost only the claims.
std::map<std::string, Timestamp> instantClaimsStored(const std::optional<DefaultsValue>& stored) {
    std::map<std::string, Timestamp> claims;
    const auto* text = stored ? std::get_if<std::string>(&*stored) : nullptr;
    if (!text) return claims;
    boost::json::error_code error;
    const auto parsed = boost::json::parse(*text, error);
    if (error || !parsed.is_object()) return claims;
    for (const auto& [id, at] : parsed.as_object())
        if (const auto* moment = at.if_string())
            if (const auto when = Timestamp::parseRFC3339(*moment))
                claims.emplace(std::string(id), *when);
    return claims;
}

std::string instantClaimsText(const std::map<std::string, Timestamp>& claims) {
    return boost::json::serialize(CoreJSON::toValue(claims));
}

// The claims of the last week, the newest `cap` of them.
void forgetOldInstantClaims(std::map<std::string, Timestamp>& claims, Timestamp now) {
    std::erase_if(claims, [&](const auto& claim) {
        return now.secondsSince(claim.second) > InstantLeadMail::claimMemorySeconds;
    });
    while (claims.size() > InstantLeadMail::claimMemoryCap) {
        auto oldest = claims.begin();
        for (auto it = claims.begin(); it != claims.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        claims.erase(oldest);
    }
}

// The new leads of one instant monitor's run, claimed here.
struct InstantBatch {
    std::string monitorName;
    std::vector<LeadDigestLead> leads;
};

// The monitors' names, each once, in the order first met.
std::string namesOf(const std::vector<OwedLeadMail>& owed,
                    const std::vector<InstantBatch>& batches) {
    std::vector<std::string> names;
    const auto add = [&](const std::string& name) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    };
    for (const auto& item : owed) add(item.monitorName);
    for (const auto& batch : batches) add(batch.monitorName);
    std::string out;
    for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
    return out;
}

// Leads whose e-mail failed are owed; when even that cannot be stored, their claims are given
// back so that nothing says they were mailed.
void owe(const LeadMailOutbox& outbox, UserDefaults& defaults, const InstantBatch& batch,
         const LeadMailDelivery& sent, Timestamp now) {
    if (!outbox.owe(batch.monitorName, batch.leads, sent.error.value_or("not delivered"), now))
        InstantLeadMail::release(defaults, batch.leads);
}

} // namespace

std::vector<LeadDigestLead> InstantLeadMail::claim(UserDefaults& defaults,
                                                   const std::vector<LeadDigestLead>& leads,
                                                   Timestamp now) {
    // Whole seconds, as the claims are stored.
    now = now.truncatedToSecond();
    for (int attempt = 0; attempt < instantClaimAttempts; ++attempt) {
        const auto held = defaults.value(claimsKey);
        auto claims = instantClaimsStored(held);
        forgetOldInstantClaims(claims, now);
        std::vector<LeadDigestLead> claimed;
        for (const auto& lead : leads)
            if (claims.emplace(lead.postId, now).second) claimed.push_back(lead);
        if (claimed.empty()) return {};
        if (defaults.compareAndSet(claimsKey, held, instantClaimsText(claims))) return claimed;
        // Unchanged: the claim could not be written at all.
        if (defaults.value(claimsKey) == held) return {};
    }
    return {};
}

void InstantLeadMail::release(UserDefaults& defaults, const std::vector<LeadDigestLead>& leads) {
    for (int attempt = 0; attempt < instantClaimAttempts; ++attempt) {
        const auto held = defaults.value(claimsKey);
        auto claims = instantClaimsStored(held);
        bool changed = false;
        for (const auto& lead : leads) changed |= claims.erase(lead.postId) > 0;
        if (!changed) return;
        if (defaults.compareAndSet(claimsKey, held, instantClaimsText(claims))) return;
        if (defaults.value(claimsKey) == held) return;
    }
}

void InstantLeadMail::deliver(const std::vector<ScheduledMonitorRun>& runs,
                              const std::vector<Monitor>& monitors, const LeadMailRoad& road,
                              const LeadMailOutbox& outbox, UserDefaults& defaults, Timestamp now) {
    std::map<std::string, const Monitor*> byId;
    for (const auto& monitor : monitors) byId[monitor.id] = &monitor;

    std::vector<InstantBatch> batches;
    for (const auto& run : runs) {
        const auto found = byId.find(run.monitorId);
        if (found == byId.end() ||
            found->second->effectiveEmailDelivery() != MonitorEmailDelivery::instant)
            continue;
        std::vector<LeadDigestLead> leads;
        for (const auto& post : run.result.newPosts)
            if (post.relevance == MatchStrength::strong)
                leads.push_back(LeadDigestLead::make(post));
        if (leads.empty()) continue;
        const auto& name = found->second->name;
        // Each lead goes out once, whichever pass claims it first.
        auto claimed = claim(defaults, leads, now);
        if (claimed.empty()) {
            logMail("instant email: monitor=" + name + " leads=" + std::to_string(leads.size()) +
                    " claimed elsewhere");
            continue;
        }
        batches.push_back({name, std::move(claimed)});
    }

    // Leads an earlier send failed for go out with these, in one e-mail.
    const auto owed = outbox.take(now);
    if (!owed.empty()) {
        std::vector<LeadDigestLead> leads;
        for (const auto& item : owed) leads.push_back(item.lead);
        for (const auto& batch : batches)
            leads.insert(leads.end(), batch.leads.begin(), batch.leads.end());
        const auto names = namesOf(owed, batches);
        const auto sent = road.deliver(LeadMailRequest::instant(names, leads), now);
        if (!sent.delivered)
            for (const auto& batch : batches) owe(outbox, defaults, batch, sent, now);
        outbox.settle(owed, sent.delivered, sent.error, now);
        logMail("instant email: monitor=" + names + " leads=" + std::to_string(leads.size()) +
                " owed=" + std::to_string(owed.size()) + " ok=" + deliveredText(sent.delivered));
        logMailFailure(sent);
        return;
    }
    for (const auto& batch : batches) {
        const auto sent =
            road.deliver(LeadMailRequest::instant(batch.monitorName, batch.leads), now);
        if (sent.delivered)
            outbox.delivered();
        else
            owe(outbox, defaults, batch, sent, now);
        logMail("instant email: monitor=" + batch.monitorName + " leads=" +
                std::to_string(batch.leads.size()) + " ok=" + deliveredText(sent.delivered));
        logMailFailure(sent);
    }
}

} // namespace quarry
