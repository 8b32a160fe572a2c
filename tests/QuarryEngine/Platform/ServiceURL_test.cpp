/*
 * Checks the URL rule for sending tokens, the joining of a path to a service's base URL, and the
 * digest and random-id helpers of Crypto.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(ServiceURL, TokensGoOnlyOverHTTPSOrToThisMachine) {
    // Loopback hosts pass over plain http; a port, a path or capitals make no difference.
    for (const char* url :
         {"https://svc.example", "https://svc.example:8443/a/b?q=1", "http://127.0.0.1:5",
          "http://127.255.0.9", "http://localhost", "http://LOCALHOST:80/x", "http://[::1]:7",
          // libcurl reads these short forms as 127.0.0.1, where it then connects.
          "http://0x7f000001", "http://127.1"})
        EXPECT_TRUE(ServiceURL::isSecureOrLoopback(url)) << url;
    // A private network address is still another machine, and gopher is refused even to 127.0.0.1.
    for (const char* url :
         {"http://svc.example", "http://192.168.1.2", "http://[::2]", "http://127.0.0.1.nip.io",
          "ftp://svc.example", "file:///tmp/x", "gopher://127.0.0.1", "svc.example", ""})
        EXPECT_FALSE(ServiceURL::isSecureOrLoopback(url)) << url;
}

TEST(ServiceURL, ResolvesAPathInsideTheBaseFolder) {
    EXPECT_EQ(ServiceURL::resolveInFolder("https://svc.example", "submit"),
              "https://svc.example/submit");
    // `%2F` stays encoded; decoded, it would split one path segment into two.
    EXPECT_EQ(ServiceURL::resolveInFolder("https://svc.example/v1", "result/a%2Fb"),
              "https://svc.example/v1/result/a%2Fb");
    // The base's query and fragment are dropped, and its closing slash is not doubled.
    EXPECT_EQ(ServiceURL::resolveInFolder("https://svc.example/v1/?k=1#f", "submit"),
              "https://svc.example/v1/submit");
    EXPECT_FALSE(ServiceURL::resolveInFolder("not a url", "submit"));
}

TEST(Crypto, DigestsAndUUIDs) {
    EXPECT_EQ(Crypto::sha256Hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::sha256Hex(std::string("a\0b", 3)),
              Crypto::sha256Hex(std::string_view("a\0b", 3)));
    std::string uuid = Crypto::randomUUID();
    ASSERT_EQ(uuid.size(), 36u);
    // Hyphens follow groups of 8, 4, 4 and 4 hex digits, so index 14 starts the third group and 19
    // the fourth.
    EXPECT_EQ(uuid[8], '-');
    EXPECT_EQ(uuid[14], '4') << "version 4";
    EXPECT_NE(std::string("89ab").find(uuid[19]), std::string::npos) << "RFC 4122 variant";
    EXPECT_NE(Crypto::randomUUID(), uuid);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
