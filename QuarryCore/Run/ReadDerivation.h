#pragma once

#include <optional>
#include <string>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/ReadCursor.h"
#include "QuarryCore/Run/SurfaceKey.h"

namespace quarry {

// Pure rules that hold a surface's cached run against its read cursor and its current definition.
struct ReadDerivation {
    // The definition hash a run made without search parameters carries.
    static constexpr std::string_view unknownDefinitionHash = "unknown";

    // The cached run's definition hash, ":", and its completion in milliseconds since 1970
    // (halves away from zero).
    static std::string resultId(const CachedRun& cachedRun);

    static bool hasUnread(std::optional<Timestamp> completedAt,
                          std::optional<Timestamp> lastViewedAt);
    static bool hasUnread(const CachedRun& cachedRun, const std::optional<ReadCursor>& cursor);

    static bool definitionChanged(const std::optional<CachedRun>& cachedRun,
                                  const std::optional<std::string>& currentHash);

    // The fingerprint hash of a surface's current definition: for a search surface, that of the
    // query its key names; none for the other kinds.
    static std::optional<std::string> currentDefinitionHash(const SurfaceKey& surface);

    // Whether the search a cached run was made from differs from what its surface asks for now.
    // A run made without search parameters ("unknown") has nothing to compare: false.
    static bool isCachedRunDefinitionChanged(const CachedRun& cachedRun);
};

} // namespace quarry
