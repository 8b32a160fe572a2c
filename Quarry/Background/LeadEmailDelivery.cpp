/*
 * Turns the result of a finished monitor pass into e-mail. One mail road is chosen up front and
 * serves both kinds of mail: first the instant ones, built from the posts the pass just returned,
 * then the daily digest, which the backend gathers from its own records over a time window. Two
 * dates kept in the user defaults carry the digest's state from one pass to the next. A delivery
 * that fails is logged and does not stop the mails after it.
 */
#include "Quarry/Background/LeadEmailDelivery.h"
#include "Quarry/Background/BackgroundLog.h"

#include <ctime>
#include <map>
#include <string>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Mail/LeadMailRoad.h"
#include "QuarryEngine/Platform/QYLog.h"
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

} // namespace

void LeadEmailDelivery::deliverLeadEmails(const MonitorScheduleResult& result,
                                          const QuarryBackend& backend, UserDefaults& defaults,
                                          const Clock& clock) {
    const auto road = LeadMailRoad::effective(LeadMailRoad::Environment::current(),
                                              MailSettingsStore::production());
    if (!road) return;

    // Both maps are filled from the same monitors, so an id found in the first also has a name in
    // the second. A run whose monitor is no longer in the store finds no entry and is skipped.
    std::map<std::string, MonitorEmailDelivery> deliveryById;
    std::map<std::string, std::string> nameById;
    for (const auto& monitor : backend.parts().leadStore->monitors()) {
        deliveryById[monitor.id] = monitor.effectiveEmailDelivery();
        nameById[monitor.id] = monitor.name;
    }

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
        // Counted before the leads are moved into the request, since the log line below still
        // needs the number.
        const auto count = leads.size();
        const auto sent =
            road->deliver(LeadMailRequest::instant(name, std::move(leads)), clock.now());
        QYLog::shared().log(backgroundLogCategory, "instant email: monitor=" + name +
                                                       " leads=" + std::to_string(count) +
                                                       " ok=" + okText(sent.delivered));
        logFailure("instant email", sent);
    }

    sendDailyDigestIfDue(backend, *road, defaults, clock);
}

void LeadEmailDelivery::sendDailyDigestIfDue(const QuarryBackend& backend, const LeadMailRoad& road,
                                             UserDefaults& defaults, const Clock& clock) {
    const auto now = clock.now();
    // At 07:59 the hour is 7 and the pass stops here; at 08:00, or as late as 23:00, it goes on.
    if (localHour(now) < digestHour) return;
    if (const auto lastDay = defaults.date(lastDigestDayKey);
        lastDay && LocalCalendar::isSameDay(*lastDay, now))
        return;

    LeadDigestRequest request;
    // With no digest delivered yet, the window is the 86400 seconds (24 hours) before this pass,
    // and so moves with each pass. Afterwards it starts at the last delivery: if Monday's 08:10
    // digest went out and Tuesday's were all refused, Wednesday's reaches back to Monday 08:10.
    request.since = defaults.date(lastDigestAtKey).value_or(now.addingSeconds(-86400));
    request.modes = std::vector<MonitorEmailDelivery>{MonitorEmailDelivery::digest};
    const auto digest = backend.leadDigest(request, clock.now());
    // An empty digest leaves the day unrecorded, so a later pass today can still send one.
    if (digest.totalLeads == 0) return;

    const auto sent = road.deliver(LeadMailRequest::digest(digest), now);
    const bool ok = sent.delivered;
    if (ok) {
        // The day closes the check above until tomorrow; the moment opens the next window. It was
        // read before the sending, so a lead caught meanwhile still falls in that window.
        defaults.set(lastDigestDayKey, LocalCalendar::startOfDay(now));
        defaults.set(lastDigestAtKey, now);
    }
    QYLog::shared().log(backgroundLogCategory,
                        "daily digest: leads=" + std::to_string(digest.totalLeads) + " sections=" +
                            std::to_string(digest.sections.size()) + " ok=" + okText(ok));
    logFailure("daily digest", sent);
}

} // namespace quarry
