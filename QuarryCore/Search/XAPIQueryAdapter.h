#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// What the adapter reads of a harvest call. Written over the call's shape, so that search needs
// nothing of the harvest folder.
template <class Call>
concept HarvestCallShape = requires(const Call& c) {
    { c.query } -> std::convertible_to<std::string_view>;
    { c.limit } -> std::convertible_to<std::int64_t>;
    { c.sinceId } -> std::convertible_to<std::optional<std::string>>;
    { c.maxId } -> std::convertible_to<std::optional<std::string>>;
};

// Turns a query written for Grok's search tool, where a harvest call's id bounds are the
// operator tokens "since_id:" and "max_id:" inside the text, into an X API request, where they
// are parameters of their own.
struct XAPIQueryAdapter {
    XAPIQueryAdapter() = delete;

    struct Request {
        // The search text sent to X, id tokens removed.
        std::string query;
        std::int64_t maxResults = 10;
        // Exclusive bounds, sent as since_id and until_id.
        std::optional<std::string> sinceId;
        std::optional<std::string> untilId;

        bool operator==(const Request&) const = default;
    };

    // Operators Grok's search tool accepts and the X API does not.
    static constexpr std::array<std::string_view, 2> unsupportedOperatorPrefixes{"min_views:",
                                                                                 "x_semantic"};

    // The first bound wins: an argument over any token, an earlier token over a later one; the
    // tokens are removed either way. The X API is always asked for 10 posts, whatever `limit`.
    static Request adapt(std::string_view harvestQuery, std::int64_t limit,
                         std::optional<std::string> sinceId = std::nullopt,
                         std::optional<std::string> untilId = std::nullopt);

    // A harvest call: its query, limit, since id and, as the until id, its max id.
    template <HarvestCallShape Call> static Request adapt(const Call& call) {
        return adapt(call.query, call.limit, call.sinceId, call.maxId);
    }

    static bool hasUnsupportedOperators(std::string_view query);
};

} // namespace quarry
