#include "QuarryCore/Run/RunSchedule.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <date/tz.h>

namespace quarry {

namespace {

using namespace std::chrono;

// The zone named, else the process's own (TZ when it names a zone, else the system's), else UTC.
const date::time_zone* zoneNamed(const std::string& name) {
    if (!name.empty()) {
        try {
            return date::locate_zone(name);
        } catch (...) {
        }
    }
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string_view id(tz);
        if (id.front() == ':') id.remove_prefix(1);
        try {
            return date::locate_zone(std::string(id));
        } catch (...) {
        }
    }
    try {
        return date::current_zone();
    } catch (...) {
    }
    try {
        return date::locate_zone("UTC");
    } catch (...) {
        return nullptr;
    }
}

// The instant of a local time: a skipped one is read with the offset before the change (so it
// lands the gap later), a repeated one with the earlier offset (its first occurrence).
sys_seconds resolve(const date::time_zone& zone, date::local_seconds local) {
    auto info = zone.get_info(local);
    return sys_seconds{local.time_since_epoch() - info.first.offset};
}

} // namespace

RunScheduleRequest RunScheduleRequest::make(SurfaceKey surface, RefreshDepth depth,
                                            RunParams params, RunScheduleCadence cadence,
                                            std::int64_t hour, std::int64_t minute,
                                            std::string timezoneIdentifier, bool enabled,
                                            bool prewarmContext) {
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
                              RunScheduleReliability reliability) {
    return RunSchedule{id.value_or(request.surface.rawValue),
                       request,
                       nextFireDate(request, now),
                       std::nullopt,
                       reliability,
                       std::string(defaultReliabilityNote),
                       now};
}

Timestamp RunSchedule::nextFireDate(const RunScheduleRequest& request, Timestamp after) {
    const auto dayLater = after + Timestamp::Duration(seconds(86400));
    try {
        const date::time_zone* zone = zoneNamed(request.timezoneIdentifier);
        if (!zone) return dayLater;
        auto local = zone->to_local(floor<seconds>(after.timePoint()));
        auto day = floor<date::days>(local);
        // Out-of-range hours and minutes from a file carry over into the next units.
        auto wallClock = hours(request.hour) + minutes(request.minute);
        auto candidate = resolve(*zone, day + wallClock);
        if (Timestamp(candidate) > after) return Timestamp(candidate);
        return Timestamp(resolve(*zone, day + date::days(1) + wallClock));
    } catch (...) {
        return dayLater;
    }
}

RunSchedule RunSchedule::fired(Timestamp at) const {
    RunSchedule out = *this;
    out.nextFireAt = nextFireDate(request, at);
    out.lastFiredAt = at;
    out.updatedAt = at;
    return out;
}

} // namespace quarry
