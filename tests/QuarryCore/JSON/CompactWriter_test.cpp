/*
 * Checks that json::CompactWriter produces the same text as a longer route: encode with CoreJSON,
 * parse that text into a Boost tree, and serialize the tree. One helper takes the long route and
 * another the direct one. Both return none when the text cannot be read back, so equality covers
 * that outcome too. The remaining tests cover values that must throw while being written, and the
 * string quoting function by itself.
 */
#include "QuarryCore/JSON/CompactWriter.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Run/RunParams.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

QY_ENUM(CompactKind, (daily, "daily"), (everyThreeHours, "every_3_hours"))

struct CompactSample {
    std::string text;
    std::optional<double> score;
    std::optional<Timestamp> at;
    std::vector<CompactKind> kinds;
    std::map<std::string, AgentJSONValue> args;
    boost::json::value extra;
    RunParams params;
};
QY_RECORD(CompactSample, text, score, at, kinds, args, extra, params)

// What a reply carried before: Writer's text read back as a tree and the tree serialized; none
// when that text does not read back.
template <class T> std::optional<std::string> throughTheTree(const T& value) {
    // Encoding stays outside the try block, so an EncodeError reaches the caller and is not
    // mistaken for text that does not read back.
    const std::string text = CoreJSON::encode(value);
    try {
        return boost::json::serialize(json::parse(text));
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

// The direct route. It returns none when the writer reports that its output could not be read
// back, which makes the result comparable with throughTheTree.
template <class T> std::optional<std::string> compact(const T& value) {
    std::string out;
    bool unreadable = false;
    {
        json::CompactWriter writer(out);
        json::encodeValue(writer, value);
        // The flag is copied out while the writer still exists, and out is examined only after the
        // writer has been destroyed.
        unreadable = writer.unreadable();
    }
    if (unreadable) return std::nullopt;
    return out;
}

std::string everyASCIIByte() {
    std::string s;
    // The counter is an int and starts at zero, so the 128-byte result contains an embedded NUL
    // and depends on lengths being carried, not on a terminator.
    for (int c = 0; c < 0x80; ++c) s.push_back(static_cast<char>(c));
    return s;
}

// Depth counts the arrays themselves: 1 gives [] and 3 gives [[[]]]. A depth below 1 still gives
// [].
boost::json::value nested(int depth) {
    boost::json::value v = boost::json::array{};
    for (int i = 1; i < depth; ++i) v = boost::json::array{v};
    return v;
}

TEST(CompactWriter, WritesWhatWritersTextReadsBackAs) {
    // Whole doubles are the delicate ones, since digits without a fraction or exponent read back
    // as an integer, which Boost serializes differently. 9.2e18 fits in an int64, 1.8e19 only in a
    // uint64, and 1e21 in neither. 5e-324 and 2.5e-320 are subnormal.
    const std::vector<double> doubles = {0.5,    2.0,    -0.0,   0.1,     1e300,
                                         5e-324, 1e21,   1e-7,   -1.25,   123456789012345680000.0,
                                         3e15,   1.8e19, 9.2e18, 2.5e-320};
    boost::json::object numbers{{"int64 max", std::numeric_limits<std::int64_t>::max()},
                                {"int64 min", std::numeric_limits<std::int64_t>::min()},
                                {"uint64 max", std::numeric_limits<std::uint64_t>::max()},
                                {"zero", 0},
                                {"negative", -17}};
    boost::json::array asDoubles;
    for (double d : doubles) asDoubles.push_back(d);
    numbers["doubles"] = asDoubles;

    struct Case {
        const char* name;
        boost::json::value tree;
    };
    const std::vector<Case> trees = {
        {"strings",
         {{"slash", "a/b//c\\/"},
          {"every ASCII byte", everyASCIIByte()},
          {"non-ASCII", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
          {"empty", ""},
          {"a/key\twith \"escapes\"", true}}},
        {"numbers", numbers},
        {"literals and empties",
         {{"z", nullptr}, {"y", false}, {"x", boost::json::object{}}, {"w", boost::json::array{}}}},
        {"keys out of order", {{"b", 1}, {"a", {{"d", 2}, {"c", 3}}}}},
        {"nesting the reader takes", nested(static_cast<int>(json::maxParseDepth))},
        {"nesting the reader refuses", nested(static_cast<int>(json::maxParseDepth) + 1)},
    };
    // Optionals are compared, so the tree one level past maxParseDepth passes when both routes
    // give none.
    for (const auto& c : trees) EXPECT_EQ(compact(c.tree), throughTheTree(c.tree)) << c.name;

    CompactSample record{.text = "Monitors: 2; a/b \"c\"\n",
                         .score = 0.75,
                         .at = Timestamp::fromSeconds(1740821400),
                         .kinds = {CompactKind::daily, CompactKind::everyThreeHours},
                         .args = {{"limit", 5},
                                  {"ratio", 2.0},
                                  {"id", "m/1"},
                                  {"flags", AgentJSONValue::array({true, nullptr})}},
                         .extra = {{"nested", {1, 2.5, "x"}}},
                         .params = RunParams::empty()};
    EXPECT_EQ(compact(record), throughTheTree(record));
    // With these two empty, their keys have to disappear from both texts without leaving a stray
    // comma.
    record.score.reset();
    record.at.reset();
    EXPECT_EQ(compact(record), throughTheTree(record));
}

TEST(CompactWriter, RefusesWhatWriterRefuses) {
    struct Case {
        const char* name;
        boost::json::value tree;
    };
    // The long text puts its bad byte at offset 25, after three full eight-byte words, where 0xC3
    // opens a two-byte sequence that "(" cannot finish. ED A0 80 would encode U+D800.
    const std::vector<Case> cases = {
        {"invalid UTF-8 in a string", {{"a", "\xFF"}}},
        {"invalid UTF-8 in a key", {{"\xC3", 1}}},
        {"invalid UTF-8 after plain words", {{"a", "sixteen plain bytes then \xC3("}}},
        {"an encoded surrogate", {{"a", "\xED\xA0\x80"}}},
        {"an infinite double", {{"a", std::numeric_limits<double>::infinity()}}},
        {"not a number", {{"a", std::numeric_limits<double>::quiet_NaN()}}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(CoreJSON::encode(c.tree), json::EncodeError) << c.name;
        EXPECT_THROW(compact(c.tree), json::EncodeError) << c.name;
    }
}

TEST(CompactWriter, QuotesEveryByteAsTheSerializerDoes) {
    std::vector<std::string> texts = {"", "plain", "a/b", "\xC3\xA9\xE2\x82\xAC",
                                      "\xFF\xFE broken"};
    // From 0x80 upward the byte between the brackets is invalid UTF-8. The quoting function is
    // still expected to match Boost here, so refusing bad encoding is left to the writer.
    for (int c = 0; c < 256; ++c) texts.push_back(std::string("<") + static_cast<char>(c) + ">");
    // Texts of every length up to three words, with one byte to escape (or beyond ASCII) at
    // every place.
    for (std::size_t length = 1; length <= 24; ++length)
        for (std::size_t at = 0; at < length; ++at)
            for (char c : {'"', '\\', '\n', '\x01', '\x7F', '\xE9'}) {
                // 0x7F is the last ASCII byte and needs no escape, so it tests the upper edge of
                // the plain range. Doubling the text adds a second special byte at length + at.
                // The loops give 300 positions, six bytes and two forms, or 3600 texts.
                std::string text(length, 'a');
                text[at] = c;
                texts.push_back(text);
                texts.push_back(text + text);
            }
    for (const auto& text : texts) {
        std::string out;
        json::appendCompactQuoted(out, text);
        EXPECT_EQ(out, boost::json::serialize(boost::json::string(text))) << text;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
