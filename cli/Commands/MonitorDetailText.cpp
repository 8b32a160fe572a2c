/*
 * Turns a monitor's settings into text that can be read or pasted into a shell. `details` stacks
 * name, search and operators above the line that `schedule` words. `createCommand` walks a create
 * request, skips what is unset or needs no word, and passes each value through `shellWord` so that
 * spaces and quotes survive the shell. The functions keep no state and print nothing: each returns
 * its text.
 */
#include "cli/Commands/MonitorDetailText.h"

#include <algorithm>
#include <cstdio>

#include "QuarryCore/JSON/Enum.h"

namespace quarry::MonitorDetailText {

namespace {

// Pads with a zero, 5 to "05". The callers clamp to at most 59 first, so the small buffer is never
// short.
std::string twoDigits(std::int64_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(value));
    return text;
}

} // namespace

std::string schedule(const MonitorSchedule& when) {
    std::string out(rawValue(when.kind));
    // Left before any time or zone is added, since a manual monitor has no clock to describe.
    if (when.kind == MonitorScheduleKind::manual) return out;
    // As the scheduler fires it: after each run by what the runs catch, or by the clock.
    if (when.isAdaptive()) return out + ", adaptive";
    // A stored value out of range is shown at the nearest bound, 75 as 59; an absent minute counts
    // as 0 and an absent hour as 9.
    const std::int64_t minute = std::clamp<std::int64_t>(when.minute.value_or(0), 0, 59);
    const auto at = [&](std::int64_t hour) { return twoDigits(hour) + ":" + twoDigits(minute); };
    const std::int64_t hour = std::clamp<std::int64_t>(when.hour.value_or(9), 0, 23);
    // Twice daily is the given hour and the one twelve hours away, earlier first: 21 gives (21 +
    // 12) % 24 = 9, so "09:00 and 21:00". Without an hour it falls through to the minute alone, or
    // to no time at all.
    if (when.kind == MonitorScheduleKind::daily)
        out += " at " + at(hour);
    else if (when.kind == MonitorScheduleKind::twiceDaily && when.hour)
        out += " at " + at(std::min(hour, (hour + 12) % 24)) + " and " +
               at(std::max(hour, (hour + 12) % 24));
    else if (when.minute)
        out += " at :" + twoDigits(minute);
    return out + " (" + when.timezoneIdentifier + ")";
}

std::string details(const std::string& name, const std::string& find,
                    const std::optional<std::string>& operators, const MonitorSchedule& when) {
    std::string out = "\n  name: " + name + "\n  find: " + find;
    out += "\n  operators: ";
    out += operators && !operators->empty() ? *operators : "(composed from find when it runs)";
    out += "\n  schedule: " + schedule(when);
    return out;
}

std::string shellWord(std::string_view text) {
    const auto safe = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
    };
    // The empty text needs its own test because `all_of` is true for it; unquoted it would vanish
    // from the command line, so it becomes ''.
    if (!text.empty() && std::all_of(text.begin(), text.end(), safe)) return std::string(text);
    // Inside single quotes nothing is special but the quote itself, which is closed, escaped
    // and reopened.
    std::string out = "'";
    // For example, it's becomes 'it'\''s'.
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string createCommand(const MonitorCreateRequest& request) {
    std::string out = "quarryctl monitor create --name " + shellWord(request.name) + " --find " +
                      shellWord(request.find);
    const auto option = [&](std::string_view name, std::string_view value) {
        out += " --" + std::string(name) + " " + shellWord(value);
    };
    if (request.operators && !request.operators->empty()) option("operators", *request.operators);
    // The command line has no word for the hourly kind: such a draft keeps its default.
    if (request.schedule.kind != MonitorScheduleKind::hourly) {
        option("schedule", rawValue(request.schedule.kind));
        if (request.schedule.kind != MonitorScheduleKind::manual) {
            if (request.schedule.hour) option("hour", std::to_string(*request.schedule.hour));
            if (request.schedule.minute) option("minute", std::to_string(*request.schedule.minute));
            option("timezone", request.schedule.timezoneIdentifier);
            if (request.schedule.isAdaptive()) out += " --adaptive";
        }
    }
    const auto& filters = request.filters;
    if (filters.language) option("language", *filters.language);
    // Left out for `original` because `monitorFilters` falls back to that type when the option is
    // absent.
    if (filters.tweetType != TweetType::original) option("tweet-type", rawValue(filters.tweetType));
    if (filters.minLikes) option("min-likes", std::to_string(*filters.minLikes));
    if (filters.minReposts) option("min-reposts", std::to_string(*filters.minReposts));
    if (filters.minReplies) option("min-replies", std::to_string(*filters.minReplies));
    if (filters.minViews) option("min-views", std::to_string(*filters.minViews));
    if (!filters.excludeWords.empty()) {
        std::string words;
        // The words are joined first and quoted as one value, so "ad" and "free gift" give
        // 'ad,free gift'.
        for (const auto& word : filters.excludeWords) words += (words.empty() ? "" : ",") + word;
        option("exclude-words", words);
    }
    if (!request.notify) option("notify", "false");
    if (request.emailDelivery) option("email-delivery", rawValue(*request.emailDelivery));
    return out;
}

} // namespace quarry::MonitorDetailText
