#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RunScheduleRequest.h"

namespace quarry {

QY_ENUM(RunScheduleReliability, (appRunningOnly, "appRunningOnly"),
        (loginItemRequired, "loginItemRequired"))

// A stored daily prefetch schedule; identified by `id` (by default its surface's text, so that
// a surface has at most one).
struct RunSchedule {
    std::string id;
    RunScheduleRequest request;
    // Due from this moment on.
    Timestamp nextFireAt;
    std::optional<Timestamp> lastFiredAt;
    RunScheduleReliability reliability;
    std::string reliabilityNote;
    Timestamp updatedAt;

    static constexpr std::string_view defaultReliabilityNote =
        "Fires while Quarry is running; install the login-item helper for prefetch while quit.";

    // `localZone` is the zone a request whose own zone names none runs in: the environment's
    // TZ (a leading ':' allowed); when that names none either, the system's, else UTC.
    static RunSchedule make(const RunScheduleRequest& request, Timestamp now,
                            const std::optional<std::string>& id,
                            RunScheduleReliability reliability,
                            const std::optional<std::string>& localZone);

    // The first fire time strictly after `after`: the request's hour and minute on that day in
    // its zone, else on the next calendar day. A local time that a daylight-saving change skips
    // moves forward by the gap; one that occurs twice takes the earlier occurrence.
    static Timestamp nextFireDate(const RunScheduleRequest& request, Timestamp after,
                                  const std::optional<std::string>& localZone);

    // Marked as fired at `at`: the next slot counts from the fire, so missed days are not made up.
    RunSchedule fired(Timestamp at, const std::optional<std::string>& localZone) const;
    bool isDue(Timestamp at) const { return request.enabled && nextFireAt <= at; }
    const SurfaceKey& surface() const { return request.surface; }

    bool operator==(const RunSchedule&) const = default;
};
QY_RECORD(RunSchedule, id, request, nextFireAt, lastFiredAt, reliability, reliabilityNote,
          updatedAt)

} // namespace quarry
