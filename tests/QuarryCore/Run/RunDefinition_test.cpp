#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/CachedRun.h"
#include "QuarryCore/Run/ReadDerivation.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

CachedRun cached(std::string surface, std::string hash, Timestamp completedAt) {
    return CachedRun{SurfaceKey{std::move(surface)},
                     RefreshDepth::quick,
                     std::move(hash),
                     "abc",
                     1,
                     "grok-build",
                     RunResult{},
                     RunReceipts{1, 0, 1, 0, 0, false, {}, {}},
                     completedAt};
}

TEST(RunDefinitionHasher, PublishedFNV1aValues) {
    EXPECT_EQ(RunDefinitionHasher::stableHash(""), "cbf29ce484222325");
    EXPECT_EQ(RunDefinitionHasher::stableHash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(RunDefinitionHasher::stableHash("search|abc"), "d6581c75308baca1");
    EXPECT_EQ(RunDefinitionHasher::stableHash("search|"), "1ceeb9c827a5502f");
    // Bytes as stored: no folding or normalisation.
    EXPECT_NE(RunDefinitionHasher::stableHash("A"), RunDefinitionHasher::stableHash("a"));
    EXPECT_NE(RunDefinitionHasher::stableHash("\xc3\xa9"),
              RunDefinitionHasher::stableHash("e\xcc\x81"));
}

TEST(RunDefinitionHasher, FingerprintTrimsOnlyTheQuery) {
    RunContext context{SurfaceKey::search("x"), RunDefinitionSource::search("  abc\n"),
                       "grok-build", 1};
    EXPECT_EQ(RunDefinitionHasher::fingerprint(context),
              (RunDefinitionFingerprint{"d6581c75308baca1", "abc"}));
    RunContext other{SurfaceKey::home(), RunDefinitionSource::search("abc"), "other", 7};
    EXPECT_EQ(RunDefinitionHasher::fingerprint(other), RunDefinitionHasher::fingerprint(context));
    EXPECT_EQ(RunDefinitionHasher::fingerprint(
                  RunContext{SurfaceKey::home(), RunDefinitionSource::search(" \u2003\t"), "m", 1}),
              (RunDefinitionFingerprint{"1ceeb9c827a5502f", ""}));
    EXPECT_NE(RunDefinitionHasher::fingerprint("ABC").hash,
              RunDefinitionHasher::fingerprint("abc").hash);
}

TEST(RunDefinitionSource, OneKeyForm) {
    RunContext context{SurfaceKey::search("q"), RunDefinitionSource::search("q"), "grok-build", 1};
    EXPECT_EQ(CoreJSON::toValue(context), boost::json::parse(R"({"surface":"search:q",
        "source":{"search":{"query":"q"}},"model":"grok-build","schemaVersion":1})"));
    testing::expectRoundTrip(context, "context");
    EXPECT_EQ(CoreJSON::decode<RunDefinitionSource>(R"({"search":{"query":"q","x":1},"y":2})"),
              RunDefinitionSource::search("q"));
    try {
        CoreJSON::decode<RunDefinitionSource>("{}");
        FAIL() << "an empty object decoded";
    } catch (const json::DecodeError& e) {
        EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
    }
    EXPECT_THROW(CoreJSON::decode<RunDefinitionSource>(R"({"search":{"query":3}})"),
                 json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<RunDefinitionFingerprint>(R"({"hash":"h"})"), json::DecodeError);
}

TEST(ReadDerivation, ResultIdInRoundedMilliseconds) {
    EXPECT_EQ(ReadDerivation::resultId(cached("s", "h", Timestamp::fromMicroseconds(1500))), "h:2");
    EXPECT_EQ(ReadDerivation::resultId(cached("s", "h", Timestamp::fromMicroseconds(1499))), "h:1");
    EXPECT_EQ(ReadDerivation::resultId(cached("s", "h", Timestamp::fromMicroseconds(-1500))),
              "h:-2");
    EXPECT_EQ(ReadDerivation::resultId(cached("s", "", Timestamp::fromSeconds(1700000000))),
              ":1700000000000");
}

TEST(ReadDerivation, UnreadByTimesAndCursor) {
    const Timestamp t0 = Timestamp::fromSeconds(1000), t1 = Timestamp::fromSeconds(2000);
    EXPECT_FALSE(ReadDerivation::hasUnread(std::nullopt, std::nullopt));
    EXPECT_FALSE(ReadDerivation::hasUnread(std::nullopt, t0));
    EXPECT_TRUE(ReadDerivation::hasUnread(t0, std::nullopt));
    EXPECT_FALSE(ReadDerivation::hasUnread(t0, t0));
    EXPECT_TRUE(ReadDerivation::hasUnread(t1, t0));

    const CachedRun run = cached("search:a", "h", t1);
    const std::string id = ReadDerivation::resultId(run);
    struct Row {
        const char* label;
        std::optional<ReadCursor> cursor;
        bool unread;
    };
    const std::vector<Row> rows{
        {"no cursor", std::nullopt, true},
        {"other surface, later", ReadCursor{SurfaceKey{"search:b"}, t1 + std::chrono::hours(1), id},
         true},
        {"right id, viewed before completion", ReadCursor{run.surface, t0, id}, true},
        {"older id, viewed later", ReadCursor{run.surface, t1 + std::chrono::hours(1), "h:1"},
         true},
        {"right id, viewed at completion", ReadCursor{run.surface, t1, id}, false},
        {"empty id, viewed later", ReadCursor{run.surface, t1 + std::chrono::seconds(1), ""},
         false},
        {"empty id, viewed earlier", ReadCursor{run.surface, t0, ""}, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReadDerivation::hasUnread(run, row.cursor), row.unread) << row.label;
}

TEST(ReadDerivation, DefinitionChangedAgainstTheCurrentSurface) {
    const Timestamp t = Timestamp::fromSeconds(1000);
    const CachedRun unknown = cached("search:abc", "unknown", t);
    EXPECT_FALSE(ReadDerivation::definitionChanged(std::nullopt, "x"));
    EXPECT_FALSE(ReadDerivation::definitionChanged(unknown, std::nullopt));
    EXPECT_FALSE(ReadDerivation::definitionChanged(unknown, ""));
    EXPECT_FALSE(ReadDerivation::definitionChanged(unknown, "unknown"));
    EXPECT_TRUE(ReadDerivation::definitionChanged(cached("s", "abc", t), "unknown"));
    EXPECT_TRUE(ReadDerivation::definitionChanged(cached("s", "", t), "abc"));

    // The check the backend makes: the surface's current definition, not a constant.
    EXPECT_EQ(ReadDerivation::currentDefinitionHash(SurfaceKey{"search:  abc "}),
              "d6581c75308baca1");
    EXPECT_EQ(ReadDerivation::currentDefinitionHash(SurfaceKey::home()), std::nullopt);
    EXPECT_EQ(ReadDerivation::currentDefinitionHash(SurfaceKey::monitor("m")), std::nullopt);
    struct Row {
        const char* label;
        CachedRun run;
        bool changed;
    };
    const std::vector<Row> rows{
        {"same query", cached("search:abc", "d6581c75308baca1", t), false},
        {"same query, blanks in the key", cached("search: abc\n", "d6581c75308baca1", t), false},
        {"query edited since", cached("search:abcd", "d6581c75308baca1", t), true},
        {"made from empty parameters", unknown, false},
        {"home surface", cached("home", "d6581c75308baca1", t), false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReadDerivation::isCachedRunDefinitionChanged(row.run), row.changed) << row.label;
}

TEST(CachedRun, NineRequiredKeysAndWholeSeconds) {
    CachedRun run = cached("search:a", "h", Timestamp::fromSeconds(1700000000));
    auto keys = testing::topLevelKeys(run);
    EXPECT_EQ(keys, (std::vector<std::string>{"completedAt", "definitionHash", "definitionSummary",
                                              "depth", "model", "receipts", "result",
                                              "schemaVersion", "surface"}));
    testing::expectRoundTrip(run, "cached run");
    for (const auto& key : keys) {
        auto v = CoreJSON::toValue(run);
        v.as_object().erase(key);
        EXPECT_THROW(CoreJSON::fromValue<CachedRun>(v), json::DecodeError) << key;
    }
    auto bad = CoreJSON::toValue(run);
    bad.as_object()["result"] = boost::json::parse(R"({"type":"monitor","search":[]})");
    EXPECT_THROW(CoreJSON::fromValue<CachedRun>(bad), json::DecodeError);

    ReadCursor cursor{SurfaceKey::home(), Timestamp::fromSeconds(5), ""};
    testing::expectRoundTrip(cursor, "cursor with empty result id");

    // The file keeps whole seconds, so an id taken before writing can differ after reading.
    CachedRun fractional = cached("search:a", "h", Timestamp::fromMicroseconds(1700000000250000));
    auto back = CoreJSON::decode<CachedRun>(CoreJSON::encode(fractional));
    EXPECT_EQ(ReadDerivation::resultId(fractional), "h:1700000000250");
    EXPECT_EQ(ReadDerivation::resultId(back), "h:1700000000000");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
