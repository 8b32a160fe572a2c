#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Post/RelevanceDecision.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Post/XPost.h"

namespace quarry {

// The pure rules a monitor run applies to the posts it harvests: from search answer to post
// record, the assembly gate, the partition that settles obvious noise without a judge call, the
// verdicts filed by post id, the terms stored with a caught post and the newest trustworthy post
// id. Lengths count user-perceived characters; nothing here reads the clock or keeps state.
struct MonitorRunPosts {
    // Posts judged and assembled before the rest; kept as the judge list and the verdicts that
    // need no judge.
    struct JudgePartition {
        std::vector<TweetData> judge;
        std::vector<RelevanceDecision> autoNoise;

        bool operator==(const JudgePartition&) const = default;
    };

    // Ids that hold fewer characters than this are not taken for X post ids.
    static constexpr std::size_t snowflakeMinLength = 15;
    // Post ids whose time lies this far after the run's clock are not trusted.
    static constexpr std::int64_t clockAllowanceMs = 60000;

    static TweetData tweetData(const XPost& post);
    // The digits after "/status/"; none for a URL without them.
    static std::optional<std::string> postIdFromURL(std::string_view url);

    // Whether `post` can be a faithful answer of the search call whose id window is
    // (`sinceId`, `maxId`]: it has an author, a text and an id, and an X id is neither from the
    // future (after `nowMsCeiling`) nor outside the window.
    static bool assemblyAccepts(const TweetData& post, const std::optional<std::string>& sinceId,
                                const std::optional<std::string>& maxId, std::int64_t nowMsCeiling);

    static std::vector<std::string> judgeTokens(std::string_view find);
    static bool containsAnyToken(std::string_view text, const std::vector<std::string>& tokens);
    // `economyMode` is asked at each post that reaches the keyword test.
    static JudgePartition partitionForJudge(const std::vector<TweetData>& posts,
                                            std::string_view find,
                                            const std::function<bool()>& economyMode);

    // The first verdict for each post of `tweets`; verdicts for other ids are dropped.
    static std::map<std::string, RelevanceDecision>
    decisionMap(const std::vector<RelevanceDecision>& decisions,
                const std::vector<TweetData>& tweets);

    static std::vector<std::string> matchedTerms(std::string_view text, std::string_view find,
                                                 std::string_view operators);

    // At least 15 number characters, with a time no later than `nowMs`.
    static bool isValidSnowflake(std::string_view id, std::int64_t nowMs);
    static std::optional<std::string> newestValidSnowflakeId(const std::vector<TweetData>& posts,
                                                             std::int64_t nowMs);
    // Newest first by post id, compared as decimal text.
    static void sortNewestFirst(std::vector<TweetData>& posts);
};

} // namespace quarry
