/*
 * Feeds a table of endpoint strings to ServiceEndpoint::accepted and compares each result with the
 * text it should give back, or with nothing when the string is refused.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Platform/ServiceEndpoint.h"

namespace quarry {
namespace {

TEST(ServiceEndpoint, AcceptsHttpsAnywhereAndHttpOnlyToThisMachine) {
    struct Case {
        const char* endpoint;
        // An accepted endpoint comes back trimmed but otherwise as written, so `HTTPS` keeps its
        // capitals.
        std::optional<std::string> accepted;
    };
    const Case cases[] = {
        {"https://reply.example.com/v1", "https://reply.example.com/v1"},
        {"  HTTPS://reply.example.com\n", "HTTPS://reply.example.com"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x"},
        {"http://127.45.3.2/", "http://127.45.3.2/"},
        {"http://localhost:9/", "http://localhost:9/"},
        {"http://LocalHost/", "http://LocalHost/"},
        {"http://[::1]:80/", "http://[::1]:80/"},
        // Plain http anywhere else would carry the token and ids in the clear.
        {"http://reply.example.com/v1", std::nullopt},
        {"http://128.0.0.1/", std::nullopt},
        {"http://127.0.0.1.example.com/", std::nullopt},
        {"http://localhost.example.com/", std::nullopt},
        {"http://[::2]/", std::nullopt},
        {"ftp://127.0.0.1/", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"ws://localhost/", std::nullopt},
        {"not a url", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceEndpoint::accepted(c.endpoint), c.accepted) << c.endpoint;
}

} // namespace
} // namespace quarry
