/*
 * Tells whether a cached run is unread and whether its definition has changed. The unread check
 * goes from cursor to surface to result id, and falls back on the times only when none of these
 * settles it. The definition check hashes the surface's current query afresh and compares it with
 * the hash stored in the run.
 */
#include "QuarryCore/Run/ReadDerivation.h"

#include "QuarryCore/Run/RunDefinitionHasher.h"

namespace quarry {

std::string ReadDerivation::resultId(const CachedRun& cachedRun) {
    // Whole microseconds to milliseconds in integers, so a half is never lost to rounding.
    std::int64_t us = cachedRun.completedAt.microsecondsSince1970();
    // Adding 500 before the division rounds: 1499 gives 1, 1500 gives 2. Negative times are
    // negated first, so -1500 gives -2.
    std::int64_t ms = us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
    return cachedRun.definitionHash + ":" + std::to_string(ms);
}

bool ReadDerivation::hasUnread(std::optional<Timestamp> completedAt,
                               std::optional<Timestamp> lastViewedAt) {
    if (!completedAt) return false;
    if (!lastViewedAt) return true;
    // Viewing at the very moment of completion counts as read.
    return *completedAt > *lastViewedAt;
}

bool ReadDerivation::hasUnread(const CachedRun& cachedRun,
                               const std::optional<ReadCursor>& cursor) {
    if (!cursor) return true;
    if (cursor->surface.rawValue != cachedRun.surface.rawValue) return true;
    // Another result id means unread even if the last view is later than the completion; an empty
    // id leaves the decision to the times.
    if (!cursor->lastResultId.empty() && cursor->lastResultId != resultId(cachedRun)) return true;
    return hasUnread(cachedRun.completedAt, cursor->lastViewedAt);
}

bool ReadDerivation::definitionChanged(const std::optional<CachedRun>& cachedRun,
                                       const std::optional<std::string>& currentHash) {
    if (!cachedRun) return false;
    // Without a current hash there is nothing to compare, which counts as unchanged.
    if (!currentHash || currentHash->empty()) return false;
    return cachedRun->definitionHash != *currentHash;
}

std::optional<std::string> ReadDerivation::currentDefinitionHash(const SurfaceKey& surface) {
    if (surface.kind() != SurfaceKind::search) return std::nullopt;
    return RunDefinitionHasher::fingerprint(surface.searchQuery()).hash;
}

bool ReadDerivation::isCachedRunDefinitionChanged(const CachedRun& cachedRun) {
    // Without this check a search surface's real hash would differ from "unknown" and the run
    // would be reported as changed.
    if (cachedRun.definitionHash == unknownDefinitionHash) return false;
    return definitionChanged(cachedRun, currentDefinitionHash(cachedRun.surface));
}

} // namespace quarry
