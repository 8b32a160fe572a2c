#pragma once

#include <memory>
#include <optional>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

class QuarryEnvironment;

// Calendar days in the user's time zone, by ICU's Gregorian calendar. The zone is handed in
// once, so no day is asked of the C library's zone (which TZ set on the process would change
// under another thread). A midnight that daylight saving skips resolves to the first moment of
// that day.
class LocalCalendar {
public:
    // The zone of that name ("Europe/Berlin"; a leading ':' is allowed, as TZ writes it); a name
    // the zone data does not know counts as UTC, and an empty one is UTC.
    explicit LocalCalendar(std::string zoneIdentifier);
    // The zone the environment's TZ names when it is set, else the system's, which is looked
    // up at the first day asked: a program that asks none never loads the zone finder.
    static LocalCalendar of(const QuarryEnvironment& environment);

    Timestamp startOfDay(Timestamp at) const;
    // The same wall-clock time `days` calendar days later (earlier when negative); none when the
    // calendar cannot give it.
    std::optional<Timestamp> addingDays(Timestamp at, int days) const;
    bool isSameDay(Timestamp a, Timestamp b) const;
    // The zone's identifier ("Europe/Berlin"), without the ':'; "UTC" for an empty name.
    const std::string& zoneIdentifier() const;

private:
    struct Zone;
    // The system's zone.
    LocalCalendar();
    // Shared by copies, so the system's zone is looked up once for all of them.
    std::shared_ptr<Zone> zone_;
};

} // namespace quarry
