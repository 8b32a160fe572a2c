/*
 * Feeds bytes through a pipe to FrameReader and compares the frames it gives. The first byte that
 * is not a blank chooses the framing: a brace or a bracket means one frame a line, anything else
 * tried here means Content-Length headers. The same input is sent whole and in pieces, since the
 * result must not depend on how the reads fall. The tests of the limit pass a small one, and show
 * that next() steps over an oversized frame silently while read() reports it.
 */
#include "cli/MCP/FrameReader.h"

#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "tests/cli/MCP/MCPPipe.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Collects frames in order until next() has no more to give. A skipped frame leaves no trace in
// the result.
std::vector<std::string> framesOf(std::vector<std::string> chunks, bool pause = true,
                                  std::size_t maxFrame = FrameReader::defaultMaxFrameBytes) {
    FeedingPipe pipe(std::move(chunks), pause);
    FrameReader reader(pipe.readEnd(), maxFrame);
    std::vector<std::string> out;
    while (auto frame = reader.next()) out.push_back(*frame);
    return out;
}

// The length counts bytes, not characters: the body with the euro sign below has 9 characters but
// gets a length of 11.
std::string cl(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The input is the whole stream. An empty string among the frames is a frame with an empty body,
// which is not the same as no frame.
struct FramingCase {
    const char* name;
    std::string input;
    std::vector<std::string> frames;
};

TEST(FrameReader, FramesAreTheSameWholeOrSplitAtEveryByte) {
    const std::string euro = "{\"t\":\"\xE2\x82\xAC\"}";
    // A header block without a usable length still makes a frame, an empty one, and reading goes
    // on right behind it. That is why several cases expect "" before "{}". In the last case the
    // mark hides the only length, so the "{}" left over is read as the start of a header block
    // that never ends, and is dropped.
    const std::vector<FramingCase> cases = {
        {"blank lines then a line", "\n\r\n  \n{\"a\":1}\n", {"{\"a\":1}"}},
        {"carriage return dropped", "{\"a\":1}\r\n{\"b\":2}\r\n", {"{\"a\":1}", "{\"b\":2}"}},
        {"array selects lines", "[1]\n{\"a\":1}\n", {"[1]", "{\"a\":1}"}},
        {"last line without line feed", "{\"a\":1}\n{\"b\":2}", {"{\"a\":1}", "{\"b\":2}"}},
        {"only blanks", " \r\n\t\n", {}},
        {"invalid UTF-8 repaired", "{\"a\":\"\xFF\"}\n", {"{\"a\":\"\xEF\xBF\xBD\"}"}},
        {"two bodies back to back", cl("{\"a\":1}") + cl("{\"b\":2}"), {"{\"a\":1}", "{\"b\":2}"}},
        {"lower-case header, plus sign, tabs",
         "content-length:\t+7 \t\r\nContent-Type: x\r\n\r\n{\"a\":1}",
         {"{\"a\":1}"}},
        {"later Content-Length counts",
         "Content-Length: 99\r\nContent-Length: 2\r\n\r\n{}",
         {"{}"}},
        {"blank before colon is not the header",
         "Content-Length : 2\r\n\r\n" + cl("{}"),
         {"", "{}"}},
        {"negative length reads as 0", "Content-Length: -5\r\n\r\n" + cl("{}"), {"", "{}"}},
        {"overflowing length reads as 0",
         "Content-Length: 99999999999999999999\r\n\r\n" + cl("{}"),
         {"", "{}"}},
        {"body cut by bytes", cl(euro) + cl("{}"), {euro, "{}"}},
        {"partial body at the end is dropped",
         cl("{}") + "Content-Length: 10\r\n\r\n{\"a\"",
         {"{}"}},
        {"byte-order mark selects headers, hiding the first header",
         "\xEF\xBB\xBF" + cl("{}"),
         {""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(framesOf({c.input}, false), c.frames) << c.name << " (whole)";
        // Single bytes split the input at each possible place, also between the line feeds that
        // end a header block and within the three bytes of the euro sign.
        EXPECT_EQ(framesOf(eachByte(c.input)), c.frames) << c.name << " (each byte)";
    }
}

TEST(FrameReader, VerticalTabBeforeTheBraceSelectsHeaderFraming) {
    FeedingPipe pipe({"\v{\"a\":1}\n"}, false);
    FrameReader reader(pipe.readEnd());
    // Taken as headers, the text never reaches the empty line that ends them, so the input runs
    // out without a frame. The framing is asked for afterwards, when the first bytes have been
    // read.
    EXPECT_FALSE(reader.next());
    EXPECT_EQ(reader.framing(), FrameReader::Framing::contentLength);
}

// An oversized frame is skipped as it streams in; the next frame is still served.
TEST(FrameReader, OversizedFramesAreSkippedAndTheNextIsServed) {
    // The first input below has 5017 bytes and comes in eight pieces of up to 700. The limit is
    // passed in the second, and the last holds both the end of the oversized frame and the whole
    // next one.
    const std::size_t limit = 1024;
    const std::string big(5000, 'x');
    auto chunked = [](const std::string& s) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < s.size(); i += 700) out.push_back(s.substr(i, 700));
        return out;
    };
    EXPECT_EQ(framesOf(chunked("{\"a\":\"" + big + "\"}\n{\"b\":2}\n"), true, limit),
              std::vector<std::string>{"{\"b\":2}"});
    EXPECT_EQ(framesOf(chunked(cl("{\"a\":\"" + big + "\"}") + cl("{\"b\":2}")), true, limit),
              std::vector<std::string>{"{\"b\":2}"});
    // A header block that never ends is dropped too.
    EXPECT_EQ(framesOf(chunked("X-Junk: " + big + "\r\n\r\n" + cl("{}")), true, limit),
              std::vector<std::string>{"{}"});
    // Arriving in one read, the frame behind a skipped one is served before more input comes.
    for (const auto& input : {cl("{\"a\":\"" + big + "\"}") + cl("{\"b\":2}"),
                              "X-Junk: " + big + "\r\n\r\n" + cl("{\"b\":2}")}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Nobody reads yet, so the pipe itself has to hold the input. A little over 5000 bytes
        // fits in a Linux pipe's default buffer.
        ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        FrameReader reader(fds[0], limit);
        // The writer stays open: a reader that waited for more input would not answer in time,
        // and is let go by closing it.
        auto frame = std::async(std::launch::async, [&] { return reader.next(); });
        // The result is stored before the write end is closed, because closing it would also
        // release a reader that was wrongly waiting.
        const bool served = frame.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        ::close(fds[1]);
        EXPECT_TRUE(served);
        EXPECT_EQ(frame.get(), std::optional<std::string>("{\"b\":2}"));
        ::close(fds[0]);
    }
}

// Read whole, a skipped frame is told where it was, with its first bytes (a header block over
// the limit with none), and the frames around it are served in order.
TEST(FrameReader, ASkippedFrameIsToldWithItsFirstBytes) {
    const std::size_t limit = 1024;
    const std::string big(5000, 'x');
    const std::string request = "{\"id\":7,\"a\":\"" + big + "\"}";
    const std::string head = request.substr(0, FrameReader::keptHeadBytes);
    struct Case {
        // The head is the text that read() must give for the oversized frame in the middle.
        std::string name, input, head;
    };
    const std::vector<Case> cases = {
        {"line", "{}\n" + request + "\n{\"b\":2}\n", head},
        {"body", cl("{}") + cl(request) + cl("{\"b\":2}"), head},
        {"header block", cl("{}") + "X-Junk: " + big + "\r\n\r\n" + cl("{\"b\":2}"), ""},
    };
    for (const auto& c : cases)
        for (const bool pause : {false, true}) {
            SCOPED_TRACE(c.name + (pause ? " in pieces" : " at once"));
            std::vector<std::string> chunks;
            for (std::size_t i = 0; i < c.input.size(); i += 700)
                chunks.push_back(c.input.substr(i, 700));
            FeedingPipe pipe(pause ? chunks : std::vector<std::string>{c.input}, pause);
            FrameReader reader(pipe.readEnd(), limit);
            // Unlike next(), read() also returns the skipped frame, marked as oversized, so its
            // place between the other two can be checked.
            std::vector<std::pair<std::string, bool>> frames;
            while (auto frame = reader.read()) frames.emplace_back(frame->text, frame->oversized);
            EXPECT_EQ(frames, (std::vector<std::pair<std::string, bool>>{
                                  {"{}", false}, {c.head, true}, {"{\"b\":2}", false}}));
        }
}

TEST(FrameReader, AFrameOfExactlyTheLimitIsServed) {
    // The text around the filling takes 6 bytes before it and 2 after it, so 1016 letters make
    // exactly 1024.
    const std::string body = "{\"a\":\"" + std::string(1024 - 8, 'y') + "\"}";
    ASSERT_EQ(body.size(), 1024u);
    EXPECT_EQ(framesOf({cl(body)}, false, 1024), std::vector<std::string>{body});
    // The line feed is not counted: 1025 bytes are sent, but the frame itself is at the limit.
    EXPECT_EQ(framesOf({body + "\n"}, false, 1024), std::vector<std::string>{body});
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
