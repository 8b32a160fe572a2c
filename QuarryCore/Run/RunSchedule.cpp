/*
 * Builds daily run schedules and works out when each fires next. The requested hour and minute are
 * placed on the local calendar day of a given instant, turned into an absolute time through the
 * zone functions, and moved to the next day when that time is not later than the instant. Creating
 * a schedule and marking it fired both go through nextFireDate, which returns a time 24 hours
 * later when the zone data fails.
 */
#include "QuarryCore/Run/RunSchedule.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string_view>

#include "QuarryCore/Time/ZonesOnDemand.h"

namespace quarry {

namespace {

using namespace std::chrono;

// The zone named, else the local one (`localZone` when it names a zone, else the system's), else
// UTC.
const void* zoneNamed(const zones::Functions& tz, const std::string& name,
                      const std::optional<std::string>& localZone) {
    if (!name.empty())
        if (auto* zone = tz.named(name.data(), name.size())) return zone;
    if (localZone && !localZone->empty()) {
        std::string_view id(*localZone);
        // The TZ variable may carry a leading colon, which is not part of the zone's name.
        if (id.front() == ':') id.remove_prefix(1);
        if (auto* zone = tz.named(id.data(), id.size())) return zone;
    }
    if (auto* zone = tz.system()) return zone;
    return tz.named("UTC", 3);
}

// The instant of a local time: a skipped one is read with the offset before the change (so it
// lands the gap later), a repeated one with the earlier offset (its first occurrence). None when
// the zone data cannot place it.
std::optional<sys_seconds> resolve(const zones::Functions& tz, const void* zone, seconds local) {
    std::int64_t offset = 0;
    if (!tz.offsetOfLocal(zone, local.count(), &offset)) return std::nullopt;
    // Local time is UTC plus the offset, so 09:00 at an offset of 7200 seconds is 07:00 UTC.
    return sys_seconds{local - seconds(offset)};
}

} // namespace

RunScheduleRequest RunScheduleRequest::make(SurfaceKey surface, RefreshDepth depth,
                                            RunParams params, RunScheduleCadence cadence,
                                            std::int64_t hour, std::int64_t minute,
                                            std::string timezoneIdentifier, bool enabled,
                                            bool prewarmContext) {
    // Hour 24 becomes 23 and minute -5 becomes 0. Only requests built here are clamped;
    // nextFireDate must also cope with others.
    return RunScheduleRequest{std::move(surface),
                              depth,
                              std::move(params),
                              cadence,
                              std::clamp<std::int64_t>(hour, 0, 23),
                              std::clamp<std::int64_t>(minute, 0, 59),
                              std::move(timezoneIdentifier),
                              enabled,
                              prewarmContext};
}

RunSchedule RunSchedule::make(const RunScheduleRequest& request, Timestamp now,
                              const std::optional<std::string>& id,
                              RunScheduleReliability reliability,
                              const std::optional<std::string>& localZone) {
    // Without an id the surface's raw text serves, so two such schedules for one surface share an
    // id.
    return RunSchedule{id.value_or(request.surface.rawValue),
                       request,
                       nextFireDate(request, now, localZone),
                       std::nullopt,
                       reliability,
                       std::string(defaultReliabilityNote),
                       now};
}

Timestamp RunSchedule::nextFireDate(const RunScheduleRequest& request, Timestamp after,
                                    const std::optional<std::string>& localZone) {
    // Computed first, so every failure below, exceptions included, has a time to return.
    const auto dayLater = after + Timestamp::Duration(seconds(86400));
    const auto& tz = zones::functions();
    try {
        const void* zone = zoneNamed(tz, request.timezoneIdentifier, localZone);
        if (!zone) return dayLater;
        // floor rounds to the earlier second before 1970 too. The fraction is dropped only for the
        // zone lookup; the comparison below uses the full `after`.
        const auto instant = floor<seconds>(after.timePoint()).time_since_epoch();
        std::int64_t offset = 0;
        if (!tz.offsetAt(zone, instant.count(), &offset)) return dayLater;
        // The day is the local one: 23:30 UTC at an offset of one hour already belongs to the next
        // day.
        const auto day = floor<days>(instant + seconds(offset));
        // Out-of-range hours and minutes from a file carry over into the next units.
        const auto wallClock = hours(request.hour) + minutes(request.minute);
        const auto candidate = resolve(tz, zone, day + wallClock);
        if (!candidate) return dayLater;
        // Strictly later, so a schedule fired exactly at its time moves on to the next day instead
        // of returning the same instant.
        if (Timestamp(*candidate) > after) return Timestamp(*candidate);
        // Resolved afresh from the calendar rather than by adding 24 hours, so 09:00 stays 09:00
        // across a change of offset.
        const auto next = resolve(tz, zone, day + days(1) + wallClock);
        return next ? Timestamp(*next) : dayLater;
    } catch (...) {
        return dayLater;
    }
}

RunSchedule RunSchedule::fired(Timestamp at, const std::optional<std::string>& localZone) const {
    RunSchedule out = *this;
    // Counted from the actual firing time, so days missed before a late firing are not made up.
    out.nextFireAt = nextFireDate(request, at, localZone);
    out.lastFiredAt = at;
    out.updatedAt = at;
    return out;
}

} // namespace quarry
