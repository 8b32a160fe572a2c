/*
 * Turns a moment into a short age text: one shared ladder picks the unit from the seconds elapsed,
 * and the two public functions differ only in the words they hand it.
 */
#include "Quarry/Inbox/LeadInboxTimeLabels.h"

#include <QtCore/QLocale>

#include "Quarry/Platform/DisplayZone.h"

namespace quarry {

namespace {

struct Words {
    const char* recent;
    const char* minutes;
    const char* hours;
    const char* days;
};

// A moment later than `now` gives a negative elapsed time, which passes the first test and reads
// as recent.
QString label(Timestamp moment, Timestamp now, const Words& words) {
    const double elapsed = now.secondsSince(moment);
    const auto count = [&](double unit, const char* suffix) {
        // 7,199 seconds in hours is 1.99, cut to 1.
        return QString::number(static_cast<long long>(elapsed / unit)) + QLatin1String(suffix);
    };
    if (elapsed < 60) return QString::fromLatin1(words.recent);
    if (elapsed < 3'600) return count(60, words.minutes);
    if (elapsed < 86'400) return count(3'600, words.hours);
    if (elapsed < 604'800) return count(86'400, words.days);
    return QLocale().toString(DisplayZone::at(moment), QStringLiteral("MMM d"));
}

} // namespace

QString shortRelativeTime(Timestamp moment, Timestamp now) {
    return label(moment, now, {"now", "m", "h", "d"});
}

QString relativeTimeAgo(Timestamp moment, Timestamp now) {
    return label(moment, now, {"just now", "m ago", "h ago", "d ago"});
}

} // namespace quarry
