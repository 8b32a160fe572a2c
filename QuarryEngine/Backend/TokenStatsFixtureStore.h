#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// A throw-away support folder seeded with one monitor and synthetic caught posts, and a
// backend over it, so the token statistics measure payloads of a known size. The folder is
// handed to every store and service as their root: the process environment is never changed,
// so the user's own folder, stores, Grok health and settings are never touched.
struct TokenStatsFixtureStore {
    struct Fixture {
        std::filesystem::path root;
        QuarryBackend backend;
        // In creation order.
        std::vector<CaughtPost> posts;
    };

    static constexpr const char* monitorId = "m-token-stats";

    // A new folder "token-stats-<UUID>" inside `parent`; never fails (a folder that cannot be
    // made leaves stores that answer empty). The fixture's Grok children are started in
    // `environment`, the caller's.
    static Fixture make(std::int64_t postCount, const std::filesystem::path& parent,
                        const QuarryEnvironment& environment);

    // Synthetic post number `i`.
    static TweetData post(std::int64_t i);
    static MatchStrength relevance(std::int64_t i) {
        return i % 3 == 0 ? MatchStrength::strong : MatchStrength::weak;
    }
};

} // namespace quarry
