/*
 * Exercises a JSON value type in each direction: text decoded into it, C++ literals built into it,
 * and the value encoded to text or turned into a Boost.JSON value. The tests lean on the strict
 * equality that one of them pins down: since an integer differs from the same number held as a
 * double, a plain == after decoding also proves that the kind survived.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "QuarryCore/Agent/AgentJSONValue.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using V = AgentJSONValue;
using Kind = AgentJSONValue::Kind;

TEST(AgentJSONValue, ReadsEachJSONKindAsItsOwnAlternative) {
    struct Case {
        const char* text;
        V expected;
    };
    // Whole numbers are integers as far as std::int64_t reaches: 9223372036854775807 stays one,
    // while 9223372036854775808 and -9223372036854775809 lie just outside and come back as
    // doubles.
    const Case cases[] = {
        {"null", V::null()},
        {"true", V(true)},
        {"false", V(false)},
        {"0", V(0)},
        {"1", V(1)},
        {"-7", V(-7)},
        {"2.5", V(2.5)},
        {"\"3\"", V("3")},
        {"[]", V(V::Array{})},
        {"{}", V(V::Object{})},
        {"9223372036854775807", V(std::numeric_limits<std::int64_t>::max())},
        {"9223372036854775808", V(9223372036854775808.0)},
        {"-9223372036854775809", V(-9223372036854775809.0)},
        {"[1, \"a\", null, [true]]", V::array({1, "a", nullptr, V::array({true})})},
        {"{\"gone\": null, \"n\": {\"x\": 1.5}}",
         V::object({{"gone", nullptr}, {"n", V::object({{"x", 1.5}})}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const V got = CoreJSON::decode<V>(c.text);
        EXPECT_EQ(got.kind(), c.expected.kind());
        EXPECT_TRUE(got == c.expected) << CoreJSON::encode(got);
    }
    // A member holding null stays in the object.
    EXPECT_EQ(CoreJSON::decode<V>("{\"gone\": null}").ifObject()->count("gone"), 1u);
}

TEST(AgentJSONValue, EqualityKeepsAlternativesApart) {
    EXPECT_FALSE(V(1) == V(1.0));
    EXPECT_FALSE(V(0) == V(false));
    EXPECT_FALSE(V("1") == V(1));
    EXPECT_FALSE(V::null() == V(V::Object{}));
    // Doubles compare as IEEE numbers, not by their bits: the two zeros are equal and NaN differs
    // even from itself, so a value holding NaN cannot be checked with ==.
    EXPECT_TRUE(V(0.0) == V(-0.0));
    EXPECT_FALSE(V(std::nan("")) == V(std::nan("")));
    // Member order does not count in objects, element order does in arrays, and the strictness
    // about kinds reaches into nested values.
    EXPECT_TRUE(V::object({{"a", 1}, {"b", "x"}}) == V::object({{"b", "x"}, {"a", 1}}));
    EXPECT_FALSE(V::array({1, 2}) == V::array({2, 1}));
    EXPECT_FALSE(V::object({{"a", V::array({1})}}) == V::object({{"a", V::array({1.0})}}));
}

TEST(AgentJSONValue, LiteralsGiveTheirOwnAlternative) {
    EXPECT_EQ(V("text").kind(), Kind::string); // never a bool through pointer conversion
    const char* pointer = "x";
    EXPECT_EQ(V(pointer).kind(), Kind::string);
    // A plain char could convert to an integer; here it must become a one-character string, and a
    // char32_t the UTF-8 text of its character.
    EXPECT_EQ(V('c'), V("c"));
    EXPECT_EQ(V(U'→'), V("→"));
    EXPECT_EQ(V(7).kind(), Kind::integer);
    EXPECT_EQ(V(std::int64_t{7}).kind(), Kind::integer);
    EXPECT_EQ(V(7.0).kind(), Kind::floating);
    EXPECT_EQ(V(true).kind(), Kind::boolean);
    EXPECT_EQ(V(nullptr).kind(), Kind::null);
    EXPECT_EQ(V().kind(), Kind::null);
    EXPECT_EQ(V::array({"b", "a"}).ifArray()->at(0), V("b"));
    // A repeated key is refused, so neither of the two values can win silently.
    EXPECT_THROW(V::object({{"k", 1}, {"k", 2}}), std::invalid_argument);
}

TEST(AgentJSONValue, WritesAndReadsBack) {
    const V sample = V::object({
        {"s", "a/b"},
        {"i", -3},
        {"b", false},
        {"n", nullptr},
        {"list", V::array({1, V::object({{"deep", V::array({})}}), "x"})},
        {"d", 2.5},
    });
    const std::string text = CoreJSON::encode(sample);
    EXPECT_TRUE(CoreJSON::decode<V>(text) == sample) << text;
    EXPECT_EQ(CoreJSON::encode(V(1)), "1");
    EXPECT_EQ(CoreJSON::encode(V("1")), "\"1\"");
    EXPECT_EQ(CoreJSON::encode(V(true)), "true");
    // A non-finite double has no JSON form.
    EXPECT_THROW(CoreJSON::encode(V(std::numeric_limits<double>::infinity())), json::EncodeError);
    // Unlike encode, string does not throw for a value without a JSON form: it falls back to "{}",
    // even though the value here is an array.
    EXPECT_EQ(CoreJSON::string(V::array({std::nan("")})), "{}");
}

TEST(AgentJSONValue, ConvertsToAPlainJSONValue) {
    const V sample = V::object({{"i", 3}, {"d", 0.5}, {"l", V::array({"x", true, nullptr})}});
    const boost::json::value plain = sample.jsonObject();
    ASSERT_TRUE(plain.is_object());
    // The number kinds must carry over as well: 3 arrives as an int64 and 0.5 as a double.
    EXPECT_TRUE(plain.at("i").is_int64());
    EXPECT_EQ(plain.at("i").get_int64(), 3);
    EXPECT_TRUE(plain.at("d").is_double());
    EXPECT_EQ(plain.at("l"), (boost::json::array{"x", true, nullptr}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
