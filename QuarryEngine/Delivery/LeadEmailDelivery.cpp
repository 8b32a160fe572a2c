#include "QuarryEngine/Delivery/LeadEmailDelivery.h"

#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "QuarryCore/Digest/LeadDigestLead.h"
#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Backend/LeadService.h"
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

void LeadEmailDelivery::sendDigestIfDue(const QuarryBackend& backend, UserDefaults& defaults,
                                        Timestamp now) {
    const auto road =
        LeadMailRoad::effective(LeadMailRoad::Environment::current(backend.environment()),
                                MailSettingsStore::production(backend.environment()));
    if (road) sendDailyDigestIfDue(backend, *road, defaults, now);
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
    const auto digest = backend.leads().leadDigest(request, now);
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
