#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONExtract.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

struct Answer {
    std::int64_t a;
    bool operator==(const Answer&) const = default;
};
QY_RECORD(Answer, a)

TEST(JSONExtract, FirstBalancedDocument) {
    struct Case {
        const char* text;
        std::optional<std::string> json;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {"no brackets here", std::nullopt},
        {"Here:\n```json\n{\"a\":1}\n```\nthanks", R"({"a":1})"},
        {R"(} see {"a":1})", R"({"a":1})"},
        {R"({"t":"}{"})", R"({"t":"}{"})"},
        {R"({"t":"a\"}b"})", R"({"t":"a\"}b"})"},
        {R"({"t":"a\\"} tail)", R"({"t":"a\\"})"},
        {R"({"a":[[1],[2]]})", R"({"a":[[1],[2]]})"},
        {R"([{"a":1},{"b":2}])", R"([{"a":1},{"b":2}])"},
        {R"(see [1] then {"a":1})", "[1]"},
        {R"({"a":1)", std::nullopt},
        {R"({"a":1 {"b":2})", std::nullopt},
        {R"({"a":1}{"b":2})", R"({"a":1})"},
        {"{a}", "{a}"},
        {"caf\xC3\xA9 {\"t\":\"\xF0\x9F\x98\x80\"}", "{\"t\":\"\xF0\x9F\x98\x80\"}"},
        // A line break after a backslash is what it escapes, not the end of the string.
        {"{\"t\":\"a\\\r\n\"} tail", "{\"t\":\"a\\\r\n\"}"},
        // A quote fused with a combining accent is one character that is not a quote.
        {"{\"t\":\"x\"\xCC\x81}\"}", "{\"t\":\"x\"\xCC\x81}\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONExtract::firstJSON(c.text), c.json) << c.text;
}

TEST(JSONExtract, DecodeDropsAnythingThatDoesNotFit) {
    EXPECT_EQ(JSONExtract::decode<Answer>("ok: {\"a\": 5} done"), Answer{5});
    EXPECT_FALSE(JSONExtract::decode<Answer>("see [1] then {\"a\":1}"));
    EXPECT_FALSE(JSONExtract::decode<Answer>("{a}"));
    EXPECT_FALSE(JSONExtract::decode<Answer>("{\"a\": \"5\"}"));
    EXPECT_FALSE(JSONExtract::decode<Answer>("nothing"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
