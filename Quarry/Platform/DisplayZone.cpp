/*
 * Keeps one process-wide zone behind a mutex and converts instants into it for display. Until use
 * has been called, current asks for the system's zone at each call.
 */
#include "Quarry/Platform/DisplayZone.h"

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "QuarryCore/Time/CurrentTimeZone.h"

namespace quarry {

namespace {

std::mutex zoneLock;
// None until told: the system's zone.
std::optional<QTimeZone> toldZone;

} // namespace

void DisplayZone::use(const QuarryEnvironment& environment) {
    QTimeZone zone = QTimeZone::systemTimeZone();
    if (auto tz = environment.timeZone()) {
        // A name Qt does not know gives an invalid zone, and the system's stays.
        QTimeZone named(QByteArray::fromStdString(zoneNamedByTZ(*tz)));
        if (named.isValid()) zone = named;
    }
    use(zone);
}

void DisplayZone::use(const QTimeZone& zone) {
    std::lock_guard guard(zoneLock);
    toldZone = zone;
}

QTimeZone DisplayZone::current() {
    std::lock_guard guard(zoneLock);
    return toldZone ? *toldZone : QTimeZone::systemTimeZone();
}

QDateTime DisplayZone::at(Timestamp moment) {
    // Whole milliseconds only: 1,999,999 microseconds become 1,999 ms.
    return QDateTime::fromMSecsSinceEpoch(moment.microsecondsSince1970() / 1000, current());
}

} // namespace quarry
