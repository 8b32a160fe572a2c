#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QTimeZone>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// The time zone the app shows dates and times in. There is one per process, as Qt's local time
// is: the window tells it the environment's zone once as it starts, and a test tells it its own.
struct DisplayZone {
    // The zone TZ names (a leading ':' dropped) when Qt knows it, else the system's.
    static void use(const QuarryEnvironment& environment);
    static void use(const QTimeZone& zone);
    static QTimeZone current();
    // The instant in that zone.
    static QDateTime at(Timestamp moment);
};

} // namespace quarry
