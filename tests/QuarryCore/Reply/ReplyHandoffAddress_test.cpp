#include <string>

#include <gtest/gtest.h>

#include "QuarryCore/Reply/ReplyHandoffAddress.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace A = ReplyHandoffAddress;

TEST(ReplyHandoffAddressCheck, AcceptsOnlyHttpsOnXsWebHost) {
    struct Case {
        std::string url;
        bool accepted;
    } cases[] = {
        {"https://x.com/acme/status/1900", true},
        {"https://twitter.com/acme/status/1900", true},
        {"https://www.x.com/acme/status/1900", true},
        {"https://mobile.twitter.com/acme/status/1900?s=20", true},
        {"HTTPS://X.COM/acme/status/1900", true},
        {"https://x.com", true},
        {"https://x.com#frag", true},
        {"http://x.com/acme/status/1900", false},
        {"javascript:alert(1)//x.com", false},
        {"https://evil.com/x.com/status/1", false},
        {"https://x.com.evil.com/acme/status/1", false},
        {"https://evilx.com/acme/status/1", false},
        {"https://x.com@evil.com/acme/status/1", false},
        {"https://evil.com@x.com/acme/status/1", false},
        {"https://x.com:8443/acme/status/1", false},
        {"https://x.com./acme/status/1", false},
        {"https://api.x.com/acme/status/1", false},
        {"https://x.com\\@evil.com/", false},
        {" https://x.com/acme/status/1", false},
        {"https://x.com/acme/status/1\n", false},
        {"https://x.co\tm/acme", false},
        {"file:///etc/passwd", false},
        {"//x.com/acme/status/1", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(A::isXWebAddress(c.url), c.accepted) << c.url;
}

TEST(ReplyHandoffAddressCheck, AnUncheckedAddressIsReplacedByThePermalink) {
    EXPECT_EQ(A::postAddress("https://twitter.com/acme/status/1900?s=20", "acme", "1900"),
              "https://twitter.com/acme/status/1900?s=20");
    EXPECT_EQ(A::postAddress("https://evil.example/phish", "acme", "1900"),
              "https://x.com/acme/status/1900");
    EXPECT_EQ(A::postAddress("", "acme", "1900"), "https://x.com/acme/status/1900");
    EXPECT_EQ(A::postAddress("   ", "acme", "1900"), "https://x.com/acme/status/1900");
    // Parts from outside cannot leave the path segment they belong to.
    EXPECT_EQ(A::permalink("a/b?c#d", "19 00"), "https://x.com/a%2Fb%3Fc%23d/status/19%2000");
    EXPECT_TRUE(A::isXWebAddress(A::permalink("@evil.com", "1")));
}

TEST(ReplyHandoffAddressCheck, AQuoteOpensTheComposeIntentWithTheCheckedAddress) {
    EXPECT_EQ(A::openAddress(OutreachMove::reply, "https://x.com/acme/status/1900", "acme", "1900"),
              "https://x.com/acme/status/1900");
    EXPECT_EQ(A::openAddress(OutreachMove::quote, "https://x.com/acme/status/1900?s=20&t=a+b",
                             "acme", "1900"),
              "https://x.com/intent/tweet?url=https://x.com/acme/status/1900%3Fs%3D20%26t%3Da%2Bb");
    EXPECT_EQ(A::openAddress(OutreachMove::quote, "https://evil.example/?x=1", "acme", "1900"),
              "https://x.com/intent/tweet?url=https://x.com/acme/status/1900");
    EXPECT_EQ(A::quoteComposeAddress("https://x.com/a b/%"),
              "https://x.com/intent/tweet?url=https://x.com/a%20b/%25");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
