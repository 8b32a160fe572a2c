/*
 * Checks how the environment of a Grok child is built from a base and an extra map, and which
 * variable names are held back from it as secrets.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Grok/GrokChildEnvironment.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(GrokChildEnvironment, TheProductsSecretsNeverReachAGrokChild) {
    const std::map<std::string, std::string> base = {
        {"PATH", "/usr/bin"},        {"HOME", "/home/u"},
        {"QUARRY_HOME", "/q"},       {"QUARRY_DEBUG", "1"},
        {"QUARRY_JUDGE_TOKEN", "j"}, {"QUARRY_REPLY_TOKEN", "r"},
        {"QUARRY_X_API_KEY", "x"},   {"QUARRY_SUPPORT_api_key", "s"},
        {"QUARRY_MAIL_SECRET", "m"}, {"XAI_API_KEY", "grok's own"},
        {"SHARED", "base"},
    };
    // The extra map wins for SHARED, but it can't bring a secret back in: its QUARRY_JUDGE_TOKEN
    // is dropped like the one in base.
    const std::map<std::string, std::string> extra = {
        {"SHARED", "extra"}, {"QUARRY_JUDGE_TOKEN", "again"}, {"GROK_FLAG", "1"}};
    const std::map<std::string, std::string> expected = {
        {"PATH", "/usr/bin"},  {"HOME", "/home/u"},           {"QUARRY_HOME", "/q"},
        {"QUARRY_DEBUG", "1"}, {"XAI_API_KEY", "grok's own"}, {"SHARED", "extra"},
        {"GROK_FLAG", "1"},
    };
    EXPECT_EQ(GrokChildEnvironment::make(base, extra), expected);
}

TEST(GrokChildEnvironment, SecretNames) {
    // The lower-case name shows that case doesn't matter.
    for (const char* name : {"QUARRY_JUDGE_TOKEN", "QUARRY_REPLY_TOKEN", "QUARRY_X_API_KEY",
                             "QUARRY_EMAIL_PASSWORD", "quarry_x_api_key"})
        EXPECT_TRUE(GrokChildEnvironment::isProductSecret(name)) << name;
    // A secret ending alone isn't enough: the name must also begin with QUARRY_, which rules out
    // TOKEN and XQUARRY_TOKEN.
    for (const char* name : {"QUARRY_HOME", "QUARRY_DEBUG", "QUARRY_SETUP_SIM", "GITHUB_TOKEN",
                             "TOKEN", "XQUARRY_TOKEN"})
        EXPECT_FALSE(GrokChildEnvironment::isProductSecret(name)) << name;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
