#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarry {

// What a volume of posts is worth at X's published search rate.
struct UsageValueEstimator {
    static constexpr double xApiUsdPerPost = 0.005;
    static constexpr double xApiUsdPerThousandPosts = 5;
    static constexpr std::string_view standardFooter =
        "Estimates use X's published search rate ($5 per 1,000 posts). Your Grok CLI or X API "
        "bill may differ.";

    // The count (0 when negative) times 0.005, computed in that order.
    static double estimatedUsd(std::int64_t posts) {
        return static_cast<double>(posts < 0 ? 0 : posts) * xApiUsdPerPost;
    }
    static std::optional<double> costPerLead(double estimatedUsd, std::int64_t strongCount) {
        if (strongCount <= 0) return std::nullopt;
        return estimatedUsd / static_cast<double>(strongCount);
    }
};

} // namespace quarry
