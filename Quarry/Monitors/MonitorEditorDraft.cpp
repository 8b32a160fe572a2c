/*
 * Turns a saved monitor into the text an editor shows, and that text into create and update
 * requests. Parsing waits until filters(), operatorsValue() or a request builder is called, and
 * text that is blank or cannot be read becomes an absent value. An update weighs three states
 * against each other: the draft now, the draft as opened and the monitor as stored, and it writes
 * the user's differences over the stored one. withExclusions() works on operator text alone,
 * keeping its "-word" tokens in step with a list of excluded words.
 */
#include "Quarry/Monitors/MonitorEditorDraft.h"

#include <algorithm>
#include <charconv>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

std::string trimmed(std::string_view s) {
    return Text::trimWhitespaceAndNewlines(s);
}

std::optional<std::string> nonBlank(std::string_view s) {
    auto t = trimmed(s);
    if (t.empty()) return std::nullopt;
    return t;
}

// Zero becomes "0" and an absent number becomes empty text, so minimumValue() can tell the two
// apart on the way back.
std::string numberText(const std::optional<std::int64_t>& n) {
    return n ? std::to_string(*n) : std::string();
}

} // namespace

// With operators "cats -jobs -spam", carried {jobs} and wanted {hiring}, the result is "cats -spam
// -hiring": "-jobs" goes because its word was carried and is no longer wanted, while "-spam" was
// never in the list and stays. Whitespace between tokens is reduced to one space.
std::string MonitorEditorDraft::withExclusions(std::string_view operators,
                                               const std::vector<std::string>& carried,
                                               const std::vector<std::string>& wanted) {
    const auto keyOf = [](std::string_view word) {
        return Text::lowercased(Text::trimWhitespaceAndNewlines(word));
    };
    const auto holds = [&](const std::vector<std::string>& words, const std::string& key) {
        return std::ranges::any_of(words, [&](const auto& w) { return keyOf(w) == key; });
    };
    std::string out;
    const auto add = [&out](std::string_view token) {
        if (!out.empty()) out += ' ';
        out += token;
    };
    // Keys of the exclusions that stay in the text, so that a wanted word already typed there is
    // not appended a second time.
    std::vector<std::string> kept;
    std::size_t at = 0;
    while (at < operators.size()) {
        const auto start = operators.find_first_not_of(" \t\n", at);
        if (start == std::string_view::npos) break;
        // The last token has no whitespace after it; the search then gives npos, and the minimum
        // turns that into the end of the text.
        const auto end = std::min(operators.find_first_of(" \t\n", start), operators.size());
        const auto token = operators.substr(start, end - start);
        at = end;
        // A lone "-" is not an exclusion and passes through like any other token.
        const bool excluded = token.size() > 1 && token.front() == '-';
        const auto key = excluded ? keyOf(token.substr(1)) : std::string();
        if (excluded && holds(carried, key) && !holds(wanted, key)) continue;
        if (excluded) kept.push_back(key);
        add(token);
    }
    // A wanted word that was already carried is not appended, even if its token is missing from
    // the operators: only words new to the list are added.
    for (const auto& word : wanted)
        if (const auto key = keyOf(word); !key.empty() && !holds(carried, key) && !holds(kept, key))
            add("-" + Text::trimWhitespaceAndNewlines(word));
    return out;
}

std::string MonitorEditorDraft::excludeWordText(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) {
        if (!out.empty()) out += ", ";
        out += word;
    }
    return out;
}

MonitorEditorDraft MonitorEditorDraft::newMonitor() {
    MonitorEditorDraft draft;
    draft.language = "en";
    return draft;
}

MonitorEditorDraft MonitorEditorDraft::from(const Monitor& monitor) {
    MonitorEditorDraft draft;
    draft.name = monitor.name;
    draft.find = monitor.find;
    draft.operators = monitor.operators.value_or("");
    draft.language = monitor.filters.language.value_or("");
    draft.tweetType = monitor.filters.tweetType;
    draft.minLikes = numberText(monitor.filters.minLikes);
    draft.minReposts = numberText(monitor.filters.minReposts);
    draft.minReplies = numberText(monitor.filters.minReplies);
    draft.minViews = numberText(monitor.filters.minViews);
    draft.excludeWords = excludeWordText(monitor.filters.excludeWords);
    draft.schedule = monitor.schedule.kind;
    draft.notify = monitor.notify;
    draft.emailDelivery = monitor.effectiveEmailDelivery();
    draft.live = monitor.live;
    draft.breadth = monitor.effectiveBreadth();
    return draft;
}

std::optional<std::string> MonitorEditorDraft::operatorsValue() const {
    return nonBlank(operators);
}

bool MonitorEditorDraft::hasOperators() const {
    return operatorsValue().has_value();
}

bool MonitorEditorDraft::hasRefinements() const {
    return !Text::isBlank(language) || tweetType != TweetType::original ||
           !Text::isBlank(minLikes) || !Text::isBlank(minReposts) || !Text::isBlank(minReplies) ||
           !Text::isBlank(minViews) || !Text::isBlank(excludeWords);
}

// " +25 " gives 25 and "-5" gives -5, while "+-5", "1,000" and "12k" give nothing.
std::optional<std::int64_t> MonitorEditorDraft::minimumValue(std::string_view text) {
    const std::string t = trimmed(text);
    std::string_view digits = t;
    // from_chars reads a minus sign but not a plus sign; one sign at most either way.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // With the plus sign dropped, from_chars would accept the minus that follows and read
        // "+-5" as -5.
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Both tests are needed: the error code reports missing digits and overflow, and the end
    // pointer reports text left over, as in "12k", where reading stops successfully at 12.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::vector<std::string> MonitorEditorDraft::excludeWordList(std::string_view text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    // The start may equal the size, after a trailing comma or for empty text; substr accepts that
    // position and yields an empty piece, which is dropped.
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto piece =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (auto word = nonBlank(piece)) words.push_back(std::move(*word));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return words;
}

MonitorFilters MonitorEditorDraft::filters() const {
    return MonitorFilters{nonBlank(language),           tweetType,
                          minimumValue(minLikes),       minimumValue(minReposts),
                          minimumValue(minReplies),     minimumValue(minViews),
                          excludeWordList(excludeWords)};
}

MonitorSchedule MonitorEditorDraft::scheduleFor(MonitorScheduleKind kind,
                                                const std::string& timeZone) {
    // The values are given by position, so their order must follow the fields of MonitorSchedule.
    return MonitorSchedule{kind, timeZone,     std::nullopt, std::nullopt,
                           true, std::nullopt, std::nullopt};
}

MonitorCreateRequest MonitorEditorDraft::createRequest(const std::string& timeZone) const {
    // Given by position as well. The draft's live flag is not among the values; updateRequest()
    // does send it.
    return MonitorCreateRequest{std::nullopt,
                                std::nullopt,
                                trimmed(name),
                                trimmed(find),
                                filters(),
                                operatorsValue(),
                                scheduleFor(schedule, timeZone),
                                notify,
                                emailDelivery,
                                breadth,
                                std::nullopt};
}

std::optional<MonitorUpdateRequest>
MonitorEditorDraft::updateRequest(const Monitor& stored, const MonitorEditorDraft& original,
                                  const std::string& timeZone) const {
    MonitorUpdateRequest r{};
    r.id = stored.id;
    bool changed = false;
    // Compared as they would be saved: an edit that saves the same value writes nothing.
    const auto take = [&changed]<class T>(std::optional<T>& field, const T& now, const T& was) {
        // A field left unset in the request is one the user did not change. Adding a space after
        // the name, for instance, trims to the same value and sets nothing.
        if (now == was) return;
        field = now;
        changed = true;
    };
    take(r.name, trimmed(name), trimmed(original.name));
    take(r.find, trimmed(find), trimmed(original.find));

    const MonitorFilters now = filters(), was = original.filters();
    // Filters travel as one whole, so the user's edits are laid over the stored set. If the editor
    // opened with 10 minimum likes, the user typed 20 and another process has since set 5 minimum
    // replies, the merged filters hold both 20 and 5. Where both changed the same filter, the
    // user's value wins.
    MonitorFilters merged = stored.filters;
    bool filtersChanged = false;
    const auto merge = [&filtersChanged](auto& into, const auto& value, const auto& before) {
        if (value == before) return;
        into = value;
        filtersChanged = true;
    };
    merge(merged.language, now.language, was.language);
    merge(merged.tweetType, now.tweetType, was.tweetType);
    merge(merged.minLikes, now.minLikes, was.minLikes);
    merge(merged.minReposts, now.minReposts, was.minReposts);
    merge(merged.minReplies, now.minReplies, was.minReplies);
    merge(merged.minViews, now.minViews, was.minViews);
    merge(merged.excludeWords, now.excludeWords, was.excludeWords);
    if (filtersChanged) {
        r.filters = std::move(merged);
        changed = true;
    }

    // An unset operators field alone would look the same as an untouched one, so clearOperators
    // tells removal apart from no change.
    if (operatorsValue() != original.operatorsValue()) {
        r.operators = operatorsValue();
        // Blanking the field removes the stored operators, so the runner composes fresh ones.
        r.clearOperators = !r.operators;
        changed = true;
    }
    take(r.live, live, original.live);
    // scheduleFor() builds a complete schedule, so it is sent only for a new kind and not to
    // repeat the present one.
    if (schedule != original.schedule) {
        r.schedule = scheduleFor(schedule, timeZone);
        changed = true;
    }
    take(r.notify, notify, original.notify);
    take(r.emailDelivery, emailDelivery, original.emailDelivery);
    take(r.breadth, breadth, original.breadth);
    if (!changed) return std::nullopt;
    // The revision has to be that of the monitor merged into above; the controller reads a newer
    // one and calls again when it is refused.
    r.expectedRevision = stored.revision;
    return r;
}

} // namespace quarry
