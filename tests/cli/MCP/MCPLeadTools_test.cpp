/*
 * Drives the tools lead_inbox, lead_update and lead_account against a small seeded store, and
 * checks the two argument readers behind them directly. A tool test turns JSON text into
 * arguments, makes the call, and then looks at the reply's text line, its envelope and the typed
 * data in it. Changes are confirmed by reading the stores or the backend, not just the reply. The
 * steps within a test share one fixture, so later calls rely on the state that earlier ones left
 * behind.
 */
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "QuarryCore/Lead/LeadReplyRecordResult.h"
#include "QuarryCore/Lead/LeadTriageResult.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/MCP/MCPServerFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using boost::json::object;
using boost::json::parse;

// Two monitors (instant and digest mail), two active leads and an archived one, and three
// posts that were only caught.
struct LeadToolsFixture : MCPServerFixture {
    // The counts in the tests follow from this seed. Monitor m1 has the posts 1001 and 1004, m2
    // has 1002, 1003, 1005 and 1006, which makes six catches by five authors, as zed wrote two. By
    // post time 1002 at 4000 comes before 1001 at 3000, the order in which the inbox lists them.
    // Adding a post here changes the expected digests and account totals below.
    LeadToolsFixture() {
        configuration.clock = [] { return sinceEpoch(9000); };
        savedMonitor(*leadStore, "m1", "Design", MonitorEmailDelivery::instant);
        savedMonitor(*leadStore, "m2", "Hiring", MonitorEmailDelivery::digest);
        seedLead(*leadStore, "m1", {"1001", "alpha", "who makes widgets?", 3000}, 5000);
        seedLead(*leadStore, "m2", {"1002", "zed", "widgets wanted", 4000}, 6000);
        seedLead(*leadStore, "m2", {"1003", "zed", "old widgets", 1000}, 4000);
        catchPost(*leadStore, "m1", {"1004", "carol", "any widget shop?", 4500});
        catchPost(*leadStore, "m2", {"1005", "dora", "need widgets today", 4600});
        catchPost(*leadStore, "m2", {"1006", "erin", "widget advice?", 4700});
        // An ASSERT cannot be used in a constructor, so a failed archive is reported here and the
        // test goes on.
        EXPECT_FALSE(backend()
                         .leads()
                         .leadArchive(std::vector<std::string>{"1003"}, std::nullopt, std::nullopt,
                                      sinceEpoch(7000))
                         .error);
    }

    // Asks the backend rather than the tool, so that what a tool claims to have done can be
    // compared with what is stored.
    std::vector<std::string> activeLeadIds() {
        auto filter = inboxFilter();
        return leadIds(backend().leads().leadInbox(filter, sinceEpoch(9000)).leads);
    }
};

// One set of arguments with either the message of the refusal or the changes it makes to the
// default filter.
struct FilterCase {
    std::string arguments;
    // The failure message, or empty for a filter.
    std::string failure;
    // Left as it is, this changes nothing, and the case expects the plain defaults.
    std::function<void(LeadInboxFilter&)> expected = [](LeadInboxFilter&) {};
};

// Words for state, reply, age and sort match in any letter case but are not trimmed: " active" is
// refused, and the message repeats the text as given. With two bad words the case names just the
// state. Unreadable times and limits are not refused; the field keeps its default.
TEST(MCPLeadTools, InboxFilterReader) {
    const std::vector<FilterCase> cases = {
        {"{}", ""},
        {R"({"state":"ALL","reply":"Unreplied","age":"7D","sort":"Newest-Starred"})", "",
         [](LeadInboxFilter& f) {
             f.state = LeadInboxState::all;
             f.reply = LeadReplyFilter::unreplied;
             f.age = LeadAgeWindow::last7d;
             f.sort = LeadInboxSort::newestStarred;
         }},
        {R"({"state":"Gone","sort":"best"})", "unknown state: Gone"},
        {R"({"reply":"maybe"})", "unknown reply filter: maybe"},
        {R"({"age":"1y"})", "unknown age: 1y"},
        {R"({"sort":"best match"})", "unknown sort: best match"},
        {R"({"state":" active"})", "unknown state:  active"},
        {R"({"query":"","tag":7,"source-monitor":"m2","accountTag":"vip","account-tag":"x",
             "limit":"-3","cursor":"20"})",
         "",
         [](LeadInboxFilter& f) {
             // Empty text is kept as a query, which differs from having no query.
             f.query = "";
             f.tag = "7";
             f.sourceMonitorId = "m2";
             f.accountTag = "vip";
             // The reader passes a negative limit on unchanged; it does not bring it into a range.
             f.limit = -3;
             f.cursor = "20";
         }},
        // The first key decides even when its value is unusable.
        {R"({"sourceMonitorId":null,"source-monitor":"m2","limit":"many"})", ""},
        {R"({"postedAfter":"2025-03-01T09:30:00.250Z","posted-before":"2025-03-02T01:00:00+01:00"})",
         "",
         [](LeadInboxFilter& f) {
             f.postedAfter = Timestamp::parseRFC3339AllowingFraction("2025-03-01T09:30:00.250Z");
             // One o'clock at an offset of +01:00 is midnight in UTC, so both spellings name the
             // same moment.
             f.postedBefore = Timestamp::parseRFC3339("2025-03-02T00:00:00Z");
         }},
        {R"({"postedAfter":"yesterday","postedBefore":"2025-03-01"})", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto read = MCPServer::leadInboxFilter(argumentsOf(c.arguments));
        if (!c.failure.empty()) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().message, c.failure);
            continue;
        }
        ASSERT_TRUE(read.ok()) << read.error().message;
        // These are the values a filter has when no argument sets them; a case then alters just
        // the fields it is about.
        LeadInboxFilter expected{};
        expected.state = LeadInboxState::active;
        expected.reply = LeadReplyFilter::all;
        expected.age = LeadAgeWindow::any;
        expected.sort = LeadInboxSort::newestPost;
        expected.limit = 50;
        c.expected(expected);
        // Both filters are compared by their JSON text, which also makes a failure readable.
        EXPECT_EQ(CoreJSON::string(read.value()), CoreJSON::string(expected));
    }
}

// The resolver moves on when leadId is empty text or an empty list, so {"leadId":[],"leadIds":"d"}
// gives d. A leadIds key that holds null stops the search, though, and the ids after it are not
// used. Text is split at commas, yet a lone space is kept as an id. When nothing is found the
// answer is nullopt, not an empty list.
TEST(MCPLeadTools, LeadIdResolver) {
    using Ids = std::optional<std::vector<std::string>>;
    const std::vector<std::pair<std::string, Ids>> cases = {
        {R"({"leadId":"a, b"})", Ids({"a", "b"})},
        {R"({"leadId":["a",2,null]})", Ids({"a", "2"})},
        {R"({"leadId":"","ids":["c"]})", Ids({"c"})},
        {R"({"leadId":" "})", Ids({" "})},
        {R"({"id":"x","ids":["y"]})", Ids({"x"})},
        {R"({"leadId":[],"leadIds":"d","ids":["e"]})", Ids({"d"})},
        {R"({"leadIds":null,"ids":["e"]})", std::nullopt},
        {R"({"ids":[]})", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& [json, ids] : cases)
        EXPECT_EQ(MCPServer::resolvedLeadIds(argumentsOf(json)), ids) << json;
}

TEST(MCPLeadTools, InboxListsExportsDigestsAndTriages) {
    LeadToolsFixture f;
    auto listed = f.call("lead_inbox");
    ASSERT_FALSE(listed.contains("isError")) << text(listed);
    EXPECT_EQ(text(listed), "Leads: 2");
    EXPECT_EQ(envelope(listed).at("phase"), "ready");
    EXPECT_EQ(leadIds(envelopeData<LeadInboxListResult>(listed).leads),
              (std::vector<std::string>{"1002", "1001"}));
    // Only 1003 is archived, and the limit is given as text to show that it is read as a number.
    EXPECT_EQ(text(f.call("lead_inbox", argumentsOf(R"({"state":"archived","limit":"1"})"))),
              "Leads: 1");

    // An export covers every state unless one is named, up to 1000 leads.
    const std::vector<std::pair<std::string, std::string>> exports = {
        {R"({"format":"CSV"})", "Exported 3 leads"},
        {R"({"format":"csv","state":"active"})", "Exported 2 leads"},
        {R"({"format":"csv","limit":1})", "Exported 1 leads"},
    };
    // The three counts are all leads with the archived one, the two active ones, and one lead when
    // the limit cuts the list. The format is accepted in capitals and reported in small letters.
    for (const auto& [json, summary] : exports) {
        auto exported = f.call("lead_inbox", argumentsOf(json));
        EXPECT_EQ(text(exported), summary) << json;
        EXPECT_EQ(envelope(exported).at("data").at("format"), "csv");
    }

    // Deliveries restrict the digest only when they name one; a text under `modes` is not split.
    // Every strong catch counts, a lead's or not.
    const std::vector<std::pair<std::string, std::string>> digests = {
        {R"({"mode":"Digest"})", "Digest: 6 strong matches across 2 monitors"},
        {R"({"mode":"digest","modes":["Instant","weekly"]})",
         "Digest: 2 strong matches across 1 monitor"},
        {R"({"mode":"digest","modes":["weekly"]})", "Digest: 6 strong matches across 2 monitors"},
        {R"({"mode":"digest","modes":[]})", "Digest: 6 strong matches across 2 monitors"},
        {R"({"mode":"digest","modes":"instant"})", "Digest: 6 strong matches across 2 monitors"},
        {R"({"mode":"digest","modes":"x","delivery":"DIGEST"})",
         "Digest: 4 strong matches across 1 monitor"},
        {R"({"mode":"digest","modes":["instant"],"limitPerMonitor":"1"})",
         "Digest: 1 strong match across 1 monitor"},
        {R"({"mode":"digest","modes":["off"]})", "Digest: 0 strong matches across 0 monitors"},
    };
    // The instant monitor m1 has 2 strong matches and the digest monitor m2 has 4, 6 together. A
    // limit of 1 per monitor brings m1's total to 1, so the total counts what is left after the
    // limit. The word "weekly" names no delivery and restricts nothing, while "off" is a real one
    // that neither monitor uses, which gives 0 across 0.
    for (const auto& [json, summary] : digests) {
        auto digest = f.call("lead_inbox", argumentsOf(json));
        EXPECT_EQ(text(digest), summary) << json;
    }

    // A limit of 0 still yields one recommendation.
    auto triage = f.call("lead_inbox", argumentsOf(R"({"mode":"TRIAGE","limit":0})"));
    ASSERT_FALSE(triage.contains("isError")) << text(triage);
    auto ranked = envelopeData<LeadTriageResult>(triage);
    EXPECT_EQ(ranked.recommendations.size(), 1u);
    EXPECT_TRUE(text(triage).starts_with("Triage: 1 recommendation from ")) << text(triage);
    // The total is counted before the limit is applied, so it exceeds the single recommendation
    // returned; the call without a limit further down returns that many.
    EXPECT_GT(ranked.page.totalAvailable, 1);
    // The envelope's nextOps repeats the suggestions held in the data, and the two must stay
    // equal.
    EXPECT_EQ(envelope(triage).at("nextOps"), CoreJSON::toValue(ranked.suggestedNext));
    auto wide =
        envelopeData<LeadTriageResult>(f.call("lead_inbox", argumentsOf(R"({"mode":"triage"})")));
    EXPECT_EQ(wide.recommendations.size(), static_cast<std::size_t>(ranked.page.totalAvailable));

    // A window a date cannot hold is a century; one without end is a usage failure.
    auto century = f.call("lead_inbox", argumentsOf(R"({"mode":"triage","sinceHours":1e300})"));
    ASSERT_FALSE(century.contains("isError")) << text(century);
    EXPECT_TRUE(envelopeData<LeadTriageResult>(century).since);
    // JSON has no literal for an infinite number or NaN, so they are sent as text, which the
    // number reader accepts. Both modes have to refuse them before a date is computed.
    for (const auto* mode : {"triage", "digest"}) {
        for (const auto* hours : {R"("inf")", R"("-inf")", R"("nan")"}) {
            auto refused = f.call("lead_inbox", argumentsOf(std::string(R"({"mode":")") + mode +
                                                            R"(","sinceHours":)" + hours + "}"));
            EXPECT_EQ(refused.at("isError"), true) << mode << hours;
            EXPECT_EQ(text(refused), "CLI_USAGE_ERROR: sinceHours must be a finite number")
                << mode << hours;
        }
    }
}

// The calls build on each other: leads are archived, restored, tagged, archived again by filter
// and restored once more before replies are recorded. Moving a step changes the counts that follow
// it.
TEST(MCPLeadTools, UpdateArchivesTagsAndRecordsReplies) {
    LeadToolsFixture f;
    auto archived =
        f.call("lead_update", argumentsOf(R"({"action":"Archive","leadId":"1001, 1002"})"));
    ASSERT_FALSE(archived.contains("isError")) << text(archived);
    EXPECT_EQ(text(archived), "Archived 2");
    EXPECT_TRUE(f.activeLeadIds().empty());

    auto restored =
        f.call("lead_update", argumentsOf(R"({"action":"unarchive","ids":["1001","1002"]})"));
    EXPECT_EQ(text(restored), "Unarchived 2");
    EXPECT_EQ(f.activeLeadIds().size(), 2u);

    // Tagging by filter keeps the filter's state; archiving by filter takes every active match,
    // whatever the filter's state and limit say.
    auto tagged =
        f.call("lead_update",
               argumentsOf(R"({"action":"set_tags","filter":{"query":"wanted"},"tags":"hot, b"})"));
    // The query "wanted" occurs in the text of 1002 and not in that of 1001, so one lead is tagged
    // and the other stays bare.
    EXPECT_EQ(text(tagged), "Tagged 1");
    EXPECT_EQ(f.leadStore->lead("1002")->tags, (std::vector<std::string>{"hot", "b"}));
    EXPECT_TRUE(f.leadStore->lead("1001")->tags.empty());
    // Without a tags argument the list is replaced by an empty one, which is how tags are removed;
    // the lead still counts as tagged.
    auto cleared = f.call("lead_update", argumentsOf(R"({"action":"set_tags","id":"1002"})"));
    EXPECT_EQ(text(cleared), "Tagged 1");
    EXPECT_TRUE(f.leadStore->lead("1002")->tags.empty());

    // Both active leads are archived although the filter asks for archived ones and at most one.
    // The note is stored with the leads.
    auto swept = f.call(
        "lead_update",
        argumentsOf(
            R"({"action":"archive","filter":{"state":"archived","limit":1},"note":"done"})"));
    EXPECT_EQ(text(swept), "Archived 2");
    EXPECT_EQ(f.leadStore->lead("1001")->archiveNote, "done");
    // Makes both leads active again for the reply steps below.
    f.call("lead_update", argumentsOf(R"({"action":"unarchive","leadId":["1001","1002"]})"));

    // Only the first id is recorded; an unreadable time is the current one.
    auto recorded =
        f.call("lead_update", argumentsOf(R"({"action":"record_reply","leadId":["1001","1002"],
                                    "at":"soon","note":"called"})"));
    ASSERT_FALSE(recorded.contains("isError")) << text(recorded);
    EXPECT_EQ(text(recorded), "Recorded manual reply");
    auto first = envelopeData<LeadReplyRecordResult>(recorded);
    ASSERT_TRUE(first.contact);
    EXPECT_EQ(first.contact->postId, "1001");
    // The text "soon" is not a time, so the contact gets the fixture's clock, 9000.
    EXPECT_EQ(first.contact->at, sinceEpoch(9000));
    // The author of 1002 has no contact, which shows that the second id in the list was passed
    // over.
    EXPECT_EQ(f.contactStore->history(LeadStore::accountId(tweet({"1002", "zed", "", {}}))).count,
              0);
    auto dated = envelopeData<LeadReplyRecordResult>(f.call(
        "lead_update",
        argumentsOf(R"({"action":"record_reply","id":"1002","at":"2025-03-01T09:30:00.500Z"})")));
    ASSERT_TRUE(dated.contact);
    // The envelope writes whole seconds.
    EXPECT_EQ(dated.contact->at, Timestamp::parseRFC3339("2025-03-01T09:30:00Z"));
}

// Covers the three uses of lead_account: a list when no account is named, a single account when
// one is, and changes to its note and tags. The phase tells the first two apart, "listed" against
// "read".
TEST(MCPLeadTools, AccountsListReadAndAnnotate) {
    LeadToolsFixture f;
    // Makes a list call and returns the handles in the order of the reply, so the sort is checked
    // along with the content.
    auto handles = [&](const std::string& json) {
        auto listed = f.call("lead_account", argumentsOf(json));
        EXPECT_EQ(envelope(listed).at("phase"), "listed") << text(listed);
        std::vector<std::string> out;
        for (const auto& row : envelopeData<LeadAccountListResult>(listed).accounts)
            out.push_back(row.account.handle);
        return out;
    };
    // The six posts have five authors, and those whose posts were caught without becoming leads
    // are counted too.
    EXPECT_EQ(text(f.call("lead_account")), "Lead accounts: 5");
    // Unknown words fall back silently.
    EXPECT_EQ(handles(R"({"sort":"HANDLE","reply":"sometimes"})"),
              (std::vector<std::string>{"alpha", "carol", "dora", "erin", "zed"}));
    // The keys and the sort word are spelled with hyphens, the flag is "yes" and the limit is
    // text. Two accounts have an active lead: alpha with 1001 and zed with 1002, whose other lead
    // is archived.
    EXPECT_EQ(handles(R"({"sort":"last-starred","has-active-leads":"yes","limit":"2"})"),
              (std::vector<std::string>{"zed", "alpha"}));

    // The first key present names the account, even when it holds nothing usable.
    EXPECT_EQ(text(f.call("lead_account", argumentsOf(R"({"id":null,"account":"alpha"})"))),
              "Lead accounts: 5");
    // The handle decides here and accountId is ignored, so the answer is alpha and not zed.
    auto one = f.call("lead_account", argumentsOf(R"({"handle":"alpha","accountId":"zed"})"));
    EXPECT_EQ(text(one), "Lead account: alpha");
    EXPECT_EQ(envelope(one).at("phase"), "read");

    // The spaces around the note are removed before it is stored, so it reads back as "met" below.
    auto noted = f.call("lead_account",
                        argumentsOf(R"({"action":"SET_NOTE","handle":"alpha","note":"  met  "})"));
    EXPECT_EQ(text(noted), "Lead account noted");
    auto tags =
        f.call("lead_account", argumentsOf(R"({"action":"set_tags","id":"alpha","tags":["vip"]})"));
    EXPECT_EQ(text(tags), "Account tags set");
    // Read after both changes, so it also shows that setting the tags left the note in place.
    auto account = f.backend().leads().leadAccountGet("alpha", sinceEpoch(9000));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->account.tags, (std::vector<std::string>{"vip"}));
    EXPECT_EQ(account->account.notes, "met");
}

// A store that cannot be written answers each mutation with the backend's record and its error,
// without a check; nothing changes.
TEST(MCPLeadTools, StoreWriteFailuresAreResultFailures) {
    LeadToolsFixture f;
    // The lock file has to go first, since a directory cannot be created where a file stands. The
    // directory with an entry in it then takes the lock's path, so the store cannot open a lock
    // file there and each write fails.
    std::filesystem::remove(f.leadStore->fileLockPath());
    std::filesystem::create_directories(f.leadStore->fileLockPath() / "x");
    for (const char* json : {R"({"action":"archive","leadId":"1001"})",
                             R"({"action":"set_tags","leadId":"1001","tags":"a"})"}) {
        auto failed = f.call("lead_update", argumentsOf(json));
        EXPECT_EQ(failed.at("isError"), true) << json;
        EXPECT_TRUE(envelope(failed).at("checks").as_array().empty()) << json;
        // The error is present twice, in the envelope and in the data, and both copies must be the
        // same.
        EXPECT_EQ(envelope(failed).at("data").at("error"), envelope(failed).at("error")) << json;
    }
    auto account =
        f.call("lead_account", argumentsOf(R"({"action":"set_note","id":"alpha","note":"x"})"));
    EXPECT_EQ(account.at("isError"), true) << text(account);
    EXPECT_TRUE(envelope(account).at("checks").as_array().empty());
    EXPECT_EQ(envelope(account).at("data").at("success"), false);
    // Reading still works with the lock's path blocked, which lets the test see that both leads
    // are active and that no tag was written.
    EXPECT_EQ(f.activeLeadIds().size(), 2u);
    EXPECT_TRUE(f.leadStore->lead("1001")->tags.empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
