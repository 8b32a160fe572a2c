/*
 * Pins down how CoreJSON writes and reads records: the sorted, indented text, the values it
 * refuses to write, and the documents it accepts. The enums and records at the top supply
 * required, optional, defaulted and renamed fields. Tests compare encoded text with literals,
 * decode literal documents, or go both ways and compare through operator==. Further tests cover
 * exact doubles, the Boost tree form, and timestamp arithmetic at the ends of the int64
 * microsecond range.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Record.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The quoted text is what appears in JSON, and it is matched exactly, so "Daily" is refused for
// SampleKind. LenientKind below also names a fallback, which makes unknown text decode as daily.
QY_ENUM(SampleKind, (daily, "daily"), (everyThreeHours, "every_3_hours"), (print, "print"))
QY_ENUM(LenientKind, (hourly, "hourly"), (daily, "daily"))
QY_ENUM_DECODE_FALLBACK(LenientKind, daily)

struct Inner {
    std::string name;
    std::optional<double> score;
    bool operator==(const Inner&) const = default;
};
QY_RECORD(Inner, name, score)

struct Sample {
    // message, code and kinds must be present and not null. The two optionals may be missing or
    // null, but a value of the wrong type still fails the whole decode.
    std::string message;
    std::string code;
    std::optional<Timestamp> at;
    std::optional<std::int64_t> count;
    std::vector<SampleKind> kinds;
    bool operator==(const Sample&) const = default;
};
QY_RECORD(Sample, message, code, at, count, kinds)

struct Everything {
    std::int64_t integer;
    double real;
    bool flag;
    Timestamp when;
    std::vector<Inner> inners;
    std::map<std::string, std::int64_t> counts;
    std::optional<Inner> maybe;
    std::optional<LenientKind> lenient;
    // Takes whatever JSON value it is given, null included, and keeps it as a tree.
    boost::json::value free;
    bool operator==(const Everything&) const = default;
};
QY_RECORD(Everything, integer, real, flag, when, inners, counts, maybe, lenient, free)

struct Defaulted {
    std::int64_t revision;
    std::string name;
    // Consulted when a key is missing or null. Returning true means out has been filled in;
    // returning false leaves the key required, as name is here.
    static bool qyDefaultForMissing(std::string_view key, Defaulted& out) {
        if (key == "revision") {
            out.revision = 1;
            return true;
        }
        return false;
    }
    bool operator==(const Defaulted&) const = default;
};
QY_RECORD(Defaulted, revision, name)

struct Renamed {
    std::string defaultValue;
    // Maps a field name to its JSON key for both writing and reading. It is needed here because
    // default is a C++ keyword and cannot name a member. Other names must be returned unchanged.
    static constexpr std::string_view qyJSONKey(std::string_view field) {
        return field == "defaultValue" ? "default" : field;
    }
    bool operator==(const Renamed&) const = default;
};
QY_RECORD(Renamed, defaultValue)

Timestamp at(const char* text) {
    // The text must parse, since the optional is dereferenced directly.
    return *Timestamp::parseRFC3339(text);
}

TEST(CoreJSONWriting, SortsKeysPrettyPrintsAndEscapesSlashes) {
    Sample s{"a/b", "X", std::nullopt, 3, {SampleKind::everyThreeHours, SampleKind::print}};
    // Keys are sorted, not in field order: message is declared first but written last. Array
    // elements keep their order, and the empty at leaves no key.
    EXPECT_EQ(CoreJSON::encode(s), R"({
  "code": "X",
  "count": 3,
  "kinds": [
    "every_3_hours",
    "print"
  ],
  "message": "a\/b"
})");
}

TEST(CoreJSONWriting, EmptyContainersAndNestedLayout) {
    // The null inside free must survive, because it is a value in a tree and not an absent
    // optional. The empty lenient, by contrast, is left out. Keys inside free are sorted as well,
    // so a comes before z.
    Everything e{-7,
                 0.1,
                 true,
                 at("2025-03-01T09:30:00Z"),
                 {},
                 {},
                 Inner{"n", std::nullopt},
                 {},
                 boost::json::parse(R"({"z":[],"a":{"y":null,"b":1.5}})")};
    EXPECT_EQ(CoreJSON::encode(e), R"({
  "counts": {},
  "flag": true,
  "free": {
    "a": {
      "b": 1.5,
      "y": null
    },
    "z": []
  },
  "inners": [],
  "integer": -7,
  "maybe": {
    "name": "n"
  },
  "real": 0.1,
  "when": "2025-03-01T09:30:00Z"
})");
}

TEST(CoreJSONWriting, EscapesControlCharactersAndKeepsUnicode) {
    Inner i{"tab\tquote\"back\\nl\n\x01 caf\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt};
    EXPECT_EQ(
        CoreJSON::encode(i),
        "{\n  \"name\": \"tab\\tquote\\\"back\\\\nl\\n\\u0001 caf\xC3\xA9 \xF0\x9F\x98\x80\"\n}");
    EXPECT_EQ(CoreJSON::decode<Inner>(CoreJSON::encode(i)), i);
}

// Long text is escaped in pieces and eight bytes at a time: an escape at any offset, across
// a word's or a piece's edge, comes out as it would byte by byte.
TEST(CoreJSONWriting, EscapesAtEveryOffsetOfALongText) {
    // The lengths fall on and to either side of 8 and 512, and 1100 covers more than two runs of
    // 512.
    for (std::size_t length : {7u, 8u, 9u, 511u, 512u, 513u, 1100u}) {
        for (const char special : {'"', '\\', '/', '\n', '\x01', '\x1f'}) {
            // Tries the first, middle and last byte: offsets 0, 3 and 6 for length 7, or 0, 256
            // and 512 for length 513.
            for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
                std::string text(length, 'a');
                text[at] = special;
                std::string expected = "\"" + std::string(at, 'a');
                // The expected escape is spelled out by hand. Newline has a short form, the other
                // two control characters take four hex digits, and the quote, backslash and slash
                // just gain a backslash.
                if (special == '\n')
                    expected += "\\n";
                else if (special == '\x01')
                    expected += "\\u0001";
                else if (special == '\x1f')
                    expected += "\\u001f";
                else
                    expected += std::string("\\") + special;
                expected += std::string(length - at - 1, 'a') + "\"";
                // Starting from a non-empty string shows that appendQuoted adds to what is there
                // and does not replace it.
                std::string out = "[";
                json::appendQuoted(out, text);
                EXPECT_EQ(out, "[" + expected) << length << " " << at;
            }
        }
    }
}

TEST(CoreJSONWriting, NonFiniteDoublesAreRefused) {
    for (double d : {std::nan(""), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        Inner i{"x", d};
        EXPECT_THROW(CoreJSON::encode(i), json::EncodeError);
        // string is the form that does not throw: where encode raises EncodeError, it returns an
        // empty object.
        EXPECT_EQ(CoreJSON::string(i), "{}");
    }
}

// Text the reader would refuse is never written, in a record, a key or a free-form tree.
TEST(CoreJSONWriting, InvalidUTF8IsRefused) {
    // In order: a byte that cannot occur in UTF-8, a two-byte sequence cut short, an encoded
    // surrogate, and an overlong encoding of the slash.
    for (const char* bad : {"\xFF", "caf\xC3", "\xED\xA0\x80", "ok \xC0\xAF"}) {
        SCOPED_TRACE(bad);
        Inner i{bad, std::nullopt};
        EXPECT_THROW(CoreJSON::encode(i), json::EncodeError);
        EXPECT_EQ(CoreJSON::string(i), "{}");
        // Building a tree has to check the text too, although nothing is serialized at this point.
        EXPECT_THROW(CoreJSON::toValue(i), json::EncodeError);
        EXPECT_THROW(CoreJSON::encode(std::map<std::string, std::int64_t>{{bad, 1}}),
                     json::EncodeError);
        // Boost stores the bytes without validating them, so the check has to happen in write.
        boost::json::value tree = boost::json::object{{"text", bad}};
        EXPECT_THROW(CoreJSON::write(tree), json::EncodeError);
    }
}

TEST(CoreJSONWriting, AbsentOptionalsAreOmittedNeverNull) {
    Sample s{"m", "c", std::nullopt, std::nullopt, {}};
    // An empty vector is not an absent value, so the required kinds is still written as [].
    EXPECT_EQ(CoreJSON::encode(s),
              "{\n  \"code\": \"c\",\n  \"kinds\": [],\n  \"message\": \"m\"\n}");
}

TEST(CoreJSONWriting, KeyOverride) {
    EXPECT_EQ(CoreJSON::encode(Renamed{"v"}), "{\n  \"default\": \"v\"\n}");
    EXPECT_EQ(CoreJSON::decode<Renamed>(R"({"default":"w"})").defaultValue, "w");
}

TEST(CoreJSONTimestamps, WrittenInWholeSecondsTruncated) {
    Timestamp t = at("2025-03-01T09:30:00Z") + std::chrono::milliseconds(750);
    Sample s{"m", "c", t, std::nullopt, {}};
    std::string text = CoreJSON::encode(s);
    EXPECT_NE(text.find("\"at\": \"2025-03-01T09:30:00Z\""), std::string::npos);
    Sample back = CoreJSON::decode<Sample>(text);
    EXPECT_EQ(*back.at, at("2025-03-01T09:30:00Z"));
    // The original keeps its 750 milliseconds, so a record only equals its decoded copy when its
    // times are whole seconds.
    EXPECT_NE(back, s);
    // Before 1970 the fraction is still dropped toward the earlier second.
    EXPECT_EQ(*(Timestamp::fromMicroseconds(-1)).rfc3339(), "1969-12-31T23:59:59Z");
}

TEST(CoreJSONTimestamps, ReadingRules) {
    struct Case {
        const char* text;
        // The same instant written back in UTC, or none when the text must be refused.
        std::optional<const char*> utc;
    };
    // An offset is subtracted to reach UTC, so 11:30 at +02:00 becomes 09:30Z. The year limit
    // applies after that step: 23:30 at -01:00 on the last day of 9999 would fall in year 10000
    // and is refused, while the same time at +01:00 is accepted.
    const Case cases[] = {
        {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z"},
        {"2025-03-01T11:30:00+02:00", "2025-03-01T09:30:00Z"},
        {"2025-03-01T04:30:00-05:00", "2025-03-01T09:30:00Z"},
        {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
        {"2025-03-01T09:30:00.5Z", std::nullopt},
        {"2025-03-01 09:30:00Z", std::nullopt},
        {"2025-03-01T09:30:00", std::nullopt},
        {"2025-03-01t09:30:00z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-03-01T09:30:00+0200", std::nullopt},
        {"2025-03-01T09:30:00Z ", std::nullopt},
        // The instant must stay within the years that can be written back.
        {"9999-12-31T23:30:00+01:00", "9999-12-31T22:30:00Z"},
        {"9999-12-31T23:30:00-01:00", std::nullopt},
        {"0000-01-01T00:30:00+01:00", std::nullopt},
        {"0000-01-01T00:30:00-01:00", "0000-01-01T01:30:00Z"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The rest of the document is valid, so a refusal can only come from the timestamp.
        std::string doc =
            std::string(R"({"message":"m","code":"c","kinds":[],"at":")") + c.text + "\"}";
        auto decoded = CoreJSON::tryDecode<Sample>(doc);
        if (c.utc) {
            // ASSERT leaves the test here on failure, before the empty result would be
            // dereferenced below.
            ASSERT_TRUE(decoded);
            EXPECT_EQ(*decoded->at->rfc3339(), *c.utc);
        } else {
            EXPECT_FALSE(decoded);
        }
    }
    EXPECT_FALSE(
        CoreJSON::tryDecode<Sample>(R"({"message":"m","code":"c","kinds":[],"at":1740821400})"));
    // Applying the offset gives 00:00:59.5 on the first day of year 10000, so the year limit holds
    // for this parser as well.
    EXPECT_FALSE(Timestamp::parseRFC3339AllowingFraction("9999-12-31T23:59:59.5-00:01"));
    EXPECT_EQ(Timestamp::parseRFC3339AllowingFraction("2025-03-01T09:30:00.25Z"),
              at("2025-03-01T09:30:00Z") + std::chrono::milliseconds(250));
}

TEST(CoreJSONReading, StrictRequiredKeysLenientOptionalsUnknownIgnored) {
    struct Case {
        const char* doc;
        bool ok;
    };
    // Integers are accepted over the full int64 range and refused one step outside it.
    // -9223372036854775809 rounds to exactly -2^63 as a double, so a range check made after
    // converting to double would let it through; -9223372036854777856 is the next double below.
    // 2e3 is accepted because its value is whole, while 1.5 is not. Keys are case-sensitive, and
    // trailing commas, comments and text after the document are refused.
    const Case cases[] = {
        {R"({"message":"m","code":"c","kinds":[]})", true},
        {R"({"message":"m","code":"c","kinds":[],"count":null,"at":null,"extra":{"x":1}})", true},
        {R"({"message":"m","kinds":[]})", false},
        {R"({"message":"m","code":null,"kinds":[]})", false},
        {R"({"message":"m","code":5,"kinds":[]})", false},
        {R"({"message":"m","code":"c"})", false},
        {R"({"message":"m","code":"c","kinds":["Daily"]})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":"3"})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":1.5})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":9223372036854775808})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":-9223372036854775808})", true},
        {R"({"message":"m","code":"c","kinds":[],"count":9223372036854775807})", true},
        {R"({"message":"m","code":"c","kinds":[],"count":-9223372036854775809})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":-9223372036854777856})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":-1e19})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":1e19})", false},
        {R"({"message":"m","code":"c","kinds":[],"count":2e3})", true},
        {R"({"Message":"m","code":"c","kinds":[]})", false},
        {R"([])", false},
        {R"({"message":"m","code":"c","kinds":[]} x)", false},
        {R"({"message":"m","code":"c","kinds":[],})", false},
        {"{\"message\":\"\xFF\",\"code\":\"c\",\"kinds\":[]}", false},
        {R"({"message":"m","code":"c","kinds":[]} // note)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.doc);
        EXPECT_EQ(CoreJSON::tryDecode<Sample>(c.doc).has_value(), c.ok);
    }
    auto s = CoreJSON::decode<Sample>(R"({"message":"m","code":"c","kinds":[],"count":2e3})");
    EXPECT_EQ(s.count, 2000);
}

TEST(CoreJSONReading, ErrorsNameThePath) {
    try {
        CoreJSON::decode<Everything>(
            R"({"integer":1,"real":1,"flag":true,"when":"2025-03-01T09:30:00Z","inners":[{"name":"a"},{"name":2}],"counts":{},"free":1})");
        FAIL();
    } catch (const json::DecodeError& e) {
        // The index counts from zero, so this points at the second element, whose name is a
        // number. FAIL above is reached only if decoding does not throw.
        EXPECT_EQ(e.path, "inners[1].name");
    }
}

TEST(CoreJSONReading, EnumFallbackOnlyWhereDeclared) {
    const char* base =
        R"({"integer":1,"real":1,"flag":true,"when":"2025-03-01T09:30:00Z","inners":[],"counts":{},"free":null,"lenient":"weekly"})";
    EXPECT_EQ(CoreJSON::decode<Everything>(base).lenient, LenientKind::daily);
    // The fallback belongs to decoding: a direct lookup of unknown text gives none even for
    // LenientKind.
    EXPECT_FALSE(enumFromRaw<LenientKind>("weekly"));
    EXPECT_FALSE(enumFromRaw<SampleKind>("Print"));
    EXPECT_EQ(enumFromRaw<SampleKind>("print"), SampleKind::print);
    EXPECT_EQ(rawValue(SampleKind::everyThreeHours), "every_3_hours");
    EXPECT_EQ(allCases<SampleKind>().size(), 3u);
}

TEST(CoreJSONReading, DecoderDefaultsOnlyWhereDeclared) {
    EXPECT_EQ(CoreJSON::decode<Defaulted>(R"({"name":"n"})").revision, 1);
    // An explicit null is treated like a missing key, so the default applies here too.
    EXPECT_EQ(CoreJSON::decode<Defaulted>(R"({"name":"n","revision":null})").revision, 1);
    EXPECT_EQ(CoreJSON::decode<Defaulted>(R"({"name":"n","revision":4})").revision, 4);
    EXPECT_FALSE(CoreJSON::tryDecode<Defaulted>(R"({"revision":4})"));
}

TEST(CoreJSONReading, DeepNestingIsRefusedNotACrash) {
    // A parser that recursed once per bracket without a limit could exhaust the stack on this
    // input, so it must end in a DecodeError. One hundred levels must still parse.
    std::string deep(100000, '[');
    EXPECT_THROW(json::parse(deep), json::DecodeError);
    std::string ok = std::string(100, '[') + std::string(100, ']');
    EXPECT_NO_THROW(json::parse(ok));
    // 1e999 is well-formed JSON but exceeds the largest double, and it must be refused, not turned
    // into infinity.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "nul", "1e999", "\"unterminated"})
        EXPECT_THROW(json::parse(bad), json::DecodeError) << bad;
}

TEST(CoreJSONDoubles, RoundTripExactly) {
    // Includes the smallest subnormal, the largest finite and the smallest normal double.
    // 0.30000000000000004 needs all 17 digits, since one fewer would read back as 0.3.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             5e-324,
                             1.7976931348623157e308,
                             -0.0,
                             123456789.125,
                             2.2250738585072014e-308,
                             9007199254740993.0,
                             0.30000000000000004};
    for (double d : values) {
        Inner i{"x", d};
        auto back = CoreJSON::decode<Inner>(CoreJSON::encode(i));
        EXPECT_EQ(*back.score, d) << CoreJSON::encode(i);
    }
    // Inputs where a fast parse path is easily one unit off.
    EXPECT_EQ(json::parse("2.2250738585072011e-308").as_double(), 2.2250738585072011e-308);
    // These are more digits than a double can hold, and the nearest double is the one written 0.1.
    EXPECT_EQ(json::parse("0.1000000000000000055511151231257827").as_double(), 0.1);
    // This is 2^53 + 1, which no double represents. Getting it back exactly shows that integers
    // are not routed through a double, which would give 9007199254740992.
    EXPECT_EQ(json::parse("9007199254740993").as_int64(), 9007199254740993);
}

TEST(CoreJSONTree, ToValueMatchesTextEncoding) {
    Everything e{3,
                 2.5,
                 false,
                 at("2030-01-02T03:04:05Z"),
                 {{"a", 1.0}},
                 {{"k", 2}},
                 std::nullopt,
                 LenientKind::hourly,
                 boost::json::value(nullptr)};
    // Both routes must give the same text, so a change to how either one writes a field has to be
    // made in the other.
    EXPECT_EQ(CoreJSON::write(CoreJSON::toValue(e)), CoreJSON::encode(e));
    // Equality holds because the timestamp has no fraction to lose.
    EXPECT_EQ(CoreJSON::fromValue<Everything>(CoreJSON::toValue(e)), e);
}

TEST(CoreJSONTimestamps, AddingSecondsSaturatesAtTheEnds) {
    // The ends of int64 microseconds lie about 9.22e12 seconds either side of 1970. Hence 9.3e12
    // seconds from now is clamped to the highest value, while 9.2e12 still fits and must be exact.
    const Timestamp lowest = Timestamp::fromMicroseconds(std::numeric_limits<std::int64_t>::min());
    const Timestamp highest = Timestamp::fromMicroseconds(std::numeric_limits<std::int64_t>::max());
    const Timestamp now = at("2025-03-01T09:30:00Z");
    EXPECT_EQ(now.addingSeconds(1e15), highest);
    EXPECT_EQ(now.addingSeconds(9.3e12), highest);
    EXPECT_EQ(now.addingSeconds(9.2e12), now + std::chrono::seconds(9200000000000));
    EXPECT_EQ(now.addingSeconds(-1e15), lowest);
    EXPECT_EQ(now.addingSeconds(std::numeric_limits<double>::infinity()), highest);
    EXPECT_EQ(now.addingSeconds(-std::numeric_limits<double>::infinity()), lowest);
    // NaN has no direction to saturate toward, so the time stays as it was.
    EXPECT_EQ(now.addingSeconds(std::nan("")), now);
    EXPECT_EQ(highest.addingSeconds(1), highest);
    EXPECT_EQ(lowest.addingSeconds(-1), lowest);
    // Fractions of a second count: -90.5 seconds is exactly 90500000 microseconds earlier.
    EXPECT_EQ(now.addingSeconds(-90.5), now - std::chrono::microseconds(90500000));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
