#pragma once

#include <QtCore/QString>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// How long ago something happened, as the inbox rows and the detail pane show it. Minutes, hours
// and days up to a week (every threshold strict, counts truncated), then the date as "MMM d" in
// the current locale and time zone. An elapsed time that is not a number takes the date form.

// "now", "5m", "3h", "2d" or "May 28": the time of a post.
QString shortRelativeTime(Timestamp moment, Timestamp now);
// "just now", "5m ago", "3h ago", "2d ago" or "May 28": replies and contacts.
QString relativeTimeAgo(Timestamp moment, Timestamp now);

} // namespace quarry
