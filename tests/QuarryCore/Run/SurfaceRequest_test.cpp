/*
 * Covers the text form of surface keys and the JSON form of run parameters and requests. A key is
 * a plain string whose kind is read from its prefix when asked for, so odd text is still a legal
 * key; fromCallerText is the stricter entrance for outside input. Requests carry a key, a depth
 * and tagged parameters, each decoded without checking it against the others.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunRequest.h"
#include "QuarryCore/Run/SurfaceKey.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Matching is exact and case-sensitive, and whatever is neither "home" nor prefixed "monitor:"
// falls back to search, even the empty string.
TEST(SurfaceKey, KindByExactPrefix) {
    const std::vector<std::pair<std::string, SurfaceKind>> rows{
        {"home", SurfaceKind::home},         {"Home", SurfaceKind::search},
        {"home ", SurfaceKind::search},      {"", SurfaceKind::search},
        {"search:", SurfaceKind::search},    {"search:  x ", SurfaceKind::search},
        {"monitor:", SurfaceKind::monitors}, {"monitor:m-1", SurfaceKind::monitors},
        {"monitors", SurfaceKind::search},   {"monitors:m-1", SurfaceKind::search},
    };
    for (const auto& [raw, kind] : rows) EXPECT_EQ(SurfaceKey{raw}.kind(), kind) << raw;
    // The kind is written in the plural while the key prefix is the singular "monitor:", so the
    // two strings are not interchangeable.
    EXPECT_EQ(rawValue(SurfaceKind::monitors), "monitors");
    EXPECT_EQ(SurfaceKey::monitor("m-1").rawValue, "monitor:m-1");
    // The factories keep the text as given; trimming happens later, in searchQuery().
    EXPECT_EQ(SurfaceKey::search(" a ").rawValue, "search: a ");
    EXPECT_EQ(SurfaceKey::search("").rawValue, "search:");
    EXPECT_EQ(SurfaceKey::home().rawValue, "home");
    EXPECT_EQ(CoreJSON::decode<SurfaceKind>(R"("monitors")"), SurfaceKind::monitors);
    EXPECT_THROW(CoreJSON::decode<SurfaceKind>(R"("monitor")"), json::DecodeError);
}

// The text after the prefix is trimmed. If nothing is left, or there is no search prefix, the
// whole raw key comes back untrimmed.
TEST(SurfaceKey, QueryAndCallerText) {
    EXPECT_EQ(SurfaceKey{"search:  rust jobs \n"}.searchQuery(), "rust jobs");
    EXPECT_EQ(SurfaceKey{"search:   "}.searchQuery(), "search:   ");
    EXPECT_EQ(SurfaceKey{"home"}.searchQuery(), "home");

    // Outer whitespace is trimmed before the key is judged. An empty search, a monitor key and a
    // bare identifier are refused, though SurfaceKey itself can hold such text.
    EXPECT_EQ(SurfaceKey::fromCallerText("  home\n"), SurfaceKey::home());
    EXPECT_EQ(SurfaceKey::fromCallerText(" search:x "), SurfaceKey{"search:x"});
    EXPECT_EQ(SurfaceKey::fromCallerText("search:"), std::nullopt);
    EXPECT_EQ(SurfaceKey::fromCallerText("monitor:m"), std::nullopt);
    EXPECT_EQ(SurfaceKey::fromCallerText("3F2504E0-4F89-11D3-9A0C-0305E82C3301"), std::nullopt);
}

TEST(RunParams, TaggedForms) {
    EXPECT_EQ(CoreJSON::toValue(RunParams::empty()), boost::json::parse(R"({"type":"empty"})"));
    auto search = RunParams::searchParams({"rust", 0});
    EXPECT_EQ(CoreJSON::toValue(search),
              boost::json::parse(R"({"type":"search","search":{"query":"rust","limit":0}})"));
    testing::expectRoundTrip(search, "search");
    testing::expectRoundTrip(RunParams::empty(), "empty");

    // The tag decides what is read: a search payload beside "empty" is ignored, and the result
    // equals empty().
    EXPECT_EQ(CoreJSON::decode<RunParams>(R"({"type":"empty","search":{"query":"x","limit":5}})"),
              RunParams::empty());
    // No range check on decoding, so a negative limit reaches the caller unchanged.
    EXPECT_EQ(CoreJSON::decode<RunParams>(R"({"type":"search","search":{"query":"q","limit":-3}})")
                  .search->limit,
              -3);
    // In turn: payload missing, tag in the wrong case, tag missing, limit missing, and a bare
    // string instead of an object.
    for (const char* bad :
         {R"({"type":"search"})", R"({"type":"Search","search":{"query":"q","limit":1}})",
          R"({"search":{"query":"q","limit":1}})", R"({"type":"search","search":{"query":"q"}})",
          R"("empty")"})
        EXPECT_THROW(CoreJSON::decode<RunParams>(bad), json::DecodeError) << bad;
}

TEST(RunRequest, FieldsAreIndependentAndStrict) {
    // The home surface with search parameters is accepted, since surface and params need not
    // agree.
    RunRequest homeSearch{SurfaceKey::home(), RefreshDepth::deep,
                          RunParams::searchParams({"q", 10})};
    testing::expectRoundTrip(homeSearch, "home with search parameters");
    EXPECT_EQ(CoreJSON::toValue(homeSearch).at("surface"), boost::json::value("home"));

    // An empty surface string decodes and the unknown key is ignored; strictness covers missing
    // fields, wrong types and unknown names.
    auto read = CoreJSON::decode<RunRequest>(
        R"({"surface":"","depth":"quick","params":{"type":"empty"},"other":1})");
    EXPECT_EQ(read.surface.rawValue, "");
    for (const char* bad :
         {R"({"surface":{"rawValue":"home"},"depth":"quick","params":{"type":"empty"}})",
          R"({"surface":"home","depth":"Deep","params":{"type":"empty"}})",
          R"({"surface":"home","depth":"quick"})"})
        EXPECT_THROW(CoreJSON::decode<RunRequest>(bad), json::DecodeError) << bad;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
