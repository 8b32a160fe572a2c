#include "QuarryEngine/Delivery/LeadEmailDelivery.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Delivery/DeliveryLog.h"
#include "QuarryEngine/Mail/LeadMailOutbox.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

const char* okText(bool ok) {
    return ok ? "true" : "false";
}

// The hour of the day in the user's time zone (TZ, else the system's).
int localHour(Timestamp at) {
    const std::time_t seconds = static_cast<std::time_t>(at.floorSeconds());
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts.tm_hour;
}

// Why a delivery failed, on a line of its own so that the counted lines keep their form.
void logFailure(const char* what, const LeadMailDelivery& delivery) {
    if (delivery.error)
        QYLog::shared().log(backgroundLogCategory,
                            std::string(what) + " failed: " + *delivery.error);
}

// How often a claim is tried again after another pass changed the same key in between.
constexpr int claimAttempts = 20;

// The instant leads' claims as stored: post id to the moment of the claim. Anything unreadable
// reads as none.
// Read without a throw on any path, so that bad bytes in the file cost only the claims.
std::map<std::string, Timestamp> instantClaims(const std::optional<DefaultsValue>& stored) {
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
void forgetOldClaims(std::map<std::string, Timestamp>& claims, Timestamp now) {
    std::erase_if(claims, [&](const auto& claim) {
        return now.secondsSince(claim.second) > LeadEmailDelivery::instantLeadMemorySeconds;
    });
    while (claims.size() > LeadEmailDelivery::instantLeadMemoryCap) {
        auto oldest = claims.begin();
        for (auto it = claims.begin(); it != claims.end(); ++it)
            if (it->second < oldest->second) oldest = it;
        claims.erase(oldest);
    }
}

bool sentToday(const UserDefaults& defaults, const LocalCalendar& calendar, Timestamp now) {
    const auto lastDay = defaults.date(LeadEmailDelivery::lastDigestDayKey);
    return lastDay && calendar.isSameDay(*lastDay, now);
}

// Claims the day's digest for this pass: none when another pass holds a claim that has not run
// out, or when the claim could not be stored. The claim is the moment it was made.
std::optional<Timestamp> claimDigest(UserDefaults& defaults, Timestamp now) {
    const auto held = defaults.value(LeadEmailDelivery::digestClaimKey);
    if (const auto* at = held ? std::get_if<Timestamp>(&*held) : nullptr;
        at && std::abs(now.secondsSince(*at)) < LeadEmailDelivery::digestClaimLeaseSeconds)
        return std::nullopt;
    if (!defaults.compareAndSet(LeadEmailDelivery::digestClaimKey, held, now)) return std::nullopt;
    return now;
}

// Gives back this pass's claim, and never one that another pass took after it ran out.
void releaseDigest(UserDefaults& defaults, Timestamp claim) {
    defaults.compareAndSet(LeadEmailDelivery::digestClaimKey, claim, std::nullopt);
}

} // namespace

std::vector<LeadDigestLead>
LeadEmailDelivery::claimInstantLeads(UserDefaults& defaults,
                                     const std::vector<LeadDigestLead>& leads, Timestamp now) {
    // Whole seconds, as the claims are stored.
    now = now.truncatedToSecond();
    for (int attempt = 0; attempt < claimAttempts; ++attempt) {
        const auto held = defaults.value(instantLeadsKey);
        auto claims = instantClaims(held);
        forgetOldClaims(claims, now);
        std::vector<LeadDigestLead> claimed;
        for (const auto& lead : leads)
            if (claims.emplace(lead.postId, now).second) claimed.push_back(lead);
        if (claimed.empty()) return {};
        if (defaults.compareAndSet(instantLeadsKey, held, instantClaimsText(claims)))
            return claimed;
        // Unchanged: the claim could not be written at all.
        if (defaults.value(instantLeadsKey) == held) return {};
    }
    return {};
}

void LeadEmailDelivery::releaseInstantLeads(UserDefaults& defaults,
                                            const std::vector<LeadDigestLead>& leads) {
    for (int attempt = 0; attempt < claimAttempts; ++attempt) {
        const auto held = defaults.value(instantLeadsKey);
        auto claims = instantClaims(held);
        bool changed = false;
        for (const auto& lead : leads) changed |= claims.erase(lead.postId) > 0;
        if (!changed) return;
        if (defaults.compareAndSet(instantLeadsKey, held, instantClaimsText(claims))) return;
        if (defaults.value(instantLeadsKey) == held) return;
    }
}

namespace {

// The new leads of one instant monitor's run, claimed by this pass.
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
        LeadEmailDelivery::releaseInstantLeads(defaults, batch.leads);
}

} // namespace

void LeadEmailDelivery::deliverLeadEmails(const MonitorScheduleResult& result,
                                          const QuarryBackend& backend, UserDefaults& defaults,
                                          Timestamp now) {
    const auto road =
        LeadMailRoad::effective(LeadMailRoad::Environment::current(backend.environment()),
                                MailSettingsStore::production(backend.environment()));
    if (!road) return;
    const LeadMailOutbox outbox(QuarryPaths::support(backend.environment()));

    std::map<std::string, MonitorEmailDelivery> deliveryById;
    std::map<std::string, std::string> nameById;
    for (const auto& monitor : backend.monitorList().monitors) {
        deliveryById[monitor.id] = monitor.effectiveEmailDelivery();
        nameById[monitor.id] = monitor.name;
    }

    std::vector<InstantBatch> batches;
    for (const auto& run : result.runs) {
        const auto delivery = deliveryById.find(run.monitorId);
        if (delivery == deliveryById.end() || delivery->second != MonitorEmailDelivery::instant)
            continue;
        std::vector<LeadDigestLead> leads;
        for (const auto& post : run.result.newPosts)
            if (post.relevance == MatchStrength::strong)
                leads.push_back(LeadDigestLead::make(post));
        if (leads.empty()) continue;
        const auto& name = nameById[run.monitorId];
        // Each lead goes out once, whichever pass claims it first.
        auto claimed = claimInstantLeads(defaults, leads, now);
        if (claimed.empty()) {
            QYLog::shared().log(backgroundLogCategory,
                                "instant email: monitor=" + name + " leads=" +
                                    std::to_string(leads.size()) + " claimed elsewhere");
            continue;
        }
        batches.push_back({name, std::move(claimed)});
    }

    // Leads an earlier send failed for go out with this pass's, in one e-mail.
    const auto owed = outbox.take(now);
    if (!owed.empty()) {
        std::vector<LeadDigestLead> leads;
        for (const auto& item : owed) leads.push_back(item.lead);
        for (const auto& batch : batches)
            leads.insert(leads.end(), batch.leads.begin(), batch.leads.end());
        const auto names = namesOf(owed, batches);
        const auto sent = road->deliver(LeadMailRequest::instant(names, leads), now);
        if (!sent.delivered)
            for (const auto& batch : batches) owe(outbox, defaults, batch, sent, now);
        outbox.settle(owed, sent.delivered, sent.error, now);
        QYLog::shared().log(backgroundLogCategory, "instant email: monitor=" + names +
                                                       " leads=" + std::to_string(leads.size()) +
                                                       " owed=" + std::to_string(owed.size()) +
                                                       " ok=" + okText(sent.delivered));
        logFailure("instant email", sent);
    } else {
        for (const auto& batch : batches) {
            const auto sent =
                road->deliver(LeadMailRequest::instant(batch.monitorName, batch.leads), now);
            if (sent.delivered)
                outbox.delivered();
            else
                owe(outbox, defaults, batch, sent, now);
            QYLog::shared().log(backgroundLogCategory,
                                "instant email: monitor=" + batch.monitorName +
                                    " leads=" + std::to_string(batch.leads.size()) +
                                    " ok=" + okText(sent.delivered));
            logFailure("instant email", sent);
        }
    }

    sendDailyDigestIfDue(backend, *road, defaults, now);
}

void LeadEmailDelivery::sendDailyDigestIfDue(const QuarryBackend& backend, const LeadMailRoad& road,
                                             UserDefaults& defaults, Timestamp now) {
    if (localHour(now) < digestHour) return;
    const auto calendar = LocalCalendar::of(backend.environment());
    if (sentToday(defaults, calendar, now)) return;
    // Claimed before anything is sent: of the passes that get here together, one goes on.
    const auto claim = claimDigest(defaults, now);
    if (!claim) {
        QYLog::shared().log(backgroundLogCategory, "daily digest: claimed by another pass");
        return;
    }
    // Read again under the claim: another pass may have sent it and let go meanwhile.
    if (sentToday(defaults, calendar, now)) {
        releaseDigest(defaults, *claim);
        return;
    }

    LeadDigestRequest request;
    request.since = defaults.date(lastDigestAtKey).value_or(now.addingSeconds(-86400));
    request.modes = std::vector<MonitorEmailDelivery>{MonitorEmailDelivery::digest};
    const auto digest = backend.leadDigest(request, now);
    if (digest.totalLeads == 0) {
        releaseDigest(defaults, *claim);
        return;
    }

    const auto sent = road.deliver(LeadMailRequest::digest(digest), now);
    const bool ok = sent.delivered;
    if (ok) {
        defaults.set(lastDigestDayKey, calendar.startOfDay(now));
        defaults.set(lastDigestAtKey, now);
    }
    // After the day is recorded: a pass that finds the claim gone finds the day sent.
    releaseDigest(defaults, *claim);
    // The settings and the user hear of a digest that fails as of a lead e-mail that fails.
    const LeadMailOutbox outbox(QuarryPaths::support(backend.environment()));
    if (ok)
        outbox.delivered();
    else
        outbox.failed(sent.error.value_or("not delivered"), now);
    QYLog::shared().log(backgroundLogCategory,
                        "daily digest: leads=" + std::to_string(digest.totalLeads) + " sections=" +
                            std::to_string(digest.sections.size()) + " ok=" + okText(ok));
    logFailure("daily digest", sent);
}

} // namespace quarry
