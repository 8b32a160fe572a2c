/*
 * Turns search answers into post records, gates them, and splits off those that need no judge. The
 * id that `tweetData` assigns ties the steps together: digits from the URL, or else a key made of
 * handle and text. Number ids of at least 15 characters get time and window checks in
 * `assemblyAccepts`; other ids skip those checks and can't become the newest id. `decisionMap`
 * later joins verdicts to posts by the same id. Only `sortNewestFirst` changes its argument,
 * reordering the caller's vector in place.
 */
#include "QuarryCore/Monitor/MonitorRunPosts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "QuarryCore/Post/Snowflake.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

constexpr std::array<std::string_view, 15> judgeStopWords = {
    "a",  "an", "the", "for",    "with", "and",  "or",  "on",
    "in", "to", "of",  "people", "who",  "that", "this"};

constexpr std::array<std::string_view, 18> termStopWords = {
    "and", "or",    "the",      "for",     "with", "from",    "this",  "that", "lang",
    "min", "faves", "retweets", "replies", "is",   "retweet", "reply", "http", "https"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// The pieces of `s` between the code points that `keep` refuses; empty pieces dropped.
template <class Keep> std::vector<std::string> split(std::string_view s, Keep keep) {
    std::vector<std::string> pieces;
    std::string current;
    for (const auto& [c, bytes] : Text::codePoints(s)) {
        if (keep(c)) {
            current.append(bytes);
        } else if (!current.empty()) {
            // The move leaves `current` valid but with unspecified content, so it must be cleared
            // before the next piece is collected.
            pieces.push_back(std::move(current));
            current.clear();
        }
    }
    // The last piece has no refused code point after it to close it: "rust, go" yields "go" only
    // here.
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

// True for an empty text, so callers check the length first.
bool allNumberCharacters(std::string_view s) {
    for (const auto& [c, bytes] : Text::codePoints(s))
        if (!Text::isNumericCodePoint(c)) return false;
    return true;
}

// Plain ASCII digits whose value fits a signed 64-bit integer.
bool readsAsInt64(std::string_view s) {
    if (s.empty()) return false;
    // `from_chars` would take a leading minus sign, so anything but digits is refused beforehand.
    for (char c : s)
        if (c < '0' || c > '9') return false;
    std::int64_t value = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    // Overflow is reported through `ec`: 9223372036854775807 passes, while 9223372036854775808
    // does not.
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Decimal id texts: the longer is greater, else the greater text.
bool idGreater(const std::string& a, const std::string& b) {
    // Text order alone would put "99" above "100". Comparing lengths first gives numeric order as
    // long as the ids have no leading zeros.
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
}

} // namespace

std::optional<std::string> MonitorRunPosts::postIdFromURL(std::string_view url) {
    const std::string trimmed = Text::trimWhitespaceAndNewlines(url);
    const std::string lowered = Text::lowercased(trimmed);
    std::string candidate;
    constexpr std::string_view marker = "/status/";
    if (auto at = trimmed.find(marker); at != std::string::npos) {
        std::string_view rest = std::string_view(trimmed).substr(at + marker.size());
        for (const auto& [c, bytes] : Text::codePoints(rest)) {
            if (!Text::isNumericCodePoint(c)) break;
            candidate.append(bytes);
        }
    }
    // The lowered URL stands in for "no id found", and the next line turns it into an empty
    // result. A URL ending in "/status/123?s=20" gives "123"; one ending in "/status/abc" gives
    // none.
    if (candidate.empty()) candidate = lowered;
    if (candidate.empty() || candidate == lowered) return std::nullopt;
    return candidate;
}

TweetData MonitorRunPosts::tweetData(const XPost& post) {
    std::string id;
    if (post.url)
        if (auto fromURL = postIdFromURL(*post.url)) id = *fromURL;
    // The fallback key is built from normalized parts, so handle "@Ann" with text " Hello "
    // becomes "ann::hello". Posts by one handle whose texts share their first 80 characters get
    // the same id. The colons keep the key from passing as a number id.
    if (id.empty()) {
        std::string handle = Text::trimWhitespaceAndNewlines(post.handle);
        std::erase(handle, '@');
        id = Text::lowercased(handle) + "::" +
             Text::prefixCharacters(Text::lowercased(Text::trimWhitespaceAndNewlines(post.text)),
                                    80);
    }
    std::optional<Timestamp> postedAt;
    if (post.postedAt) {
        // A time that neither parser accepts leaves `postedAt` empty; the post is still kept.
        postedAt = Timestamp::parseRFC3339(*post.postedAt);
        if (!postedAt) postedAt = Timestamp::parseRFC3339AllowingFraction(*post.postedAt);
    }
    return TweetData{
        .postId = std::move(id),
        .url = post.url.value_or(""),
        .accountId = post.accountId,
        .handle = post.handle,
        .displayName = post.displayName,
        .authorFollowers = std::nullopt,
        .verified = post.verified.value_or(false),
        .text = post.text,
        .postedAt = postedAt,
        .replies = XPost::parseCount(post.replies),
        .reposts = XPost::parseCount(post.reposts),
        .likes = XPost::parseCount(post.likes),
        .views = XPost::parseCount(post.views),
        .bookmarks = std::nullopt,
        .media = {},
        .inReplyToStatusId = post.inReplyToStatusId,
        .conversationId = post.conversationId,
        .replyToHandle = post.replyToHandle,
    };
}

bool MonitorRunPosts::assemblyAccepts(const TweetData& post,
                                      const std::optional<std::string>& sinceId,
                                      const std::optional<std::string>& maxId,
                                      std::int64_t nowMsCeiling) {
    if (post.handle.empty() || post.text.empty() || post.postId.empty()) return false;
    // Synthetic and foreign ids carry no time and no order.
    if (Text::characterCount(post.postId) < snowflakeMinLength || !allNumberCharacters(post.postId))
        return true;
    // An id whose time can't be read is not refused here, unlike in `isValidSnowflake`.
    if (auto t = Snowflake::timestampMs(post.postId); t && *t > nowMsCeiling) return false;
    // The lower bound is exclusive, so a post equal to `sinceId` is refused, while one equal to
    // `maxId` passes below. A bound shorter than 15 characters is ignored.
    if (sinceId && Text::characterCount(*sinceId) >= snowflakeMinLength &&
        !Snowflake::isNewer(post.postId, sinceId))
        return false;
    if (maxId && Text::characterCount(*maxId) >= snowflakeMinLength &&
        Snowflake::isNewer(post.postId, maxId))
        return false;
    return true;
}

std::vector<std::string> MonitorRunPosts::judgeTokens(std::string_view find) {
    std::vector<std::string> tokens;
    for (auto& piece : split(Text::lowercased(find), [](char32_t c) {
             return Text::isLetterCodePoint(c) || Text::isNumericCodePoint(c);
         })) {
        // "Who is hiring Rust people" leaves "hiring" and "rust": "is" is too short, the others
        // are stop words. Order and duplicates are kept.
        if (Text::characterCount(piece) >= 3 && !listed(judgeStopWords, piece))
            tokens.push_back(std::move(piece));
    }
    return tokens;
}

bool MonitorRunPosts::containsAnyToken(std::string_view text,
                                       const std::vector<std::string>& tokens) {
    if (tokens.empty()) return false;
    const std::string lowered = Text::lowercased(text);
    // Matches substrings, so "rust" also hits "trust". Tokens must already be lowercase, as
    // `judgeTokens` makes them, because only the text is lowered here.
    return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& token) {
        return lowered.find(token) != std::string::npos;
    });
}

MonitorRunPosts::JudgePartition
MonitorRunPosts::partitionForJudge(const std::vector<TweetData>& posts, std::string_view find,
                                   const std::function<bool()>& economyMode) {
    JudgePartition out;
    if (posts.empty()) return out;
    const std::vector<std::string> tokens = judgeTokens(find);
    for (const TweetData& post : posts) {
        const std::string q = Text::trimWhitespaceAndNewlines(post.text);
        const std::string lowered = Text::lowercased(q);
        bool noise =
            q.empty() || Text::lowercased(post.handle) == "grok" || lowered.starts_with("@grok");
        // `economyMode` may be an empty function, hence the test before the call. Without the
        // check for empty tokens, a find text of stop words alone would turn every remaining post
        // into noise, since `containsAnyToken` returns false for an empty list.
        if (!noise && economyMode && economyMode() && !tokens.empty() &&
            !containsAnyToken(q, tokens))
            noise = true;
        if (noise)
            out.autoNoise.push_back(RelevanceDecision{post.postId, RelevanceJudgment::noise,
                                                      std::nullopt, Text::prefixCharacters(q, 40)});
        else
            out.judge.push_back(post);
    }
    return out;
}

std::map<std::string, RelevanceDecision>
MonitorRunPosts::decisionMap(const std::vector<RelevanceDecision>& decisions,
                             const std::vector<TweetData>& tweets) {
    std::set<std::string> ids;
    for (const TweetData& t : tweets) ids.insert(t.postId);
    std::map<std::string, RelevanceDecision> out;
    // `emplace` leaves an existing entry alone, which is what makes the first verdict win. A post
    // without a verdict simply has no entry.
    for (const RelevanceDecision& d : decisions)
        if (ids.contains(d.postId)) out.emplace(d.postId, d);
    return out;
}

std::vector<std::string> MonitorRunPosts::matchedTerms(std::string_view text, std::string_view find,
                                                       std::string_view operators) {
    const std::string lowered = Text::lowercased(text);
    std::string source(find);
    // The space keeps the last word of `find` from fusing with the first word of `operators`.
    source += ' ';
    source += operators;
    std::set<std::string> terms;
    for (auto& raw : split(Text::lowercased(source), Text::isAlphanumericCodePoint)) {
        std::string piece = Text::trimWhitespaceAndNewlines(raw);
        // Short pieces, query syntax words and plain numbers say nothing about the topic. A digit
        // run too large for 64 bits is not dropped as a number.
        if (Text::characterCount(piece) < 3 || listed(termStopWords, piece) || readsAsInt64(piece))
            continue;
        if (lowered.find(piece) != std::string::npos) terms.insert(std::move(piece));
    }
    // The set makes the terms unique and sorted: text "Hiring Rust devs" with find "rust jobs" and
    // operators "hiring" gives "hiring", "rust".
    return {terms.begin(), terms.end()};
}

bool MonitorRunPosts::isValidSnowflake(std::string_view id, std::int64_t nowMs) {
    // The length test also rules out the empty text, which `allNumberCharacters` would accept.
    if (Text::characterCount(id) < snowflakeMinLength || !allNumberCharacters(id)) return false;
    auto t = Snowflake::timestampMs(id);
    // `clockAllowanceMs` is not added here; a caller that wants the tolerance must include it in
    // `nowMs`.
    return t && *t <= nowMs;
}

std::optional<std::string>
MonitorRunPosts::newestValidSnowflakeId(const std::vector<TweetData>& posts, std::int64_t nowMs) {
    std::optional<std::string> best;
    for (const TweetData& post : posts) {
        // Filtering comes before comparing, so a future id can't win by being the largest. If no
        // id qualifies, the result is empty.
        if (!isValidSnowflake(post.postId, nowMs)) continue;
        if (!best || idGreater(post.postId, *best)) best = post.postId;
    }
    return best;
}

void MonitorRunPosts::sortNewestFirst(std::vector<TweetData>& posts) {
    // A stable sort keeps posts with equal ids in the order they came.
    std::stable_sort(posts.begin(), posts.end(), [](const TweetData& a, const TweetData& b) {
        return Snowflake::isNewer(a.postId, b.postId);
    });
}

} // namespace quarry
