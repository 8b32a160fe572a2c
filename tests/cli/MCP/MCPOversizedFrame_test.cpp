#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "cli/MCP/FrameReader.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Over the limit by a little: the text of one member past it.
const std::string overLimit(FrameReader::defaultMaxFrameBytes + 16, 'x');

// `count` bytes of a child's non-blocking pipe, or what came by the deadline.
std::string readBytes(int fd, std::size_t count) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
        char buffer[4096];
        const auto n = ::read(fd, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0)
            break;
        else
            ::poll(nullptr, 0, 2);
    }
    return out;
}

// One reply in the framing the requests used.
boost::json::value reply(Subprocess& child, bool headers) {
    if (!headers) return json::parse(readLine(child.standardOutput(), std::chrono::seconds(60)));
    const auto header = readLine(child.standardOutput(), std::chrono::seconds(60));
    EXPECT_TRUE(header.starts_with("Content-Length: ")) << header;
    EXPECT_EQ(readLine(child.standardOutput()), "\r");
    const auto length = std::stoul(header.substr(std::string("Content-Length: ").size()));
    return json::parse(readBytes(child.standardOutput(), length));
}

std::chrono::steady_clock::time_point inAMinute() {
    return std::chrono::steady_clock::now() + std::chrono::seconds(60);
}

std::string framed(const std::string& body, bool headers) {
    return headers ? "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body
                   : body + "\n";
}

// A message over the size limit is answered at once with an error for its id, or with a null
// id when its id is not among its first bytes, and the server goes on to the next message; in
// either framing, from the real quarryctl.
TEST(MCPOversizedFrame, IsAnsweredWithAnErrorForItsIdAndTheServerGoesOn) {
    const std::string message = "The message is larger than the limit of " +
                                std::to_string(FrameReader::defaultMaxFrameBytes) +
                                " bytes and was not read.";
    struct Case {
        std::string request;
        std::string id; // as JSON
    };
    const std::vector<Case> cases = {
        {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"x":")" + overLimit + "\"}}",
         "7"},
        {R"({"jsonrpc":"2.0", "id" : "big-one","method":"ping","params":{"x":")" + overLimit +
             "\"}}",
         "\"big-one\""},
        // The id after the part over the limit cannot be read; nor can one inside params.
        {R"({"jsonrpc":"2.0","method":"ping","params":{"id":5,"x":")" + overLimit + R"("},"id":9})",
         "null"},
    };
    for (const bool headers : {false, true}) {
        SCOPED_TRACE(headers ? "Content-Length framing" : "line framing");
        TemporaryHome home;
        Subprocess::Options options;
        options.executable = QUARRYCTL_PATH;
        options.arguments = {"mcp"};
        options.environment = childEnvironment(home.programEnvironment());
        options.pipeStandardInput = true;
        auto spawned = Subprocess::spawn(options);
        ASSERT_TRUE(spawned.ok());
        auto& child = spawned.value();
        for (const auto& row : cases) {
            ASSERT_TRUE(child.writeToStandardInput(framed(row.request, headers), inAMinute()));
            const auto error = reply(child, headers);
            EXPECT_EQ(error,
                      json::parse(R"({"jsonrpc":"2.0","id":)" + row.id +
                                  R"(,"error":{"code":-32600,"message":")" + message + "\"}}"));
        }
        ASSERT_TRUE(child.writeToStandardInput(framed(R"({"id":2,"method":"ping"})", headers),
                                               inAMinute()));
        EXPECT_EQ(reply(child, headers), json::parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"));
        child.closeStandardInput();
        const auto exit = child.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
