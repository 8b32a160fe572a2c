/*
 * Checks how past contacts are matched to an account or a post and summed up. Raw ids are first
 * reduced to keys, so "@Shop" and "shop" are one account and a post link equals its bare number.
 * The history and the reply summary then work on those keys, count confirmed contacts only, and
 * from the latest one derive a warning about having replied recently. Each test passes in or
 * offsets from one fixed time, so the ages are exact.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Contact/ContactHistory.h"
#include "QuarryCore/Contact/ContactKeys.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp now = Timestamp::fromSeconds(1'800'000'000);

Contact contact(std::string id, std::string account, std::optional<std::string> post, Timestamp at,
                bool confirmed = true) {
    // Stored contacts go through the same normalization as real ones, so the tests can pass raw
    // handles and links.
    return ContactHistory::normalized(Contact{std::move(id), std::move(account), std::move(post),
                                              ContactSource::copyReply, OutreachMove::reply,
                                              "draft", std::nullopt, at, confirmed});
}

ContactHistory::Contacts byId(std::vector<Contact> list) {
    ContactHistory::Contacts out;
    // Two contacts with one id would collapse into the later one, so each test gives its contacts
    // distinct ids.
    for (auto& c : list) out.insert_or_assign(c.id, c);
    return out;
}

TEST(ContactKeys, AccountAndPostKeys) {
    struct Case {
        const char* text;
        const char* account;
        const char* post;
    };
    // An account key is trimmed and lowercased and loses one leading "@", so "@@shop" keeps its
    // second. A post key is the run of digits after the first "/status/": "a/status/1/status/2"
    // gives "1". Without digits there, as in "/status/?x=1" or "/status/abc", the whole text is
    // kept, trimmed and lowercased but with its "@".
    const Case cases[] = {
        {" @ShopOwner\n", "shopowner", "@shopowner"},
        {"shopowner", "shopowner", "shopowner"},
        {"@@shop", "@shop", "@@shop"},
        {"https://x.com/a/status/17900?s=20", "https://x.com/a/status/17900?s=20", "17900"},
        {" https://x.com/a/status/123 ", "https://x.com/a/status/123", "123"},
        {"https://x.com/a/status/?x=1", "https://x.com/a/status/?x=1",
         "https://x.com/a/status/?x=1"},
        {"https://x.com/A/status/abc", "https://x.com/a/status/abc", "https://x.com/a/status/abc"},
        {"a/status/1/status/2", "a/status/1/status/2", "1"},
        {"ABC", "abc", "abc"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContactKeys::accountKey(c.text), c.account) << c.text;
        EXPECT_EQ(ContactKeys::postKey(c.text), c.post) << c.text;
    }
}

TEST(ContactHistory, ListsEveryContactEarliestFirstAndCountsOnlyConfirmedOnes) {
    auto contacts = byId({
        contact("c", "@Shop", "1", now - std::chrono::hours(1)),
        contact("b", "shop", "2", now - std::chrono::hours(5)),
        contact("a", "SHOP", "3", now - std::chrono::hours(5)),
        contact("d", "shop", "4", now, /*confirmed*/ false),
        contact("e", "other", "5", now),
    });
    auto h = ContactHistory::history(contacts, " @SHOP ");
    EXPECT_EQ(h.accountId, "shop");
    std::vector<std::string> ids;
    for (const auto& c : h.contacts) ids.push_back(c.id);
    // "a" and "b" share one time, so the id decides between them; "d" is listed although it is not
    // confirmed.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.lastContactedAt, now - std::chrono::hours(1)); // the retracted one is later
    auto none = ContactHistory::history(contacts, "nobody");
    EXPECT_TRUE(none.contacts.empty());
    EXPECT_EQ(none.count, 0);
    EXPECT_FALSE(none.lastContactedAt);
}

TEST(ContactHistory, ReplySummaryCountsAccountAliasesPostsAndTheGuardrailWindow) {
    const double window = 24 * 3600;
    auto contacts = byId({
        contact("1", "shop", "https://x.com/shop/status/100", now - std::chrono::hours(30)),
        contact("2", "oldhandle", "100", now - std::chrono::seconds(90)),
        contact("3", "shop", "", now - std::chrono::hours(40)),
        contact("4", "shop", "100", now - std::chrono::seconds(5), /*confirmed*/ false),
    });
    // Contacts 1 and 2 hit the post, one stored as a link and one as a bare number. Contacts 1, 2
    // and 3 hit the account, number 2 only through the alias, whose case does not matter. Contact
    // 4 is the latest but unconfirmed, so it changes neither the counts nor the times.
    auto s = ContactHistory::replySummary(contacts, "@Shop", "x.com/shop/status/100?s=1",
                                          {"OldHandle"}, window, now);
    EXPECT_TRUE(s.postReplied);
    EXPECT_EQ(s.postReplyCount, 2);
    EXPECT_EQ(s.postLastRepliedAt, now - std::chrono::seconds(90));
    EXPECT_EQ(s.accountContactCount, 3);
    EXPECT_EQ(s.accountLastContactedAt, now - std::chrono::seconds(90));
    ASSERT_TRUE(s.recentGuardrail);
    // The guardrail names the account asked about, not the alias that was contacted, and 90
    // seconds are rounded down to 1 minute.
    EXPECT_EQ(*s.recentGuardrail, (ReplyGuardrail{"shop", now - std::chrono::seconds(90), 90,
                                                  "You replied to this account 1m ago."}));

    // Without the alias the old handle's contact does not count; an empty stored post never
    // matches, and without a post id there are no post replies.
    auto plain = ContactHistory::replySummary(contacts, "shop", std::string(""), {}, window, now);
    EXPECT_FALSE(plain.postReplied);
    EXPECT_EQ(plain.accountContactCount, 2);
    EXPECT_FALSE(plain.recentGuardrail); // 30 hours ago
    auto noPost = ContactHistory::replySummary(contacts, "shop", std::nullopt, {}, window, now);
    EXPECT_EQ(noPost.postReplyCount, 0);
}

TEST(ContactHistory, GuardrailBoundsAreInclusiveAndAFutureContactGivesNone) {
    const double window = 3600;
    struct Case {
        Timestamp at;
        std::optional<std::string> message;
    };
    // With a window of 3600 seconds an age of exactly 3600 still warns and 3601 does not. An age
    // of 0 warns too, while a contact one second ahead has a negative age and gives no warning.
    const Case cases[] = {
        {now - std::chrono::seconds(3600), "You replied to this account 1h ago."},
        {now - std::chrono::seconds(3601), std::nullopt},
        {now, "You replied to this account moments ago."},
        {now - std::chrono::seconds(20), "You replied to this account moments ago."},
        {now + std::chrono::seconds(1), std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = ContactHistory::replySummary(byId({contact("x", "shop", "1", c.at)}), "shop",
                                              std::nullopt, {}, window, now);
        // The last contact time is reported regardless of the window, even when it lies in the
        // future.
        EXPECT_EQ(s.accountLastContactedAt, c.at);
        EXPECT_EQ(s.recentGuardrail ? std::optional(s.recentGuardrail->message) : std::nullopt,
                  c.message);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
