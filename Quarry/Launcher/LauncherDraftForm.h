#pragma once

#include <string>

#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDraft.h"

namespace quarry {

// The launcher's editable form of a drafted monitor, every number and list as typed.
struct LauncherDraftForm {
    std::string name;
    std::string find;
    std::string operators;
    // A language code; empty means none.
    std::string language = "en";
    std::string minReplies;
    std::string minViews;
    // Comma-separated, as typed.
    std::string excludeWords;
    // Carried over from the draft; the form shows no control for it.
    TweetType tweetType = TweetType::original;
    MonitorDraftBreadth breadth = MonitorDraftBreadth::balanced;

    // The form as a drafted monitor fills it; its like and repost minimums, schedule and
    // notification stay behind.
    static LauncherDraftForm from(const MonitorDraft& draft);

    // The monitor this form creates: runs only when asked (a manual schedule in `timeZone`),
    // notifies, and leaves the e-mail delivery to the backend. Nothing is checked here.
    MonitorCreateRequest createRequest(const std::string& timeZone) const;

    bool operator==(const LauncherDraftForm&) const = default;
};

} // namespace quarry
