// The store file read in pieces, entry by entry, decodes to what the whole tree decodes to.

#include <string>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Store/LeadStorePayload.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/StreamedDecodeCheck.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;

// Puts at least one entry in each of six sections, so changed and cut texts reach all of them. The
// test searches the encoded text for some of these values, such as 3 posts returned and weak
// relevance, so changing them here means changing the patterns there.
LeadStorePayload samplePayload() {
    LeadStorePayload p;
    p.monitors["m1"] = testing::makeMonitor("m1");
    // Quotes and a non-ASCII letter make the decoder handle string content that is more than plain
    // ASCII; the line break and curly quotes below do the same.
    p.monitors["m2"] = testing::makeMonitor("m2", "Caf\u00e9 \"leads\"");
    MonitorRun run{};
    run.id = "r1";
    run.monitorId = "m1";
    run.startedAt = at(0);
    run.finishedAt = at(9);
    run.status = MonitorRunStatus::succeeded;
    // 0.1 has no exact binary form, so the equality check holds only if the encoder writes enough
    // digits to read the same double back.
    run.durationSeconds = 0.1;
    run.postsReturned = 3;
    p.runs["r1"] = run;
    for (const char* id : {"1900000000000000001", "1900000000000000002"}) {
        p.caughtPosts[id] = CaughtPost{.id = id,
                                       .post = testing::makePost(id),
                                       .monitorIds = {"m1", "m2"},
                                       .matchedTerms = {"roaster"},
                                       .relevance = MatchStrength::weak,
                                       .matchReason = "asks\nfor a roaster",
                                       .sourceQuote = "\u201cneed beans\u201d",
                                       .firstCaughtAt = at(1),
                                       .lastCaughtAt = at(2),
                                       .seen = false,
                                       .starred = true,
                                       .hidden = false};
        p.leads[id] = HarvestedLead{.id = id,
                                    .postId = id,
                                    .accountId = "roaster",
                                    .monitorIds = {"m1"},
                                    .sourcePost = testing::makePost(id),
                                    .starredAt = at(3),
                                    .tags = {"hot"},
                                    .createdAt = at(3),
                                    .updatedAt = at(4)};
    }
    p.accountOverlays["roaster"] = AccountOverlay{{"vip"}, "note", {"old"}};
    p.clientMutations["c1"] = MonitorClientMutationRecord{"m1", "fp", at(5)};
    return p;
}

TEST(LeadStorePayloadPieces, DecodesAsTheTreeWholeChangedAndCut) {
    const LeadStorePayload sample = samplePayload();
    const std::string text = CoreJSON::encode(sample);
    // Agreement alone would also pass if both ways made the same mistake, so the decoded value is
    // compared with the sample as well.
    const auto whole = testing::expectStreamedDecodeAgrees<LeadStorePayload>(text);
    ASSERT_TRUE(whole.value) << whole.error;
    EXPECT_TRUE(*whole.value == sample);

    // Files of older writers, and files broken in one entry or one member.
    auto replaced = [&](const std::string& from, const std::string& to) {
        // Works on a copy and changes only the first match, so each variant differs from the good
        // text in one place.
        std::string changed = text;
        const std::size_t at = changed.find(from);
        // A pattern that is no longer in the text fails the test instead of quietly checking
        // unchanged text. The early return is needed because replace throws when given npos.
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
    };
    // The patterns rely on the encoder's spacing, one blank after the colon. Where a section is
    // turned into an array or null, its old content moves under the unknown key "x", so the text
    // stays well-formed JSON and only the section's type is wrong.
    const std::string variants[] = {
        replaced("\"clientMutations\"", "\"otherMutations\""),
        replaced("\"schemaVersion\": 1", "\"schemaVersion\": null"),
        replaced("\"postsReturned\": 3,", ""),
        replaced("\"relevance\": \"weak\"", "\"relevance\": \"unknown\""),
        replaced("\"firstCaughtAt\": \"", "\"firstCaughtAt\": \"x"),
        replaced("\"monitorIds\": [", "\"monitorIds\": [5, "),
        replaced("\"accountOverlays\": {", "\"accountOverlays\": {\"a\": [], "),
        replaced("\"runs\": {", "\"runs\": [], \"x\": {"),
        replaced("\"leads\": {", "\"leads\": null, \"x\": {"),
        replaced("\"schemaVersion\": 1", "\"schemaVersion\": 1e400"),
    };
    for (const auto& variant : variants) {
        SCOPED_TRACE(variant);
        // No outcome is fixed for a variant: it may decode or fail, as long as both ways agree.
        testing::expectStreamedDecodeAgrees<LeadStorePayload>(variant);
    }

    // A file cut anywhere, as a write that never finished would leave it.
    static constexpr std::size_t sizes[] = {5, 4096};
    // Starts with the empty text and steps by 11 bytes to limit the number of decodes. Each prefix
    // is shorter than the full text, and none may yield a value.
    for (std::size_t length = 0; length < text.size(); length += 11) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        EXPECT_FALSE(
            testing::expectStreamedDecodeAgrees<LeadStorePayload>(text.substr(0, length), sizes)
                .value);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
