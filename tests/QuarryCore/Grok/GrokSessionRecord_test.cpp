/*
 * Tests the stored session record: when it can be resumed, which key it matches, how a listing is
 * ordered and how strictly its JSON is read. Matching compares four text fields exactly apart from
 * Unicode canonical equivalence, and the hash has to follow the same rule so that keys work in
 * unordered containers. GrokSessionsJSON::make sorts a listing, while direct construction and
 * decoding leave the order alone. Times are written in whole seconds and read just as strictly, so
 * a record with a fraction does not survive a round trip unchanged.
 */
#include <unordered_set>

#include <gtest/gtest.h>

#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Grok/GrokSessionsJSON.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp kTen = Timestamp::fromSeconds(1767261600); // 2026-01-01T10:00:00Z

GrokSessionRecord record(std::string id, Timestamp lastUsed,
                         GrokSessionStatus status = GrokSessionStatus::active,
                         std::string vendor = "vs") {
    // Filled by position: id, context, source, model, working directory, vendor session, creation
    // time, last use, last prompt, status. The text fields next to each other share a type, so a
    // swap would still compile.
    return {std::move(id),     "ctx", "grok",   "grok-build", "/work",
            std::move(vendor), kTen,  lastUsed, "p",          status};
}

TEST(GrokSessionRecord, Resumable) {
    struct Case {
        GrokSessionStatus status;
        std::string vendor;
        bool resumable;
    };
    // A record is resumable when it is active and its vendor session id is not empty. The id is
    // not trimmed, so a single space counts as one.
    const Case cases[] = {
        {GrokSessionStatus::active, "", false},          {GrokSessionStatus::active, " ", true},
        {GrokSessionStatus::active, "vs-1", true},       {GrokSessionStatus::stale, "vs-1", false},
        {GrokSessionStatus::invalidated, "vs-1", false},
    };
    for (const auto& c : cases) {
        auto r = record("a", kTen, c.status, c.vendor);
        EXPECT_EQ(r.isResumable(), c.resumable) << rawValue(c.status) << " '" << c.vendor << "'";
        // Matching ignores status and vendor id: a stale record still matches its own key.
        EXPECT_TRUE(r.matches(r.key()));
    }
}

TEST(GrokSessionRecord, MatchingIsExactButCanonical) {
    auto r = record("a", kTen);
    using Key = GrokSessionRecord::Key;
    // Nothing is normalised as a path or trimmed: a trailing slash, another letter case or a
    // trailing space makes a different key.
    EXPECT_TRUE(r.matches(Key{"ctx", "grok", "grok-build", "/work"}));
    EXPECT_FALSE(r.matches(Key{"ctx", "grok", "grok-build", "/work/"}));
    EXPECT_FALSE(r.matches(Key{"ctx", "grok", "grok-build", "/Work"}));
    EXPECT_FALSE(r.matches(Key{"ctx ", "grok", "grok-build", "/work"}));

    // "café" precomposed and decomposed are one key, and hash alike.
    Key composed{"caf\u00e9", "grok", "grok-build", "/w"};
    Key decomposed{"cafe\u0301", "grok", "grok-build", "/w"};
    EXPECT_EQ(composed, decomposed);
    // Equal keys must hash alike, or the set below would look in the wrong bucket and miss the
    // decomposed spelling.
    EXPECT_EQ(std::hash<Key>{}(composed), std::hash<Key>{}(decomposed));
    std::unordered_set<Key> keys{composed};
    EXPECT_TRUE(keys.contains(decomposed));
    auto r2 = record("a", kTen);
    r2.contextId = "cafe\u0301";
    r2.workingDir = "/w";
    EXPECT_TRUE(r2.matches(composed));
    // Whole records follow the same rule, so two that differ only in how the accent is spelled
    // compare equal.
    auto r3 = r2;
    r3.contextId = "caf\u00e9";
    EXPECT_EQ(r2, r3);
}

TEST(GrokSessionsJSON, MakeSortsNewestFirstStably) {
    const Timestamp twelve = kTen.addingSeconds(7200);
    auto a = record("A", kTen), b = record("B", twelve), c = record("C", twelve);
    auto ids = [](const GrokSessionsJSON& list) {
        std::string out;
        for (const auto& s : list.sessions) out += s.id;
        return out;
    };
    // B and C share a time, so their order can come only from the input. Giving them in both
    // orders tells a stable sort from one that breaks ties by id, which would give the same answer
    // twice.
    EXPECT_EQ(ids(GrokSessionsJSON::make(std::nullopt, {a, b, c})), "BCA");
    EXPECT_EQ(ids(GrokSessionsJSON::make(std::nullopt, {c, b, a})), "CBA");

    // Decoding keeps the array's order.
    GrokSessionsJSON oldestFirst{"ctx", {a, b}};
    auto back = CoreJSON::decode<GrokSessionsJSON>(CoreJSON::encode(oldestFirst));
    EXPECT_EQ(ids(back), "AB");
}

TEST(GrokSessionsJSON, EncodedForm) {
    // An absent context id leaves no key, but an empty list is still written as an array.
    EXPECT_EQ(CoreJSON::encode(GrokSessionsJSON{std::nullopt, {}}), "{\n  \"sessions\": []\n}");
    auto r = record("a", kTen);
    r.lastPrompt.reset();
    auto text = CoreJSON::encode(GrokSessionsJSON{"ctx", {r}});
    EXPECT_NE(text.find("\"contextId\": \"ctx\""), std::string::npos);
    EXPECT_EQ(text.find("lastPrompt"), std::string::npos);
    EXPECT_NE(text.find("\"lastUsedAt\": \"2026-01-01T10:00:00Z\""), std::string::npos);
}

TEST(GrokSessionRecord, FractionOfASecondIsDropped) {
    // The writer drops the 700 milliseconds, so the record read back differs from the original.
    // The strict reader refuses a fractional time, so writing one would make the record
    // unreadable.
    auto r = record("a", kTen + std::chrono::milliseconds(700));
    auto back = CoreJSON::decode<GrokSessionRecord>(CoreJSON::encode(r));
    EXPECT_NE(back, r);
    EXPECT_EQ(back.lastUsedAt, kTen);
}

TEST(GrokSessionRecord, StrictReading) {
    // The valid text already carries a null lastPrompt, an empty vendor id and an unknown key,
    // which shows that these three are accepted.
    const std::string good =
        R"({"id":"i","contextId":"c","sourceId":"grok","modelId":"m","workingDir":"/w",)"
        R"("vendorSessionId":"","createdAt":"2026-01-01T10:00:00Z",)"
        R"("lastUsedAt":"2026-01-01T10:00:00Z","lastPrompt":null,"status":"stale","extra":1})";
    auto r = CoreJSON::decode<GrokSessionRecord>(good);
    EXPECT_FALSE(r.lastPrompt);
    EXPECT_EQ(r.status, GrokSessionStatus::stale);

    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        // If the searched text is missing, find returns npos and replace throws std::out_of_range,
        // so a stale pattern cannot quietly leave the valid text in place.
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string bad[] = {
        replaced(R"("status":"stale")", R"("status":"Active")"),
        replaced(R"("status":"stale")", R"("status":"expired")"),
        replaced(R"("id":"i",)", ""),
        replaced(R"("vendorSessionId":"")", R"("vendorSessionId":null)"),
        replaced(R"("createdAt":"2026-01-01T10:00:00Z")",
                 R"("createdAt":"2026-01-01T10:00:00.5Z")"),
        replaced(R"("modelId":"m")", R"("modelId":3)"),
    };
    for (const auto& text : bad)
        EXPECT_THROW(CoreJSON::decode<GrokSessionRecord>(text), json::DecodeError) << text;
    // One bad session fails the whole listing and any result that carries it.
    EXPECT_THROW(CoreJSON::decode<GrokSessionsJSON>("{\"sessions\":[" + good + "," + bad[0] + "]}"),
                 json::DecodeError);
    EXPECT_THROW(CoreJSON::decode<GrokSessionsJSON>(R"({"contextId":"c"})"), json::DecodeError);
    // The result is complete apart from the session inside it, so the refusal must come from the
    // unknown status there.
    EXPECT_THROW(CoreJSON::decode<GrokAskResult>(
                     R"({"success":true,"contextId":"c","model":"m","workingDir":"/w",)"
                     R"("resumed":false,"warm":false,"warmSessionReused":false,"stderr":"",)"
                     R"("session":)" +
                     bad[1] + "}"),
                 json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
