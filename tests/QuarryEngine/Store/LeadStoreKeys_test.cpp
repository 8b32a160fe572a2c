/*
 * Pins how raw text becomes the keys the lead store compares: post ids, handles, account ids and
 * tags. Tables of input and expected text go through static LeadStore functions, and two tests
 * also build a post to show which of its fields supplies the key. No store is opened, so the
 * results depend on the arguments alone.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

struct TextCase {
    std::string input;
    std::string expected;
};

TEST(LeadStoreKeys, NormalizedPostId) {
    // Digits right after "/status/" become the id; otherwise the whole trimmed text is
    // lower-cased. The match is case-sensitive, so "/Shop/Status/12" stays an address.
    const TextCase cases[] = {
        {"12345", "12345"},
        {"  12345\n", "12345"},
        {"https://x.com/shop/status/12345?s=20", "12345"},
        {"https://x.com/shop/status/12345/photo/1", "12345"},
        {"ABC", "abc"},
        {"https://x.com/Shop/status/abc", "https://x.com/shop/status/abc"},
        {"https://x.com/Shop/Status/12", "https://x.com/shop/status/12"},
        {"x/status/\u0661\u0662\u0663z", "\u0661\u0662\u0663"}, // Arabic-Indic digits
        {"", ""},
        {"\u00C9COLE", "\u00E9cole"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeadStore::normalizedPostId(c.input), c.expected) << c.input;
}

TEST(LeadStoreKeys, PostIdFallsBackToTheAddressOnlyForAnEmptyId) {
    TweetData post = testing::makePost("");
    post.url = "https://x.com/a/status/777";
    EXPECT_EQ(LeadStore::postId(post), "777");
    // A single space is not empty, so the address is not consulted, and trimming then leaves "".
    post.postId = " ";
    EXPECT_EQ(LeadStore::postId(post), "");
}

TEST(LeadStoreKeys, HandlesAndAccountIds) {
    const TextCase handles[] = {
        {"@Shop", "shop"}, {" @@Sh@op ", "shop"}, {"SHOP", "shop"}, {"", ""}, {"@", ""}};
    for (const auto& c : handles)
        EXPECT_EQ(LeadStore::normalizedHandle(c.input), c.expected) << c.input;

    // Inner @ signs go only when the trimmed text starts with one.
    const TextCase accounts[] = {
        {"@@shop", "shop"},  {" @Sh@op ", "shop"},    {"Sh@op", "sh@op"},
        {"@ shop", " shop"}, {"\u0130X", "i\u0307x"}, {"123", "123"},
    };
    for (const auto& c : accounts)
        EXPECT_EQ(LeadStore::normalizedAccountId(c.input), c.expected) << c.input;

    TweetData post = testing::makePost("1", "@Shop");
    EXPECT_EQ(LeadStore::accountId(post), "shop");
    // A blank account id counts as absent, so the handle "@Shop" supplies the key.
    post.accountId = "  ";
    EXPECT_EQ(LeadStore::accountId(post), "shop");
    post.accountId = "U1@x";
    EXPECT_EQ(LeadStore::accountId(post), "u1@x");
    post.accountId = "@U1@x";
    EXPECT_EQ(LeadStore::accountId(post), "u1x");
}

TEST(LeadStoreKeys, NormalizedTags) {
    struct Case {
        std::vector<std::string> input;
        std::vector<std::string> expected;
    };
    // Duplicates are judged after normalizing and keep their first position; "!!!" leaves nothing
    // and is dropped.
    const Case cases[] = {
        {{"Hot Lead", "hot-lead", "HOT_LEAD", "!!!", "Caf\u00E9", " B2B / SaaS "},
         {"hot-lead", "caf\u00E9", "b2b-saas"}},
        {{}, {}},
        {{"---"}, {}},
        {{"b", "a", "B"}, {"b", "a"}},
        {{"Stra\u00DFe \U0001F600 x"}, {"stra\u00DFe-x"}},
        {{"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"},
         {"\u0627\u0644\u0639\u0631\u0628\u064A\u0629"}},
    };
    for (const auto& c : cases) EXPECT_EQ(LeadStore::normalizedTags(c.input), c.expected);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
