// The lead inbox tool's long answers (a digest, a CSV export) are written from a file aside a
// piece at a time; the reply's bytes are those of the answer made whole, in either framing.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/MCP/MCPServerFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace R = MCPAgentResponse;

// The moment taken as now by the fixture's clock and by the direct backend calls alike; the posts
// with escapes are dated back from it.
constexpr std::int64_t N = 100000000;

// Posts whose texts and names need every kind of escape; a monitor with nothing caught.
void seedEscapes(LeadStore& s) {
    savedMonitor(s, "md", "Daily \"roasts\" / \\ caf\u00e9 \U0001F600", std::nullopt, 10);
    savedMonitor(s, "mi", "Instant\ttab", MonitorEmailDelivery::instant, 20);
    savedMonitor(s, "mx", "Nothing caught", std::nullopt, 40);
    // The text holds control characters, which a JSON string must escape, and slashes, which it
    // may escape or leave, so both ways of writing have to make the same choice.
    seedLead(s, "md",
             {"11", "a", "line one\nline two\r\n\"quoted\" back\\slash a/b \x01\x1f caf\u00e9",
              N - 300, 12, 3, std::string("Ren\u00e9e \U0001F680 </script>")},
             N - 100);
    // JSON allows the line separators U+2028 and U+2029 unescaped, so here too the two ways must
    // agree.
    catchPost(s, "md", {"12", "b", "\u65e5\u672c\u8a9e \u00a0 \u2028 \u2029", N - 200},
              MatchStrength::strong, N - 7200);
    // The text holds a backslash followed by u0041, not the letter A. The backslash must be
    // escaped itself, or the text would read back as something else.
    seedLead(s, "mi", {"21", "f", "both \\u0041", N - 500}, N - 50);
    // The same post is caught by a second monitor, so one id belongs to both md and mi.
    catchPost(s, "md", {"21", "f", "both \\u0041", N - 500}, MatchStrength::strong, N - 7200);
}

// Enough posts and leads for many pieces of each answer.
void seedMany(LeadStore& s) {
    savedMonitor(s, "md", "Daily", std::nullopt, 10);
    savedMonitor(s, "mi", "Instant", MonitorEmailDelivery::instant, 20);
    for (const char* monitor : {"md", "mi"}) {
        std::vector<CaughtPostUpsert> items;
        for (int k = 0; k < 600; ++k) {
            // The second monitor keeps posts 0, 4 and so on to 596: 150 of the 600, with ids that
            // the first monitor has as well.
            if (monitor[1] == 'i' && k % 4) continue;
            // The run of x is 300 to 349 long, followed by characters that need care in JSON.
            // Dividing k by 3 gives posts 5000, 5001 and 5002 the same time, so time alone does
            // not order them. Numbers divisible by 7 are weak matches, the rest strong.
            items.push_back(
                {tweet({std::to_string(5000 + k), "h" + std::to_string(k % 17),
                        std::string(300 + k % 50, 'x') + " \u00e9\"/\n", 100000 + k / 3}),
                 {"widgets"},
                 k % 7 ? MatchStrength::strong : MatchStrength::weak,
                 "asks \"why\"",
                 std::nullopt,
                 {}});
        }
        // ASSERT can be used here because the function returns void; a failure ends this function,
        // not the test that called it.
        for (const auto& r : s.upsertCaughtPosts(monitor, items, sinceEpoch(200000)))
            ASSERT_TRUE(r.persisted());
    }
    // Stars 300 posts, the even ids from 5000 to 5598, at rising times. The second monitor's posts
    // are all among them, since their numbers are multiples of 4.
    for (int k = 0; k < 600; k += 2)
        ASSERT_TRUE(s.setStarred(std::to_string(5000 + k), sinceEpoch(300000 + k)).ok());
}

// Answers one tool call at a time and gives back what was written to the out file. The file is
// emptied before the call and its offset is moved to 0 as well: ftruncate leaves the offset where
// it was, and a write from there would put a gap of zero bytes in front of the reply.
struct StreamedFixture : MCPServerFixture {
    StreamedFixture() {
        configuration.clock = [] { return sinceEpoch(N); };
    }

    // The reply the server writes for one call, whole.
    std::string reply(const std::string& arguments) {
        ::ftruncate(::fileno(out), 0);
        ::lseek(::fileno(out), 0, SEEK_SET);
        // The id is handed over as JSON text, so "1" appears in the reply as the number 1.
        server().handleCall(std::string("1"),
                            {{"name", "lead_inbox"}, {"arguments", argumentsOf(arguments)}});
        return written();
    }
};

// Zero takes the plural form, as in "0 matches across 0 monitors".
std::string plural(std::int64_t n, const char* one, const char* many) {
    return n == 1 ? one : many;
}

// The expected bytes come from a direct backend call with the same request and the same now, made
// into one string by success. The server's reply to the matching tool call has to equal them.
// Three stores with three digests and two exports each make 15 replies.
TEST(MCPLeadStreamed, LongAnswersAreTheBytesOfTheWholeAnswer) {
    struct Shape {
        const char* name;
        std::function<void(LeadStore&)> seed;
    };
    const std::vector<Shape> shapes = {
        {"an empty store", [](LeadStore&) {}},
        {"texts that need escapes", seedEscapes},
        {"answers of many pieces", seedMany},
    };
    const std::string head = R"({"jsonrpc":"2.0","id":1,"result":)";
    for (const auto& shape : shapes) {
        StreamedFixture f;
        shape.seed(*f.leadStore);
        const Timestamp now = sinceEpoch(N);
        struct Digest {
            std::string arguments;
            LeadDigestRequest request;
        };
        // A row pairs the tool's arguments with the request they should be read as, so the two
        // have to be changed together. The last two fields of the request are the deliveries and
        // the limit per monitor.
        const std::vector<Digest> digests = {
            {R"({"mode":"digest"})", {}},
            {R"({"mode":"digest","limitPerMonitor":3})", {std::nullopt, std::nullopt, {}, 3}},
            {R"({"mode":"digest","modes":["off"]})",
             {std::nullopt, std::nullopt, std::vector{MonitorEmailDelivery::off}, {}}},
        };
        for (const auto& digest : digests) {
            SCOPED_TRACE(std::string(shape.name) + " " + digest.arguments);
            auto result = f.backend().leads().leadDigest(digest.request, now);
            const auto sections = static_cast<std::int64_t>(result.sections.size());
            const auto summary = "Digest: " + std::to_string(result.totalLeads) + " strong " +
                                 plural(result.totalLeads, "match", "matches") + " across " +
                                 std::to_string(sections) + " " +
                                 plural(sections, "monitor", "monitors");
            const auto whole = R::success<LeadDigestResult>(
                {.tool = "lead_inbox", .phase = "ready", .data = result, .summary = summary});
            // The head opens the reply object and stops before the value of result, so a single
            // brace closes it. The line feed ends the message when replies are framed by lines.
            EXPECT_EQ(f.reply(digest.arguments), head + whole.json + "}\n");
        }
        for (const std::string limit : {"", R"(,"limit":2)"}) {
            const std::string arguments = R"({"format":"csv")" + limit + "}";
            SCOPED_TRACE(std::string(shape.name) + " " + arguments);
            auto filter = LeadInboxFilter::defaults();
            // Without arguments for them, an export takes leads of any state and up to 1000, so
            // these two fields are set over the filter's defaults to match the tool.
            filter.state = LeadInboxState::all;
            filter.limit = limit.empty() ? 1000 : 2;
            const auto exported =
                f.backend().leads().leadExport({filter, LeadExportFormat::csv}, now);
            const auto whole = R::success<LeadExportResult>(
                {.tool = "lead_inbox",
                 .phase = "ready",
                 .data = exported,
                 .summary = "Exported " + std::to_string(exported.leadCount) + " leads"});
            EXPECT_EQ(f.reply(arguments), head + whole.json + "}\n");
        }
    }
}

// The request comes with a Content-Length header and the reply must be framed the same way. The
// announced number is compared with all the bytes after the blank line, so a missing byte and an
// extra one both fail.
TEST(MCPLeadStreamed, AFramedReplyAnnouncesTheLengthOfWhatFollows) {
    StreamedFixture f;
    seedMany(*f.leadStore);
    const std::string call =
        R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"lead_inbox","arguments":{"mode":"digest"}}})";
    const auto text =
        f.serve({"Content-Length: " + std::to_string(call.size()) + "\r\n\r\n" + call});
    const std::string prefix = "Content-Length: ";
    ASSERT_TRUE(text.starts_with(prefix)) << text.substr(0, 80);
    const auto end = text.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    const auto length = std::stoul(text.substr(prefix.size(), end - prefix.size()));
    const auto body = text.substr(end + 4);
    EXPECT_EQ(body.size(), length);
    // 1 << 17 is 131072, so the announced length is checked on a long body; a smaller seed could
    // make this fail.
    EXPECT_GT(length, std::size_t{1} << 17);
    const auto reply = json::parse(body).as_object();
    EXPECT_EQ(reply.at("id"), 2);
    EXPECT_EQ(envelope(reply.at("result").as_object()).at("data").at("totalLeads"),
              f.backend().leads().leadDigest({}, sinceEpoch(N)).totalLeads);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
