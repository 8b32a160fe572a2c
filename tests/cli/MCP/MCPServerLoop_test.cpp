/*
 * Feeds raw bytes through a pipe into the server's loop and checks what it writes back, from
 * single request lines up to a reply larger than the output pipe. Most tests use the fixture's
 * serve(), which runs the loop to the end of input and returns the whole output file; the
 * large-reply test connects its own pipe and reads it on another thread. The tool list is compared
 * with the contract registry, so the server and the catalogue must change together.
 */
#include <fcntl.h>
#include <unistd.h>

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "tests/cli/MCP/MCPServerFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using boost::json::parse;

// The request is held without its line end, which the loop below adds; the reply likewise.
struct LoopCase {
    const char* name;
    std::string request;
    // The reply, or empty for none.
    std::string reply;
};

// Replies are compared as text, not as parsed JSON, so member order and the spelling of the id
// count.
TEST(MCPServerLoop, RequestLinesToReplyLines) {
    const std::string init =
        R"("result":{"protocolVersion":"2024-11-05","serverInfo":{"name":"quarry","version":"0.1"},"capabilities":{"tools":{}}})";
    // Ids must come back digit for digit. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, and -1.50e+3 must not turn into -1500. An id inside params is not the request's own. A
    // request without an id gets no reply, except initialize, which is answered without one.
    const std::vector<LoopCase> cases = {
        {"initialize, id 0",
         R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"1999"}})",
         R"({"jsonrpc":"2.0","id":0,)" + init + "}"},
        {"initialize without id", R"({"method":"initialize"})",
         R"({"jsonrpc":"2.0",)" + init + "}"},
        {"string id", R"({"id":"a-1","method":"ping"})",
         R"({"jsonrpc":"2.0","id":"a-1","result":{}})"},
        {"null id", R"({"id":null,"method":"ping"})", R"({"jsonrpc":"2.0","id":null,"result":{}})"},
        {"large id", R"({"id":9007199254740993,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":9007199254740993,"result":{}})"},
        {"id beyond 2^64", R"({"id" : 1180591620717411303424,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":1180591620717411303424,"result":{}})"},
        {"fraction id after a nested id", R"({"params":{"id":1},"id":-1.50e+3,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":-1.50e+3,"result":{}})"},
        {"unsigned id", R"({"id":18446744073709551615,"method":"ping"})",
         R"({"jsonrpc":"2.0","id":18446744073709551615,"result":{}})"},
        {"ping without id", R"({"method":"ping"})", ""},
        {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
         ""},
        {"initialized with id", R"({"id":3,"method":"notifications/initialized"})",
         R"({"jsonrpc":"2.0","id":3,"result":{}})"},
        {"unknown method", R"({"id":4,"method":"Initialize"})",
         R"({"jsonrpc":"2.0","id":4,"error":{"code":-32601,"message":"method not found: Initialize"}})"},
        {"unknown notification", R"({"method":"notifications/cancelled","params":{}})", ""},
        {"unknown tool", R"({"id":5,"method":"tools/call","params":{"name":"monitor_launchd"}})",
         R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"unknown tool: monitor_launchd"}})"},
        {"tool name by case", R"({"id":6,"method":"tools/call","params":{"name":"Monitor_get"}})",
         R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"unknown tool: Monitor_get"}})"},
        {"no tool name", R"({"id":7,"method":"tools/call","params":[1]})",
         R"({"jsonrpc":"2.0","id":7,"error":{"code":-32602,"message":"unknown tool: "}})"},
        {"method as a number", R"({"id":8,"method":5})", ""},
        {"batch", R"([{"id":9,"method":"ping"}])", ""},
        {"not JSON", R"({"id":10,"method":"ping")", ""},
        {"bare scalar", "42", ""},
    };
    for (const auto& c : cases) {
        // Each case needs its own fixture: serve() returns everything in the output file, so
        // earlier replies would otherwise be mixed in.
        MCPServerFixture f;
        auto out = f.serve({c.request + "\n"});
        EXPECT_EQ(out, c.reply.empty() ? "" : c.reply + "\n") << c.name;
    }
}

TEST(MCPServerLoop, ToolsListIsTheCatalogueAndBadFramesDisturbNothing) {
    MCPServerFixture f;
    // The two broken lines each end at their own newline. The cut-off request 2 therefore does not
    // swallow request 3, and two replies come back from four lines.
    auto out = f.serve({"{\"id\":1,\"method\":\"tools/list\",\"params\":{\"cursor\":\"x\"}}\n"
                        "{oops\n"
                        "{\"id\":2,\n"
                        "{\"id\":3,\"method\":\"ping\"}\n"});
    auto replies = lines(out);
    ASSERT_EQ(replies.size(), 2u) << out;
    auto list = parse(replies[0]).as_object();
    boost::json::array expected;
    for (auto& d : ContractRegistry::mcpToolDefinitions()) expected.push_back(d);
    EXPECT_EQ(list.at("result").as_object().at("tools").as_array(), expected);
    // The count is pinned, so adding or removing a tool means changing this number as well.
    EXPECT_EQ(expected.size(), 24u);
    EXPECT_EQ(parse(replies[1]), parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"));
}

// The server's one table of tools and the contracts' catalogue agree: each served tool has
// exactly one row, and no row answers a tool the catalogue does not serve.
TEST(MCPServerLoop, TheToolTableHoldsEveryServedToolOnce) {
    std::set<std::string> rows;
    // insert() reports false for a name already in the set, which is how a duplicate row is
    // caught.
    for (const auto& row : MCPServer::toolRows())
        EXPECT_TRUE(rows.insert(std::string(row.name)).second) << row.name;
    // Comparing whole sets finds a missing row as well as a surplus one.
    EXPECT_EQ(rows, ContractRegistry::implementedToolNames());
    EXPECT_FALSE(rows.contains("monitor_launchd"));
}

TEST(MCPServerLoop, RepliesUseTheFramingOfTheRequests) {
    MCPServerFixture f;
    const std::string body =
        R"({"id":1,"method":"tools/call","params":{"name":"error_explain","arguments":{"code":"NOPE\u20ac"}}})";
    auto out = f.serve({"Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body});
    auto split = out.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << out;
    auto reply = out.substr(split + 4);
    // The length must count bytes: the euro sign adds three, so a count of characters would come
    // out short.
    EXPECT_EQ(out.substr(0, split), "Content-Length: " + std::to_string(reply.size()));
    EXPECT_EQ(reply.find('\n'), std::string::npos);
    auto result = parse(reply).as_object().at("result").as_object();
    EXPECT_EQ(text(result), "CLI_USAGE_ERROR: Unknown error code: NOPE\xE2\x82\xAC");
}

// A reply many times the size of the pipe it goes into arrives whole while the host reads it
// in small pieces, in both framings.
TEST(MCPServerLoop, AReplyLargerThanThePipeArrivesWhole) {
    const std::string request = R"({"id":1,"method":"tools/list"})";
    struct Case {
        const char* name;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"lines", request + "\n"},
        {"headers", "Content-Length: " + std::to_string(request.size()) + "\r\n\r\n" + request},
    };
    for (const auto& c : cases) {
        MCPServerFixture f;
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        // The pipe is shrunk to about a page, so the reply cannot fit in one go. fcntl returns the
        // size actually set, which the kernel may round up.
        ASSERT_GT(::fcntl(out[1], F_SETPIPE_SZ, 4096), 0);
        std::string received;
        // The host has to read on its own thread while serve() runs; otherwise the server would
        // wait on a full pipe with nobody emptying it.
        std::thread host([&] {
            char piece[512];
            ssize_t n;
            while ((n = ::read(out[0], piece, sizeof piece)) > 0) received.append(piece, n);
        });
        {
            // The inner scope ends the input first: its destructor joins the feeding thread and
            // closes the read end.
            FeedingPipe input({c.input}, false);
            MCPServer server{f.backend(), std::make_shared<FrameReader>(input.readEnd()), out[1]};
            server.serve();
        }
        ::close(out[1]);
        // Closing the write end gives the host its end of input, so the join can finish. After the
        // join, received can be read without a lock.
        host.join();
        ::close(out[0]);

        std::string body = received;
        if (c.input.starts_with("Content-Length")) {
            auto split = received.find("\r\n\r\n");
            ASSERT_NE(split, std::string::npos) << c.name;
            body = received.substr(split + 4);
            EXPECT_EQ(received.substr(0, split), "Content-Length: " + std::to_string(body.size()))
                << c.name;
        } else {
            ASSERT_TRUE(body.ends_with("\n")) << c.name;
            body.pop_back();
        }
        // More than 16384 bytes, or four pipes' worth, shows that the reply really had to be
        // written in several pieces.
        ASSERT_GT(body.size(), 4u * 4096) << c.name;
        boost::json::array expected;
        for (auto& d : ContractRegistry::mcpToolDefinitions()) expected.push_back(d);
        EXPECT_EQ(parse(body).at("result").at("tools").as_array(), expected) << c.name;
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
