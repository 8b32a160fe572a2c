#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <unistd.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "cli/MCP/MCPServer.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"
#include "tests/cli/MCP/MCPPipe.h"

namespace quarry::testing {

// A server over a fresh support folder whose replies go to a temporary file.
struct MCPServerFixture : BackendFixture {
    std::FILE* out = std::tmpfile();

    // The product log is the process's: until its first line is written it goes to this home,
    // not to the support folder of whoever runs the tests.
    MCPServerFixture() { QYLog::shared().start(home.environment()); }
    ~MCPServerFixture() { std::fclose(out); }

    MCPServer server(int inputFd = -1) const {
        return MCPServer{backend(), std::make_shared<FrameReader>(inputFd), ::fileno(out)};
    }

    // Serves the whole input and returns everything written.
    std::string serve(std::vector<std::string> chunks) {
        FeedingPipe pipe(std::move(chunks), false);
        auto s = server(pipe.readEnd());
        s.serve();
        return written();
    }

    std::string written() const {
        std::string text;
        ::lseek(::fileno(out), 0, SEEK_SET);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(::fileno(out), buf, sizeof buf)) > 0) text.append(buf, n);
        return text;
    }

    // One tools/call answered in-process: the JSON-RPC result object.
    boost::json::object call(const std::string& tool, boost::json::object arguments = {}) {
        ::ftruncate(::fileno(out), 0);
        ::lseek(::fileno(out), 0, SEEK_SET);
        auto s = server();
        s.handleCall(std::string("1"), {{"name", tool}, {"arguments", std::move(arguments)}});
        auto reply = json::parse(written());
        return reply.as_object().at("result").as_object();
    }
};

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return out;
}

inline const boost::json::object& envelope(const boost::json::object& result) {
    return result.at("structuredContent").as_object();
}

// A tool call's data, read as the record it carries.
template <class T> T envelopeData(const boost::json::object& result) {
    return CoreJSON::fromValue<T>(envelope(result).at("data"));
}

// Tool arguments written as JSON text.
inline boost::json::object argumentsOf(const std::string& json) {
    return boost::json::parse(json).as_object();
}

inline std::string text(const boost::json::object& result) {
    return std::string(result.at("content").as_array().at(0).as_object().at("text").as_string());
}

} // namespace quarry::testing
