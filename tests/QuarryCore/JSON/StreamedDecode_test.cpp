// A record read in pieces, entry by entry, decodes to what the whole tree decodes to: the same
// record or the same error, however the text is cut.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Record.h"
#include "tests/support/StreamedDecodeCheck.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Written either as a bare string or as {"text": ...}.
struct Label {
    std::string text;
    // A plain string becomes the text directly, and an object goes through decodeMember, which is
    // given the path to report from. The call to fail must not return, because get_object does not
    // check the kind of value itself.
    static Label qyDecodeJSON(const boost::json::value& v, const json::PathFrame* path) {
        if (v.is_string()) return Label{std::string(v.get_string())};
        if (!v.is_object()) json::fail(path, "expected a label");
        Label out;
        json::decodeMember(v.get_object(), "text", out.text, path);
        return out;
    }
    bool operator==(const Label&) const = default;
};
QY_RECORD(Label, text)

struct Entry {
    std::string name;
    std::optional<double> score;
    std::uint64_t big = 0;
    std::int64_t small = 0;
    std::vector<Label> labels;
    std::optional<std::int64_t> rank;
    // Derived from name once decoding is done, so a number given for it in the text is
    // overwritten.
    std::size_t nameLength = 0;
    // Absent in older texts: stays as a fresh entry has it.
    std::string origin;
    // Returning true accepts the missing key with whatever out holds by then. Returning false
    // leaves the key to the ordinary handling, where a missing optional such as rank becomes empty
    // and a missing required key is an error.
    static bool qyDefaultForMissing(std::string_view key, Entry& out) {
        if (key == "nameLength" || key == "origin") return true;
        if (key == "big") {
            // 7 differs from the initial 0 of the field, so a result shows whether this hook ran
            // or the field was merely left alone.
            out.big = 7;
            return true;
        }
        return false;
    }
    // Runs on the finished fields, since it needs name. The length counts bytes, not characters.
    static void qyAfterDecode(const boost::json::object&, Entry& out) {
        out.nameLength = out.name.size();
    }
    // The comparison takes in nameLength and big too, so a hook that ran on only one of the two
    // ways of reading shows up as a difference.
    bool operator==(const Entry&) const = default;
};
QY_RECORD(Entry, name, score, big, small, labels, rank, nameLength, origin)

struct Book {
    std::int64_t version = 0;
    std::map<std::string, Entry> entries;
    // Two levels of maps, so that the entries of this member are themselves objects with free keys
    // rather than records.
    std::map<std::string, std::map<std::string, std::int64_t>> nested;
    std::map<std::string, std::int64_t> plain;
    std::optional<std::string> note;
    // Only plain has a default here. It is not an empty map, so a missing member can be told from
    // "plain": {} in the text.
    static bool qyDefaultForMissing(std::string_view key, Book& out) {
        if (key == "plain") {
            out.plain = {{"defaulted", 1}};
            return true;
        }
        return false;
    }
    bool operator==(const Book&) const = default;
};
QY_RECORD(Book, version, entries, nested, plain, note)

// Keeps its whole value, sharing the memory of the tree it was read from.
struct Kept {
    // Holds the undecoded value, which makes the lifetime of the entry's memory matter after the
    // decoding call has returned.
    std::vector<boost::json::value> raw;
    static Kept qyDecodeJSON(const boost::json::value& v, const json::PathFrame*) {
        Kept out;
        out.raw.push_back(v);
        return out;
    }
    bool operator==(const Kept&) const = default;
};
QY_RECORD(Kept, raw)

struct Archive {
    // Entries that hold on to their tree, followed in the record by a plain map of strings that is
    // read after them.
    std::map<std::string, Kept> kept;
    std::map<std::string, std::map<std::string, std::string>> plain;
    bool operator==(const Archive&) const = default;
};
QY_RECORD(Archive, kept, plain)

using Outcome = testing::DecodeOutcome<Book>;

// Fixes the record type to Book. The outcome is returned so that a test can also check the value,
// error or path, because agreement alone would not show that the shared answer is right.
Outcome expectBothAgree(const std::string& text) {
    return testing::expectStreamedDecodeAgrees<Book>(text);
}

// Packs the edge values into one text: the largest uint64, the smallest int64, an integer written
// as 2e3, a number too small for a double, and 9007199254740993, which is 2^53 + 1 and would be
// rounded if it passed through a double. It ends with its closing brace, so every shorter prefix
// is incomplete, which the truncation test relies on.
const std::string valid =
    R"({"version": 3, "note": "caf\u00e9 \"quoted\" \\ \n\ud83d\ude00 /",)"
    R"( "entries": {"a\u00e9": {"name": "first\tname", "score": 0.1, "big": 18446744073709551615,)"
    R"( "small": -9223372036854775808, "labels": ["x", {"text": "y\u0041"}], "rank": null},)"
    R"( "b": {"name": "", "score": 2.2250738585072011e-308, "small": 2e3, "labels": []},)"
    R"( "c": {"name": "c", "score": 1e-400, "small": 0, "labels": [], "rank": 9007199254740993}},)"
    R"( "nested": {"x": {"p": 1, "q": -2}, "y": {}}, "plain": {"k": 5}})";

TEST(StreamedDecode, AgreesWithTheTreeOnValidTexts) {
    const Outcome tree = expectBothAgree(valid);
    ASSERT_TRUE(tree.value) << tree.error;
    const Book& b = *tree.value;
    EXPECT_EQ(b.note, "caf\u00e9 \"quoted\" \\ \n\U0001F600 /");
    ASSERT_EQ(b.entries.size(), 3u);
    const Entry& a = b.entries.at("a\u00e9");
    EXPECT_EQ(a.name, "first\tname");
    // Five letters, one tab and four letters make 10 bytes. The escape \t counts as the one byte
    // it decodes to.
    EXPECT_EQ(a.nameLength, 10u);
    EXPECT_EQ(a.big, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(a.small, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(a.labels, (std::vector<Label>{{"x"}, {"yA"}}));
    // Entry b has no big, so the 7 comes from the default hook.
    EXPECT_EQ(b.entries.at("b").big, 7u);
    EXPECT_EQ(b.entries.at("b").small, 2000);
    // Correctly rounded, where a fast path is one unit off; underflow keeps the tiny value.
    EXPECT_EQ(b.entries.at("b").score, 2.2250738585072011e-308);
    EXPECT_EQ(b.entries.at("c").score, 0.0);
    EXPECT_EQ(b.entries.at("c").rank, 9007199254740993);
    EXPECT_EQ(b.nested.at("x").at("q"), -2);
    // The default for plain must not be merged in: the map holds only the key from the text.
    EXPECT_EQ(b.plain, (std::map<std::string, std::int64_t>{{"k", 5}}));

    // Members in any order, whitespace anywhere, maps absent where a default stands in.
    expectBothAgree(" \n{ \"plain\" : { } , \"nested\" : { } , \"entries\" : { } , "
                    "\"version\" : 1 } \n\t ");
    // Without plain the hook supplies its map, while the missing note simply stays empty.
    const Outcome defaulted = expectBothAgree(R"({"version":1,"entries":{},"nested":{}})");
    ASSERT_TRUE(defaulted.value);
    EXPECT_EQ(defaulted.value->plain, (std::map<std::string, std::int64_t>{{"defaulted", 1}}));
    EXPECT_EQ(defaulted.value->note, std::nullopt);
}

TEST(StreamedDecode, RepeatedKeysKeepTheirLastValue) {
    const std::string entry = R"({"name":"n","small":1,"labels":[]})";
    // The checks after the loop pick cases by position, [1] and [8], so a new case belongs at the
    // end.
    const std::string cases[] = {
        // An entry twice, the first one broken.
        R"({"version":1,"nested":{},"entries":{"a":{"name":5},"b":)" + entry + R"(,"a":)" + entry +
            "}}",
        // A streamed member twice, then as null or as something else.
        R"({"version":1,"nested":{},"entries":{"a":{"name":5}},"entries":{"b":)" + entry + "}}",
        R"({"version":1,"nested":{"x":{"p":1}},"entries":{},"nested":{"y":{}}})",
        R"({"version":1,"nested":{},"entries":{},"plain":{"k":1},"plain":null})",
        R"({"version":1,"nested":{},"entries":{},"plain":[],"plain":{"k":2}})",
        R"({"version":1,"nested":{},"entries":{"b":)" + entry + R"(},"entries":[]})",
        R"({"version":1,"version":2,"nested":{},"entries":{}})",
        // The last occurrence is decoded afresh, not over the first one.
        R"({"version":1,"nested":{},"entries":{"a":{"name":"n","small":1,"labels":[],)"
        R"("origin":"o","rank":2},"a":)" +
            entry + "}}",
        // The broken entry comes first in the tree, at its first place, with its last value.
        R"({"version":1,"nested":{},"entries":{"a":)" + entry +
            R"(,"b":{"name":6},"a":{"name":7}}})",
    };
    // Some of these texts end in an error and some in a record, so the loop asks only for
    // agreement.
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        expectBothAgree(text);
    }
    const Outcome last = expectBothAgree(cases[1]);
    ASSERT_TRUE(last.value);
    // The second entries object replaces the first one whole. Its broken entry a must neither
    // remain nor cause an error.
    EXPECT_EQ(last.value->entries.count("a"), 0u);
    // Both a and b are broken. The first place of a is before b, so the error is reported there,
    // with the later value {"name":7} as its cause.
    EXPECT_EQ(expectBothAgree(cases[8]).path, "entries.a.name");
}

TEST(StreamedDecode, AgreesWithTheTreeOnErrors) {
    // Covers text that is not JSON, JSON that is not an object, and objects with missing or
    // wrongly typed members. For small, 1e19 exceeds the int64 limit of about 9.22e18 and 1.5 has
    // a fraction, whereas 2e3 in the valid text is accepted as 2000.
    const std::string cases[] = {
        "",
        "   ",
        "{",
        "[]",
        "5",
        "\"text\"",
        "null",
        R"({"version":1,"nested":{},"entries":{}} x)",
        R"({"version":1,"nested":{},"entries":{}}{})",
        R"({"version":1,"nested":{},"entries":{},})",
        R"({"version":1,"nested":{},"entries":{}} // note)",
        "{\"version\":1,\"nested\":{},\"entries\":{\"\xFF\":{}}}",
        R"({"version":1,"nested":{},"entries":{"a":{"name":"n","small":1e999,"labels":[]}}})",
        R"({"version":1,"nested":{},"entries":{"a":{"name":"n","small":1e19,"labels":[]}}})",
        R"({"version":1,"nested":{},"entries":{"a":{"name":"n","small":1.5,"labels":[]}}})",
        R"({"version":1,"nested":{},"entries":{"a":5}})",
        R"({"version":1,"nested":{},"entries":[]})",
        R"({"version":1,"nested":{},"entries":null})",
        R"({"version":1,"nested":{}})",
        R"({"version":1,"nested":{"x":{"p":"1"}},"entries":{}})",
        R"({"version":1,"nested":{},"entries":{"a":{"name":"n","small":1,"labels":[7]}}})",
        // The first error in declaration order wins, wherever it stands in the text.
        R"({"plain":{"k":"v"},"nested":{"x":[]},"entries":{"a":{}},"version":"1"})",
        R"({"plain":{"k":"v"},"nested":{"x":[]},"entries":{"a":{}},"version":1})",
        R"({"entries":{"a":{}},"version":1,"nested":{}, "x": 1e999})",
        R"({"version":1,"nested":{},"entries":{"a":)" + std::string(200, '[') +
            std::string(200, ']') + "}}",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        const Outcome tree = expectBothAgree(text);
        // Without this, two readers that both accepted a broken text would count as agreeing.
        EXPECT_FALSE(tree.value);
    }
}

TEST(StreamedDecode, AgreesWithTheTreeOnEveryTruncation) {
    // The full length is left out because that text is valid. The cuts fall inside escapes,
    // numbers, keys and literals, and none of them may yield a record.
    for (std::size_t length = 0; length < valid.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        EXPECT_FALSE(expectBothAgree(valid.substr(0, length)).value);
    }
}

TEST(StreamedDecode, EntriesThatKeepTheirTreeOutliveTheNextEntry) {
    std::string text = R"({"kept":{)";
    // Builds k0 to k49, with a comma before each but the first. Forty letters are too long to be
    // stored inside the string value itself, so they occupy memory of the tree, which is what
    // could be reused too early.
    for (int i = 0; i < 50; ++i)
        text += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":{\"text\":\"" +
                                  std::string(40, static_cast<char>('a' + i % 26)) + "\",\"n\":[" +
                                  std::to_string(i) + "]}");
    text += R"(},"plain":{"p":{"a":"b"}}})";
    const auto tree = testing::expectStreamedDecodeAgrees<Archive>(text);
    ASSERT_TRUE(tree.value) << tree.error;
    // k27 is read after 22 later entries and the whole of plain have been decoded. Had its memory
    // been reused, the 27 would be gone.
    EXPECT_EQ(tree.value->kept.at("k27").raw.at(0).at("n").at(0), 27);
}

TEST(StreamedDecode, HandsEachEntryOverAsSoonAsItIsComplete) {
    const std::string text =
        R"({"note":"n","entries":{"a":{"x":[1,2]},"b":"s","c":3},"plain":{"k":{"v":true}}})";
    // A piece size of 1 makes the offsets exact enough to tell at which byte an entry was handed
    // over.
    testing::TextPieces pieces{text, 1};
    std::uint64_t readUpTo = 0;
    const json::TextSource source = [&](std::uint64_t offset) {
        // Remembers the latest offset asked for, which the entry callback compares with the end of
        // its entry.
        readUpTo = offset;
        return pieces.source()(offset);
    };
    static constexpr std::string_view keys[] = {"entries", "plain"};
    std::vector<std::string> seen;
    // The callbacks refer to the local variables above, so these must live until parseStreamed
    // returns.
    json::StreamedMembers members;
    members.keys = keys;
    members.entry = [&](std::size_t member, std::string& key, const boost::json::value& v) {
        // The entry is handed over before more than the byte after it is read.
        const std::string expected = key + "\":" + boost::json::serialize(v);
        // Searching for the serialized entry works only because the text has no blanks and each
        // entry occurs once. The byte after an entry may be needed: the 3 of c could go on with
        // another digit until the brace is seen.
        const std::size_t at = text.find(expected);
        // A failed assertion leaves only this callback, not the test, so parsing goes on
        // afterwards.
        ASSERT_NE(at, std::string::npos) << expected;
        EXPECT_LE(readUpTo, at + expected.size());
        seen.push_back(std::string(keys[member]) + "." + key);
    };
    // Each member key occurs once in this text, so nothing handed over may be taken back.
    members.clear = [](std::size_t) { FAIL(); };
    const json::StreamedParse parsed = json::parseStreamed(source, members);
    ASSERT_TRUE(parsed.complete);
    EXPECT_EQ(seen, (std::vector<std::string>{"entries.a", "entries.b", "entries.c", "plain.k"}));
    // Streamed members do not appear in the remaining tree, only note does.
    EXPECT_EQ(boost::json::serialize(parsed.rest), R"({"note":"n"})");
    // Neither the two keys nor the four entries give 3. It is the sum of bit 0 for entries and bit
    // 1 for plain.
    EXPECT_EQ(parsed.streamed, 3u);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
