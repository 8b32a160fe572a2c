/*
 * Checks that a feed cursor survives the trip to text and back and that near misses come back as
 * nullopt. The text is padded Base64 over the cursor's JSON, so the Base64 rules are pinned first,
 * and the cursor tests then use the same encoder to build both good and bad inputs.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Encoding/Base64.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Workflow/FeedKeysetCursor.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const FeedKeysetCursor kCursor{"1890000000000000001", 5, "all:strong:newest:0:0"};

TEST(Base64, StandardPaddedAlphabet) {
    struct Row {
        std::string bytes, text;
    };
    for (const auto& row : std::vector<Row>{{"", ""},
                                            {"f", "Zg=="},
                                            {"fo", "Zm8="},
                                            {"foo", "Zm9v"},
                                            {"foob", "Zm9vYg=="},
                                            {"\xFB\xFF", "+/8="}}) {
        EXPECT_EQ(Base64::encode(row.bytes), row.text);
        EXPECT_EQ(Base64::decode(row.text), row.bytes);
    }
    // These break one rule at a time: missing padding, an inner space, the URL-safe alphabet, too
    // much padding, two padded texts joined, a trailing newline.
    for (const char* bad : {"Zg", "Zg=", "Zm 9v", "-_8=", "Z===", "Zg==Zg==", "Zm9v\n"})
        EXPECT_EQ(Base64::decode(bad), std::nullopt) << bad;
}

TEST(FeedKeysetCursor, EncodesBase64OfSortedJSON) {
    auto text = kCursor.encoded();
    EXPECT_EQ(Base64::decode(text), CoreJSON::encode(kCursor));
    EXPECT_LT(CoreJSON::encode(kCursor).find("afterId"), CoreJSON::encode(kCursor).find("limit"));
    EXPECT_EQ(FeedKeysetCursor::decode(text), kCursor);
    EXPECT_EQ(FeedKeysetCursor::decode(" \n" + text + "\t\n"), kCursor);
}

TEST(FeedKeysetCursor, RefusesAnythingElse) {
    auto text = kCursor.encoded();
    // The break falls after 8 characters, a whole number of 4-character groups, so only the inner
    // whitespace can cause the refusal.
    std::string inner = text.substr(0, 8) + "\n" + text.substr(8);
    // U+FFFF three times over: at every alignment its bytes encode with "+" or "/".
    std::string urlSafe = Base64::encode(
        CoreJSON::encode(FeedKeysetCursor{"\xEF\xBF\xBF\xEF\xBF\xBF\xEF\xBF\xBF?>", 5, "k"}));
    // Without a "+" or "/" the swap below would change nothing and the text would still be a valid
    // cursor.
    ASSERT_NE(urlSafe.find_first_of("+/"), std::string::npos);
    for (char& c : urlSafe) c = c == '+' ? '-' : c == '/' ? '_' : c;
    const std::vector<std::optional<std::string>> refused{
        std::nullopt,
        "",
        " \n ",
        inner,
        urlSafe,
        Base64::encode(R"({"afterId": "1", "limit": 5})"),
        Base64::encode(R"({"afterId": "1", "limit": "5", "filterHash": "k"})"),
        Base64::encode("not json"),
    };
    for (const auto& t : refused) {
        EXPECT_EQ(FeedKeysetCursor::decode(t ? std::optional<std::string_view>(*t) : std::nullopt),
                  std::nullopt)
            << t.value_or("absent");
    }
    // An unknown key is ignored, while a missing filterHash or a limit given as a string is
    // refused above.
    EXPECT_EQ(FeedKeysetCursor::decode(
                  Base64::encode(R"({"afterId": "1", "limit": 5, "filterHash": "k", "x": 1})")),
              (FeedKeysetCursor{"1", 5, "k"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
