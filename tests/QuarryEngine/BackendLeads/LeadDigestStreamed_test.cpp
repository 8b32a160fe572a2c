// The digest's text handed on in pieces is the whole document's text, byte for byte, whatever
// the store holds: nothing, monitors with no lines, texts that need escapes, lines on many
// pieces, one post listed under two monitors.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CompactWriter.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;

// The moment the digests are asked for, in seconds since the epoch. The escape seeds place their
// times back from it, so N - 3600 is an hour earlier.
constexpr std::int64_t N = 100000000;

// Posts whose texts and names need every kind of escape, and text beyond ASCII.
void seedEscapes(LeadStore& s) {
    // Beside the quotes and the backslash, which JSON must escape, the name holds a slash and
    // characters that take two and four bytes in UTF-8.
    savedMonitor(s, "md", "Daily \"roasts\" / \\ caf\u00e9 \U0001F600", std::nullopt, 10);
    savedMonitor(s, "mi", "Instant\ttab", MonitorEmailDelivery::instant, 20);
    savedMonitor(s, "mo", "Quiet", MonitorEmailDelivery::off, 30);
    savedMonitor(s, "mx", "Nothing caught", std::nullopt, 40);
    catchPost(s, "md",
              {"11", "a", "line one\nline two\r\n\"quoted\" back\\slash a/b \x01\x1f caf\u00e9",
               N - 300, 12, 3, std::string("Ren\u00e9e \U0001F680 </script>")},
              MatchStrength::strong, N - 3600);
    catchPost(s, "md", {"12", "b", "\u65e5\u672c\u8a9e \u00a0 \u2028 \u2029", N - 200},
              MatchStrength::strong, N - 7200);
    // Empty text and no post time: the pieces must write an empty and an absent value just as the
    // whole document does.
    catchPost(s, "md", {"13", "c", "", std::nullopt}, MatchStrength::strong, N - 90000);
    catchPost(s, "md", {"14", "d", "weak", N - 50}, MatchStrength::weak, N - 60);
    // Caught by two monitors: listed under each.
    catchPost(s, "mi", {"21", "f", "both \\u0041", N - 500}, MatchStrength::strong, N - 7200);
    // The text holds a real backslash before u0041. Written without doubling that backslash, it
    // would read back as the letter A.
    catchPost(s, "md", {"21", "f", "both \\u0041", N - 500}, MatchStrength::strong, N - 7200);
    catchPost(s, "mo", {"31", "g", "quiet", N - 500}, MatchStrength::strong, N - 60);
}

// Enough lines of two monitors for many pieces of text and of the lines kept aside.
void seedMany(LeadStore& s) {
    savedMonitor(s, "md", "Daily", std::nullopt, 10);
    savedMonitor(s, "mi", "Instant", MonitorEmailDelivery::instant, 20);
    for (const char* monitor : {"md", "mi"}) {
        std::vector<CaughtPostUpsert> items;
        for (int k = 0; k < 900; ++k) {
            // Every fifth is in both monitors; ties in post time fall to the id.
            const bool shared = k % 5 == 0;
            // The second monitor skips its odd posts unless they are shared, so the two lists
            // differ in length: 900 posts for md, and 180 shared plus 360 even ones, 540, for mi.
            if (!shared && monitor == std::string("mi") && k % 2) continue;
            // The thousands tell who caught the post: k = 5 gives 7005 under both monitors, k = 1
            // gives 5001 under md alone, k = 2 gives 5002 under md and 6002 under mi.
            const std::string id = std::to_string((shared              ? 7000
                                                   : monitor[1] == 'd' ? 5000
                                                                       : 6000) +
                                                  k);
            // Integer division gives three neighbours one post time: k = 3, 4 and 5 all get
            // 100001. Text lengths vary from 200 to 249 x's, so lines do not all end at the same
            // distance from each other.
            items.push_back(
                {tweet({id, "h" + std::to_string(k % 17),
                        std::string(200 + k % 50, 'x') + " \u00e9\"/\n", 100000 + k / 3}),
                 {"widgets"},
                 k % 7 ? MatchStrength::strong : MatchStrength::weak,
                 "asks \"why\"",
                 k % 3 ? std::nullopt : std::optional<std::string>("quote /"),
                 {}});
        }
        // All are caught at 200000, long before N, so the requests bounded by since or by hours
        // list none of these posts even though the store is full.
        for (const auto& r : s.upsertCaughtPosts(monitor, items, sinceEpoch(200000)))
            ASSERT_TRUE(r.persisted());
    }
    // 5001 is md's post for k = 1, a strong one, so it is the hiding alone that takes it out of
    // the lines.
    ASSERT_TRUE(s.setHidden("5001", true).ok());
}

TEST(LeadDigestStreamed, ThePiecesJoinedAreTheWholeDocumentsText) {
    using Modes = std::vector<MonitorEmailDelivery>;
    // The fields are since, hours, delivery modes and the limit per monitor. The default request
    // must stay first, because the check on the number of pieces is made for index 0 only. An
    // empty list of modes is not the same as no list: it asks for no monitor at all.
    const std::vector<LeadDigestRequest> requests = {
        {},
        {std::nullopt, 2.0, std::nullopt, std::nullopt},
        {sinceEpoch(N - 3600), 100.0, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, Modes{MonitorEmailDelivery::off}, {}},
        {std::nullopt, std::nullopt, Modes{}, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, 2},
        {std::nullopt, std::nullopt, std::nullopt, 0},
        {std::nullopt, std::nullopt, std::nullopt, 300},
    };
    struct Shape {
        const char* name;
        std::function<void(LeadStore&)> seed;
        // The fewest pieces the default request's text comes in.
        std::size_t pieces;
    };
    // Only the last shape must come in several pieces; for the others one is enough, since even an
    // empty digest has text to hand on.
    const std::vector<Shape> shapes = {
        {"an empty store", [](LeadStore&) {}, 1},
        {"monitors with nothing caught",
         [](LeadStore& s) {
             savedMonitor(s, "md", "Daily");
             savedMonitor(s, "mi", "Instant", MonitorEmailDelivery::instant);
         },
         1},
        {"texts that need escapes", seedEscapes, 1},
        {"lines on many pieces", seedMany, 4},
    };
    for (const auto& shape : shapes) {
        // A new fixture for each shape keeps the posts of one store out of the next.
        BackendFixture f;
        shape.seed(*f.leadStore);
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE(std::string(shape.name) + ", request " + std::to_string(i));
            const Timestamp now = sinceEpoch(N);
            // The reference for all the checks below: same request and same now, so that the time
            // of generation cannot make the texts differ.
            const auto whole = f.backend().leads().leadDigest(requests[i], now);
            std::vector<std::string> pieces;
            // A string_view does not own its characters, so each piece is copied into a string
            // before the call returns. Returning true asks for the next piece.
            const std::function<bool(std::string_view)> write = [&](std::string_view piece) {
                pieces.emplace_back(piece);
                return true;
            };
            const auto total = f.backend().leads().leadDigestTo(requests[i], now, &write);
            // The result is an optional, empty when the writer stops the digest, so it is checked
            // before it is read.
            ASSERT_TRUE(total);
            EXPECT_EQ(total->totalLeads, whole.totalLeads);
            EXPECT_EQ(total->sections, static_cast<std::int64_t>(whole.sections.size()));
            std::string joined;
            for (const auto& piece : pieces) joined += piece;
            EXPECT_EQ(joined, CoreJSON::encode(whole));
            // The other requests may list few lines or none, as with a limit of 0, so no number of
            // pieces is asked of them.
            if (i == 0) {
                EXPECT_GE(pieces.size(), shape.pieces);
            }
            // The compact text of the agent answers, likewise.
            std::string compact;
            const std::function<bool(std::string_view)> append = [&](std::string_view piece) {
                compact += piece;
                return true;
            };
            ASSERT_TRUE(f.backend().leads().leadDigestTo(requests[i], now, &append,
                                                         LeadDigestLayout::compact));
            std::string expected;
            {
                // The block ends the writer's life before expected is compared.
                json::CompactWriter writer(expected);
                json::encodeValue(writer, whole);
            }
            EXPECT_EQ(compact, expected);
            // Counted alone, the lines are those the text holds.
            EXPECT_EQ(f.backend().leads().leadDigestTo(requests[i], now, nullptr),
                      (LeadDigestCounts{whole.totalLeads,
                                        static_cast<std::int64_t>(whole.sections.size()), true}));
        }
    }
}

// Needs a store whose text comes in more than one piece, or the second call, the one that refuses,
// would never be made.
TEST(LeadDigestStreamed, AWriterThatStopsEndsTheDigestWithNoCount) {
    BackendFixture f;
    seedMany(*f.leadStore);
    int calls = 0;
    const std::function<bool(std::string_view)> refuse = [&](std::string_view) {
        ++calls;
        // The first piece is accepted and the second refused, so the digest is stopped midway and
        // not at its start.
        return calls < 2;
    };
    EXPECT_EQ(f.backend().leads().leadDigestTo({}, sinceEpoch(N), &refuse), std::nullopt);
    // Exactly two calls: after the refusal the writer is not called again, not even to close the
    // document.
    EXPECT_EQ(calls, 2);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
