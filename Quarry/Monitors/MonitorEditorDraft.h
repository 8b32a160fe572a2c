#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorUpdateRequest.h"

namespace quarry {

// The monitor editor's working copy of one monitor, in the form the user types it: numbers and
// the exclusion list stay text until a request is built, so nothing is parsed while editing.
// Not the library's drafted monitor; the two never convert into each other.
struct MonitorEditorDraft {
    std::string name;
    std::string find;
    std::string operators;
    std::string language;
    TweetType tweetType = TweetType::original;
    std::string minLikes;
    std::string minReposts;
    std::string minReplies;
    std::string minViews;
    // Comma-separated, as typed.
    std::string excludeWords;
    // Only the kind: the stored schedule's zone, time and intervals are not edited here.
    MonitorScheduleKind schedule = MonitorScheduleKind::daily;
    bool notify = true;
    MonitorEmailDelivery emailDelivery = MonitorEmailDelivery::digest;
    bool live = true;
    MonitorDraftBreadth breadth = MonitorDraftBreadth::balanced;

    // The editor's values for a new monitor: everything empty but the language "en".
    static MonitorEditorDraft newMonitor();
    // A saved monitor as the editor shows it.
    static MonitorEditorDraft from(const Monitor& monitor);

    // The trimmed operators; absent when blank.
    std::optional<std::string> operatorsValue() const;
    bool hasOperators() const;
    // Any filter beyond the defaults is set (a new monitor has one: its language).
    bool hasRefinements() const;
    MonitorFilters filters() const;

    // A minimum as typed: trimmed, then a base-10 integer with an optional sign and nothing
    // else, within 64 bits; anything else is no minimum.
    static std::optional<std::int64_t> minimumValue(std::string_view text);
    // Cut at every comma, each piece trimmed, empty pieces dropped, order and case kept.
    static std::vector<std::string> excludeWordList(std::string_view text);
    // `operators` with the exclusions ("-word") of the words taken out of `carried` removed and
    // those of the words `wanted` adds appended; case is ignored in the comparison.
    static std::string withExclusions(std::string_view operators,
                                      const std::vector<std::string>& carried,
                                      const std::vector<std::string>& wanted);
    // The words as the Exclude words field shows them: "jobs, hiring".
    static std::string excludeWordText(const std::vector<std::string>& words);
    // The schedule an editor save writes for `kind`: adaptive, in `timeZone`, no fixed time.
    static MonitorSchedule scheduleFor(MonitorScheduleKind kind, const std::string& timeZone);

    MonitorCreateRequest createRequest(const std::string& timeZone) const;
    // The change from `original` (the draft the editor opened with) to this one, applied to
    // `stored` (the monitor as saved now): only what the user changed is sent, a filter changed
    // alone is merged into the stored filters, and the schedule goes only when its kind changed,
    // so that what another process wrote meanwhile stays. Carries `stored`'s revision, so a
    // write in between is refused rather than overwritten. Absent when nothing changed.
    std::optional<MonitorUpdateRequest> updateRequest(const Monitor& stored,
                                                      const MonitorEditorDraft& original,
                                                      const std::string& timeZone) const;

    // Exact texts: a trailing space makes two drafts differ.
    bool operator==(const MonitorEditorDraft&) const = default;
};

} // namespace quarry
