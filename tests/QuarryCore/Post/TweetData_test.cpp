/*
 * Checks how a post record is built and how it travels to and from JSON. The decoding tests start
 * from the one valid text in kPost, change or erase a single key and decode the result, so a
 * failure points at that key. Building and decoding are tried apart because make cleans the handle
 * and decoding leaves it alone.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Post/TweetData.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const char* kPost = R"({"postId": "1", "url": "", "handle": "@ada", "verified": false,
                        "text": "hi", "media": []})";

// The value is itself parsed as JSON, so a string must bring its own quotes: a bare 1 becomes a
// number. An existing key is overwritten, a missing one is added.
std::string postWith(const std::string& key, const std::string& value) {
    auto v = json::parse(kPost);
    v.as_object()[key] = json::parse(value);
    return CoreJSON::write(v);
}

TEST(TweetData, MakeStripsEveryAtSignButDecodingKeepsThem) {
    for (const char* handle : {"@ada", "@@ada", "a@d@a", "ada@"}) {
        EXPECT_EQ(TweetData::make({.handle = handle}).handle, "ada") << handle;
    }
    EXPECT_EQ(CoreJSON::decode<TweetData>(kPost).handle, "@ada");
}

TEST(TweetData, ReplyComesFromThreadLinksOnly) {
    struct Row {
        std::optional<std::string> inReplyTo, conversation, replyTo;
        bool reply;
    };
    // Presence decides, not content: a lone replyToHandle and even an empty inReplyToStatusId make
    // a reply, while a conversation id alone does not.
    for (const auto& row :
         {Row{std::nullopt, std::nullopt, "bob", true}, Row{"", std::nullopt, std::nullopt, true},
          Row{std::nullopt, "17", std::nullopt, false},
          Row{std::nullopt, std::nullopt, std::nullopt, false}}) {
        TweetData t{.inReplyToStatusId = row.inReplyTo,
                    .conversationId = row.conversation,
                    .replyToHandle = row.replyTo};
        EXPECT_EQ(t.isReply(), row.reply);
    }
}

TEST(TweetData, StrictDecoding) {
    auto v = json::parse(kPost);
    v.as_object().erase("media");
    EXPECT_THROW(CoreJSON::decode<TweetData>(CoreJSON::write(v)), json::DecodeError);
    // Nothing is converted: a count given as text, an id given as a number and a time with a
    // fraction of a second each fail the whole decode.
    for (auto [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"views", R"("1.2k")"},
             {"postId", "1"},
             {"media", R"([{"id": "m", "kind": "gif", "url": "u"}])"},
             {"postedAt", R"("2025-03-01T09:30:00.5Z")"}}) {
        EXPECT_THROW(CoreJSON::decode<TweetData>(postWith(key, value)), json::DecodeError) << key;
    }
    EXPECT_FALSE(CoreJSON::decode<TweetData>(postWith("views", "null")).views);
    // Twenty-two digits do not fit a 64-bit integer, so the id has to stay text on both ways.
    auto longId = CoreJSON::decode<TweetData>(postWith("postId", R"("1234567890123456789012")"));
    EXPECT_NE(CoreJSON::encode(longId).find("\"1234567890123456789012\""), std::string::npos);
}

TEST(TweetData, ZeroCountDiffersFromAbsent) {
    auto none = CoreJSON::decode<TweetData>(kPost);
    auto zero = CoreJSON::decode<TweetData>(postWith("likes", "0"));
    EXPECT_NE(none, zero);
    auto keys = testing::topLevelKeys(zero);
    EXPECT_NE(std::find(keys.begin(), keys.end(), "likes"), keys.end());
    keys = testing::topLevelKeys(none);
    EXPECT_EQ(std::find(keys.begin(), keys.end(), "likes"), keys.end());
    EXPECT_NE(CoreJSON::encode(none).find("\"media\": []"), std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
