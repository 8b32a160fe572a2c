/*
 * Decides whether a job snapshot raises a banner and folds pending banners into one. A finished
 * job is judged by comparing the content ids of the cached runs before and after it, and a failed
 * one by whether an earlier cached run exists. Each quiet outcome carries its reason, and each
 * banner gets an id built from its surface and a rounded time.
 */
#include "QuarryCore/Run/RunNotificationPolicy.h"

#include <algorithm>
#include <cmath>

#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Run/RunResultIdentity.h"

namespace quarry {

namespace {

// Whole seconds since 1970, halves away from zero.
std::string roundedSeconds(Timestamp at) {
    std::int64_t us = at.microsecondsSince1970();
    // Integer division truncates towards zero, so a negative time is rounded as its positive
    // mirror and negated again: 1500000 gives 2 and -1500000 gives -2.
    std::int64_t s = us >= 0 ? (us + 500000) / 1000000 : -((-us + 500000) / 1000000);
    return std::to_string(s);
}

// Only what a reader notices: the posts' urls, handles and texts, in order.
std::string signature(const RunResult& result) {
    // The control characters keep neighbouring fields apart, so handle "ab" with text "c" differs
    // from "a" with "bc". A missing url reads the same as an empty one, and the same posts in
    // another order count as a change.
    std::string out = "search\x1d";
    bool first = true;
    for (const auto& post : result.search) {
        if (!first) out += '\x1e';
        first = false;
        out += post.url.value_or("");
        out += '\x1f';
        out += post.handle;
        out += '\x1f';
        out += post.text;
    }
    return out;
}

RunNotificationDecision quiet(const SurfaceKey& surface, RunNotificationSuppression why) {
    return RunNotificationDecision{false, surface, why, std::nullopt};
}

RunNotificationDecision notify(const SurfaceKey& surface, RunNotificationBanner banner) {
    return RunNotificationDecision{true, surface, std::nullopt, std::move(banner)};
}

} // namespace

std::string RunResultIdentity::contentId(const CachedRun& cachedRun) {
    return cachedRun.definitionHash + ":" +
           RunDefinitionHasher::stableHash(signature(cachedRun.result));
}

RunNotificationDecision RunNotificationPolicy::decision(const JobSnapshot& snapshot,
                                                        const std::optional<CachedRun>& before,
                                                        const std::optional<CachedRun>& after,
                                                        bool isSurfaceWatched, Timestamp now) {
    const SurfaceKey& surface = snapshot.surface;
    // Tested before the phase, so a watched surface stays quiet even when its job failed.
    if (isSurfaceWatched) return quiet(surface, RunNotificationSuppression::watched);
    switch (snapshot.phase) {
    case JobPhase::queued:
    case JobPhase::contacting:
    case JobPhase::searching:
    case JobPhase::ranking:
        return quiet(surface, RunNotificationSuppression::notTerminal);
    case JobPhase::done:
    case JobPhase::doneWithWarnings: {
        if (!after) return quiet(surface, RunNotificationSuppression::noCachedResult);
        // Without an earlier run there is nothing to compare with, so the first cached result
        // raises a banner, even one with no posts.
        if (before && RunResultIdentity::contentId(*before) == RunResultIdentity::contentId(*after))
            return quiet(surface, RunNotificationSuppression::noChange);
        // The snapshot's own completion time wins; the cached run's fills in when the snapshot has
        // none.
        Timestamp completedAt = snapshot.completedAt.value_or(after->completedAt);
        std::int64_t items = RunResultIdentity::itemCount(after->result);
        std::string suffix = snapshot.phase == JobPhase::doneWithWarnings ? " with warnings" : "";
        return notify(surface,
                      RunNotificationBanner{surface.rawValue + ":" + roundedSeconds(completedAt),
                                            {surface},
                                            "Search updated",
                                            std::to_string(items) + " posts ready" + suffix + ".",
                                            items,
                                            completedAt});
    }
    case JobPhase::failed: {
        // The earlier result can still be shown, so the failure raises no banner.
        if (before) return quiet(surface, RunNotificationSuppression::failureWithCachedFallback);
        Timestamp completedAt = snapshot.completedAt.value_or(now);
        // The "failure:" prefix keeps this id apart from that of a success on the same surface in
        // the same second.
        return notify(surface, RunNotificationBanner{"failure:" + surface.rawValue + ":" +
                                                         roundedSeconds(completedAt),
                                                     {surface},
                                                     "Quarry refresh failed",
                                                     "Open Quarry to retry.",
                                                     0,
                                                     completedAt});
    }
    case JobPhase::cancelled:
    case JobPhase::superseded:
        break;
    }
    // Cancelled and superseded jobs end here, whatever runs are cached.
    return quiet(surface, RunNotificationSuppression::quietTerminal);
}

std::optional<RunNotificationBanner>
RunNotificationPolicy::coalesce(std::vector<RunNotificationBanner> banners, Timestamp now) {
    // Sorting by completion time fixes the order of the surfaces in the merged banner and its id.
    // Banners with equal times keep the order they came in.
    std::stable_sort(banners.begin(), banners.end(),
                     [](const auto& a, const auto& b) { return a.completedAt < b.completedAt; });
    if (banners.empty()) return std::nullopt;
    if (banners.size() == 1) return banners.front();
    RunNotificationBanner merged{"", {}, "Quarry updated", "", 0, banners.front().completedAt};
    for (const auto& b : banners) {
        // Surfaces are appended as they come, so one that appears in two banners is listed and
        // counted twice.
        merged.surfaces.insert(merged.surfaces.end(), b.surfaces.begin(), b.surfaces.end());
        // A failure banner holds 0 items, so it adds its surface but nothing to this sum. Banners
        // of 3, 4 and 0 items, each with one surface, give 3 run targets and 7 items.
        merged.itemCount += b.itemCount;
        merged.completedAt = std::max(merged.completedAt, b.completedAt);
    }
    std::string keys;
    for (const auto& s : merged.surfaces) keys += (keys.empty() ? "" : ",") + s.rawValue;
    // Uses the time of merging, not the latest completion, so merging the same banners at a later
    // second gives another id.
    merged.id = "batch:" + roundedSeconds(now) + ":" + keys;
    merged.body = std::to_string(merged.surfaces.size()) + " run targets updated \u2014 " +
                  std::to_string(merged.itemCount) + " items ready.";
    return merged;
}

} // namespace quarry
