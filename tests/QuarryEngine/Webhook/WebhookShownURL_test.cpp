#include <gtest/gtest.h>

#include "QuarryEngine/Webhook/LeadWebhook.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(WebhookShownURL, HidesThePathQueryAndUserinfo) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://hooks.example.com/T0/B0/secret", "https://hooks.example.com/\u2026"},
        {"https://user:pass@hooks.example.com/T0", "https://\u2026@hooks.example.com/\u2026"},
        {"https://a@b:pw@hooks.example.com:8443", "https://\u2026@hooks.example.com:8443"},
        {"https://hooks.example.com?token=secret", "https://hooks.example.com/\u2026"},
        {"https://hooks.example.com/", "https://hooks.example.com/"},
        {"https://hooks.example.com", "https://hooks.example.com"},
    };
    for (const auto& [url, shown] : cases) EXPECT_EQ(LeadWebhook::shownURL(url), shown) << url;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
