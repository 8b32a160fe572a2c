/*
 * Sends tool names and JSON arguments through the MCP server fixture and checks what comes back:
 * the text line, the structured envelope and, where a tool writes, the stored records. A table
 * drives the failure answers and is held against the server's own tool list, so a served tool
 * without a row fails the run. The other tests follow successful answers, monitor creation and
 * patching, the word and number parsers, replay, a call that throws and a run that outlasts its
 * ceiling. A test puts its replacement functions and environment on the fixture's configuration
 * first, and only then opens the backend or server that has to use them.
 */
#include <signal.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/Search/SearchLanguages.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "tests/cli/MCP/MCPServerFixture.h"
#include "tests/support/FakeGrok.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using boost::json::object;
using boost::json::parse;

// One call and the answer expected of it. The rows are filled by position, so moving a field
// changes what they mean. The two defaults let an ordinary row stop after emptyData; a row ending
// in "false, true, false" is catalogued but expects success.
struct FailureCase {
    // Also compared with the tool field of a failed envelope and collected for the coverage check
    // at the end.
    const char* tool;
    // JSON text that must hold an object, because the loop parses it and takes it as one.
    std::string arguments;
    // For a failure, the whole line as "CODE: message". For a success, an empty string means the
    // text is not compared.
    std::string text;
    // Expected length of the envelope's checks list, and also its blockingIssuesCount. Success
    // rows do not use it.
    std::size_t checks;
    // Whether the failed envelope's data is an empty object; some failures still carry data.
    bool emptyData;
    // The error is the catalogue row's envelope for its code and message; otherwise it is
    // plain, without any of the catalogue's advice.
    bool catalogued = true;
    // False sends the row through the success branch, which looks at neither checks, emptyData nor
    // catalogued.
    bool isError = true;
};

// How each tool fails on bad arguments or a missing record: an ordinary result marked as an
// error, with the catalogued envelope. The three tools without a failure path answer their
// worst arguments with a success.
TEST(MCPTools, FailureShapes) {
    // Many rows pin an order or a spelling rule. With both id 7 and monitorId x, monitor_get
    // answers for 7; lead_get prefers leadId over id; lead_inbox reports the unknown state before
    // the bad format. Action words ignore case but not spaces: "STAR" gets as far as looking for
    // the post, while "seen " is refused. Ids are kept as sent, so " gone" shows up in the message
    // with its leading space, whereas error_explain and the help topic trim theirs.
    const std::vector<FailureCase> cases = {
        {"error_explain", "{}", "CLI_USAGE_ERROR: code required", 0, true},
        {"error_explain", R"({"code":42})", "CLI_USAGE_ERROR: code required", 0, true},
        {"error_explain", R"({"code":" monitor_not_found "})",
         "CLI_USAGE_ERROR: Unknown error code: monitor_not_found", 0, true},
        {"monitor_get", R"({"id":"nope"})", "MONITOR_NOT_FOUND: Monitor not found: nope", 1, true},
        {"monitor_get", R"({"id":7,"monitorId":"x"})", "MONITOR_NOT_FOUND: Monitor not found: 7", 1,
         true},
        {"monitor_delete", "{}", "CLI_USAGE_ERROR: monitorId required", 0, true},
        {"monitor_run", R"({"action":"start"})", "CLI_USAGE_ERROR: monitorId required", 0, true},
        {"monitor_post", R"({"postId":"1"})", "CLI_USAGE_ERROR: action required", 1, true},
        {"monitor_post", R"({"action":"jump"})", "CLI_USAGE_ERROR: postId required", 1, true},
        {"monitor_post", R"({"action":"seen ","postId":"1"})",
         "CLI_USAGE_ERROR: action must be seen, star, hide, or unhide", 1, true},
        {"doctor", R"({"scope":"everything"})",
         "CLI_USAGE_ERROR: scope must be report, detect, app, or token_stats", 1, true},
        {"context", "{}", "CLI_USAGE_ERROR: mode required: quickstart, self, or pack", 1, true},
        {"context", R"({"mode":"map"})", "CLI_USAGE_ERROR: mode must be quickstart, self, or pack",
         1, true},
        {"help", R"({"query":" ","topic":"\n"})", "CLI_USAGE_ERROR: query or topic required", 1,
         true},
        {"help", R"({"query":"x","topic":"y"})",
         "CLI_USAGE_ERROR: provide query or topic, not both", 1, true},
        {"help", R"({"topic":" no_such_topic "})",
         "CLI_USAGE_ERROR: Unknown help topic: no_such_topic", 1, true},
        {"audit", "{}", "CLI_USAGE_ERROR: mode required: monitor or pipeline", 1, true},
        {"audit", R"({"mode":"all"})", "CLI_USAGE_ERROR: mode must be monitor or pipeline", 1,
         true},
        {"audit", R"({"mode":"Monitor"})", "CLI_USAGE_ERROR: monitorId required for mode:monitor",
         1, true},
        {"audit", R"({"mode":"monitor","monitorId":" gone"})",
         "MONITOR_NOT_FOUND: Monitor not found:  gone", 0, false},
        {"monitor_create", R"({"name":" ","find":"x"})", "CLI_USAGE_ERROR: name and find required",
         1, true},
        {"monitor_create", R"({"templateId":"nope"})",
         "MONITOR_TEMPLATE_NOT_FOUND: Monitor template not found: nope", 1, true},
        // A name is one line of bounded length, whichever front end sends it.
        {"monitor_create", R"({"name":"A\r\nBcc: x@example.com","find":"x"})",
         "MONITOR_NAME_INVALID: name must be one line of text without control characters or "
         "line breaks.",
         1, false},
        {"monitor_create", R"({"name":")" + std::string(101, 'n') + R"(","find":"x"})",
         "MONITOR_NAME_TOO_LONG: name is longer than 100 characters (or 400 bytes).", 1, false},
        // A language is one X searches by, however the monitor is sent.
        {"monitor_create", R"({"name":"A","find":"x","filters":{"language":"english"}})",
         "MONITOR_LANGUAGE_INVALID: filters.language english is not an ISO 639-1 code X searches "
         "by (" +
             std::string(SearchLanguages::codes) + ").",
         1, false},
        {"lead_update", R"({"action":"set_tags","leadId":"1","tags":["ok","a\u001b[2J"]})",
         "LEAD_TEXT_INVALID: A tag holds control characters or line breaks; nothing was changed.",
         0, false},
        {"monitor_create", R"({"monitors":[{"name":"a","find":"b"},2]})",
         "CLI_USAGE_ERROR: monitors[1] must be an object", 1, true},
        {"monitor_create", R"({"monitors":[{"name":"a"}]})",
         "CLI_USAGE_ERROR: monitors[0]: name and find required", 1, true},
        {"monitor_create", R"({"dryRun":"yes"})", "CLI_USAGE_ERROR: monitorId or find required", 1,
         true},
        {"monitor_create", R"({"dryRun":1,"monitorId":"gone"})",
         "MONITOR_NOT_FOUND: Monitor not found: gone", 1, false},
        {"grok_ask", R"({"prompt":"   "})", "CLI_USAGE_ERROR: prompt required", 0, true, false},
        {"x_search", R"({"query":7})", "CLI_USAGE_ERROR: query required", 0, true, false},
        {"monitor_post", R"({"action":"STAR","postId":"  "})",
         "POST_NOT_FOUND: Caught post not found:   ", 0, false},
        {"monitor_draft", R"({"find":"designers"})", "MONITOR_DRAFT_FAILED: Monitor draft failed",
         0, false},
        {"lead_inbox", R"({"mode":"export"})",
         "CLI_USAGE_ERROR: mode must be list, digest, or triage", 1, true},
        {"lead_inbox", R"({"sort":"Best-Match"})", "CLI_USAGE_ERROR: unknown sort: Best-Match", 1,
         true},
        {"lead_inbox", R"({"format":"xml"})", "CLI_USAGE_ERROR: format must be json or csv", 1,
         true},
        {"lead_inbox", R"({"format":"xml","state":"Gone"})", "CLI_USAGE_ERROR: unknown state: Gone",
         1, true},
        {"lead_get", R"({"leadid":"1"})", "CLI_USAGE_ERROR: leadId required", 0, true},
        {"lead_get", R"({"leadId":"404","id":"1"})", "LEAD_NOT_FOUND: Lead not found: 404", 0,
         true},
        {"lead_update", R"({"leadId":"1"})", "CLI_USAGE_ERROR: action required", 1, true},
        {"lead_update", R"({"action":"delete","leadId":"1"})",
         "CLI_USAGE_ERROR: action must be archive, unarchive, set_tags, or record_reply", 1, true},
        {"lead_update", R"({"action":"archive","filter":"state=active"})",
         "CLI_USAGE_ERROR: leadId or filter required", 1, true},
        {"lead_update", R"({"action":"set_tags","filter":{"age":"1y"}})",
         "CLI_USAGE_ERROR: unknown age: 1y", 1, true},
        {"lead_update", R"({"action":"unarchive","filter":{}})", "CLI_USAGE_ERROR: leadId required",
         1, true},
        {"lead_update", R"({"action":"record_reply","leadId":["404","1"]})",
         "LEAD_NOT_FOUND: Lead not found: 404", 0, false},
        {"reply_draft", R"({"postid":"1"})", "CLI_USAGE_ERROR: postId required", 0, true},
        {"reply_draft", R"({"postId":"1","move":"retweet"})",
         "CLI_USAGE_ERROR: move must be reply or quote", 0, true},
        {"reply_draft", R"({"postId":"1","angle":"Funny"})",
         "CLI_USAGE_ERROR: unknown reply angle: Funny", 0, true},
        {"reply_draft", R"({"postId":"1","model":"grok build"})",
         std::string("CLI_USAGE_ERROR: ") + std::string(GrokModelId::refusalMessage), 0, true},
        {"reply_draft", R"({"id":"404"})", "POST_NOT_FOUND: Caught post not found: 404", 0, false},
        {"reply_commit", R"({"action":"redo"})", "CLI_USAGE_ERROR: action must be commit or undo",
         1, true},
        {"reply_commit", R"({"action":"UNDO","contact":"c1"})",
         "CLI_USAGE_ERROR: contactId required for action:undo", 1, true},
        {"reply_commit", R"({"postId":"1"})",
         "CLI_USAGE_ERROR: postId and finalText required for action:commit", 1, true},
        {"reply_commit", R"({"postId":"1","text":"hi","move":"dm"})",
         "CLI_USAGE_ERROR: move must be reply or quote", 1, true},
        {"reply_commit", R"({"action":"undo","id":"c-404"})",
         "CONTACT_NOT_FOUND: Contact not found: c-404", 0, false},
        {"reply_commit", R"({"postId":"404","finalText":"hi"})",
         "POST_NOT_FOUND: Caught post not found: 404", 0, false},
        {"lead_account", R"({"action":"set_tags"})", "CLI_USAGE_ERROR: id required for mutations",
         1, true},
        {"lead_account", R"({"action":"rename","id":"a"})",
         "CLI_USAGE_ERROR: action must be set_tags or set_note", 1, true},
        {"lead_account", R"({"action":"set_note","id":"a","note":" \n"})",
         "CLI_USAGE_ERROR: note required", 1, true},
        {"lead_account", R"({"handle":"@nobody","id":"none"})",
         "LEAD_ACCOUNT_NOT_FOUND: Lead account not found: none", 1, true},
        {"voice", R"({"styleAnchors":"a, b"})",
         "VOICE_NOT_CONFIGURED: Voice profile is not configured. Run voice_bootstrap first.", 1,
         true},
        {"voice", R"({"handle":" @ \t","voice":"x"})", "CLI_USAGE_ERROR: handle required", 1, true},
        {"voice_bootstrap", R"({"handle":null})", "CLI_USAGE_ERROR: handle required", 0, true},
        {"voice_bootstrap", R"({"handle":"@@ "})", "CLI_USAGE_ERROR: handle required", 1, true},
        {"voice_bootstrap", R"({"handle":"me","model":"grok\nbuild"})",
         std::string("CLI_USAGE_ERROR: ") + std::string(GrokModelId::refusalMessage), 0, true},
        {"mcp_hello", R"({"x":1})", "", 0, false, true, false},
        {"monitor_feed", R"({"limit":"x","match":7,"sort":"best"})",
         "Monitor feed: none; unseen=0; unseenAll=0", 0, false, true, false},
        {"monitor_schedule", R"({"action":"sometime","staggerSeconds":"soon"})", "", 0, false, true,
         false},
    };
    // A set, because a tool may have several rows and only its presence counts.
    std::set<std::string> covered;
    for (const auto& c : cases) {
        covered.insert(c.tool);
        // Names the row in a failure message; without it all rows would fail at the same source
        // lines with nothing to tell them apart.
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // A new fixture for each row keeps records and configuration from carrying over to the
        // next one.
        MCPServerFixture f;
        // The drafter fails without saying why.
        f.configuration.monitorDraft = [](const MonitorDraftRequest&) {
            // Neither optional is filled, so the monitor_draft row has to get the general "Monitor
            // draft failed" message with MONITOR_DRAFT_FAILED.
            return MonitorDraftResult::make(false, std::nullopt, std::nullopt,
                                            MonitorDraftSource::deterministic);
        };
        // Arguments that are not a JSON object throw here, which ends the whole test and not just
        // the row.
        auto result = f.call(c.tool, parse(c.arguments).as_object());
        // An assertion and not an expectation, because the envelope is read next. It leaves the
        // test function, so the rows after a failing one do not run.
        ASSERT_TRUE(result.contains("structuredContent")) << text(result);
        const auto& env = envelope(result);
        if (!c.isError) {
            // A success leaves isError out altogether; the key being present with the value false
            // would fail here.
            EXPECT_FALSE(result.contains("isError")) << text(result);
            EXPECT_EQ(env.at("ok"), true);
            EXPECT_FALSE(env.contains("error"));
            // The mcp_hello and monitor_schedule rows leave the text open, while the monitor_feed
            // row pins it.
            if (!c.text.empty()) {
                EXPECT_EQ(text(result), c.text);
            }
            // The tool was added to the covered set before this point, so success rows count
            // towards coverage too.
            continue;
        }
        EXPECT_EQ(result.at("isError"), true);
        EXPECT_EQ(text(result), c.text);
        EXPECT_EQ(env.at("ok"), false);
        EXPECT_EQ(env.at("phase"), "failed");
        EXPECT_EQ(env.at("tool"), c.tool);
        EXPECT_EQ(env.at("safeToRetry"), false);
        EXPECT_EQ(env.at("checks").as_array().size(), c.checks);
        // Each listed check counts as blocking in these rows: one check gives 1, none gives 0.
        EXPECT_EQ(env.at("blockingIssuesCount"), static_cast<std::int64_t>(c.checks));
        // For example, a monitor_create refused for a control character in its name has one check
        // and data, while one refused for a blank name has one check and no data.
        EXPECT_EQ(env.at("data").as_object().empty(), c.emptyData);
        // The code and message are joined again and compared with the same string as the text
        // line, so the two forms of the answer cannot drift apart.
        const auto& error = env.at("error").as_object();
        EXPECT_EQ(std::string(error.at("code").as_string()) + ": " +
                      std::string(error.at("message").as_string()),
                  c.text);
        // Catalogued errors take their advice from the catalogue row; the Grok and search
        // tools' own are plain and ask for the user.
        if (c.catalogued) {
            // The expected row is built from the code and message in the answer. Those two
            // therefore match by construction, and what the comparison really tests is the
            // remaining fields.
            auto row = ErrorEnvelope::fromCatalog(std::string(error.at("code").as_string()),
                                                  std::string(error.at("message").as_string()));
            // Both sides are JSON values here, so key order does not matter, but a missing, extra
            // or different field fails.
            EXPECT_EQ(boost::json::value(error), parse(CoreJSON::string(row)));
        } else {
            // These fields must be absent, not merely empty.
            for (const char* advice : {"agentAction", "fixCommand", "helpRef", "traceId"})
                EXPECT_FALSE(error.contains(advice)) << advice;
            EXPECT_EQ(error.at("requiresManual"), true);
        }
    }
    // Every tool the server serves has its row.
    std::set<std::string> served;
    for (const auto& definition : ContractRegistry::mcpToolDefinitions())
        served.insert(std::string(definition.at("name").as_string()));
    // This number has to change together with the tool list. Two definitions sharing a name would
    // collapse in the set and make it come out short.
    EXPECT_EQ(served.size(), 24u);
    // Equality works in both directions: a served tool without a row fails, and so does a row for
    // a tool that is not served.
    EXPECT_EQ(covered, served);
}

// Takes one fixture from an empty store through creating, reading and deleting a monitor. The
// order matters: the "none saved" check has to run before Alpha is created, and the deletions come
// last.
TEST(MCPTools, ErrorExplainAndMonitorReadsSucceedWithTheirEnvelope) {
    MCPServerFixture f;
    // The space and the newline around the code are trimmed. Its case is not forgiven: the same
    // code in lower case is an unknown code in the failure table.
    auto explained = f.call("error_explain", {{"code", " MONITOR_NOT_FOUND\n"}});
    EXPECT_FALSE(explained.contains("isError"));
    EXPECT_TRUE(text(explained).starts_with("MONITOR_NOT_FOUND: "));
    EXPECT_EQ(envelope(explained).at("sourceVersionId"), "contract:1.0.0");
    EXPECT_EQ(envelope(explained).at("phase"), "ready");

    auto missing = f.call("monitor_get", {{"id", "nope"}});
    // Compared as parsed JSON, so the wording of the reason is pinned but the formatting of the
    // literal is not.
    EXPECT_EQ(
        envelope(missing).at("suggestedActions"),
        parse(
            R"([{"tool":"monitor_get","reason":"Omit id to rediscover saved monitor IDs from the local store."}])"));

    auto empty = f.call("monitor_get");
    EXPECT_EQ(text(empty), "Monitors: none saved");
    const auto& ops = envelope(empty).at("nextOps").as_array();
    // Stops the test here if the size is wrong, because both elements are indexed below.
    ASSERT_EQ(ops.size(), 2u);
    EXPECT_EQ(ops[0].at("tool"), "monitor_draft");
    EXPECT_EQ(ops[1].at("args"), parse(R"({"topic":"lead_workflows"})"));

    // The monitor is written through the backend and then read through the tool, which shows that
    // both work on the fixture's same store.
    auto b = f.backend();
    // A fixed time instead of the clock keeps the record the same on every run.
    auto made = b.monitors().monitorCreate(createRequest("Alpha"), sinceEpoch(1000));
    ASSERT_TRUE(made.persisted);
    const std::string id = made.monitor.id;
    auto listed = f.call("monitor_get");
    EXPECT_EQ(text(listed), "Monitors: 1; " + id + "=Alpha/live=true/unseen=0");
    // With a monitor saved, the first suggested step is to read that monitor by its id, where the
    // empty store suggested drafting one.
    EXPECT_EQ(envelope(listed).at("nextOps").at(0).at("args"), (object{{"id", id}}));

    auto one = f.call("monitor_get", {{"monitorId", id}});
    // A monitor that was just created has revision 1, and a missing last run is written as "none"
    // instead of being left out.
    EXPECT_EQ(text(one), "Monitor " + id +
                             ": revision=1; caughtPosts=0; unseen=0; recentRuns=0; lastRun=none");
    EXPECT_EQ(envelope(one).at("receipts").at(0).at("kind"), "monitor_read");
    // A read can be repeated without changing anything, in contrast to the failed envelopes, which
    // all say false.
    EXPECT_EQ(envelope(one).at("safeToRetry"), true);

    // With the history action monitor_run lists the stored runs. None exist yet, and the mixed
    // case of the word is accepted.
    auto history = f.call("monitor_run", {{"action", "History"}, {"monitorId", id}});
    EXPECT_EQ(text(history), "Monitor runs for " + id + ": none");
    EXPECT_EQ(envelope(history).at("tool"), "monitor_run");
    EXPECT_EQ(envelope(history).at("nextOps").as_array().size(), 2u);

    // The words for match and sort are taken in any of these spellings. The answer equals the one
    // the failure table expects for values that make no sense.
    auto feed = f.call("monitor_feed", {{"match", "ALL"}, {"sort", "Likes"}});
    EXPECT_EQ(text(feed), "Monitor feed: none; unseen=0; unseenAll=0");
    EXPECT_EQ(envelope(feed).at("nextOps").at(0).at("tool"), "monitor_get");

    // An id that matches nothing is answered with plain text and deleted=false, not with a coded
    // error. Only leaving the id out is a usage error.
    auto kept = f.call("monitor_delete", {{"monitorId", "missing"}});
    EXPECT_EQ(text(kept), "Monitor not found: missing");
    EXPECT_EQ(envelope(kept).at("data").at("deleted"), false);
    auto gone = f.call("monitor_delete", {{"monitorId", id}});
    EXPECT_EQ(text(gone), "Monitor deleted: " + id);
    // The backend opened before the deletion sees it, so the tool removed the stored record and
    // did not just report it.
    EXPECT_EQ(b.monitors().monitorList().monitors.size(), 0u);
}

// Runs the tools on an empty store. Only the fixed start of most lines is compared, so the part
// behind "next=", "blocking=" or "store=" may vary.
TEST(MCPTools, WorkflowToolsAnswerFromTheLocalState) {
    MCPServerFixture f;
    // The workflow is a number and not a name. The call still succeeds and answers for
    // lead_capture, so a value of the wrong type does not fail it.
    auto quick = f.call("context", {{"mode", "QuickStart"}, {"workflow", 12}});
    EXPECT_FALSE(quick.contains("isError")) << text(quick);
    EXPECT_TRUE(text(quick).starts_with("Quickstart lead_capture: monitors=0; next="))
        << text(quick);
    EXPECT_EQ(envelope(quick).at("nextOps").as_array().size(), 1u);
    auto help = f.call("help", {{"query", "monitor"}});
    EXPECT_TRUE(text(help).starts_with("Help: ")) << text(help);
    EXPECT_EQ(envelope(help).at("phase"), "listed");
    auto pipeline = f.call("audit", {{"mode", "pipeline"}});
    EXPECT_TRUE(text(pipeline).starts_with("Lead pipeline audit: monitors=0; blocking="))
        << text(pipeline);
    auto app = f.call("doctor", {{"scope", "APP"}});
    EXPECT_TRUE(text(app).starts_with("App 0.1.0: store=")) << text(app);
}

// The token statistics are measured on throw-away stores (of 1,100 posts, seeded one write at a
// time: slow under the sanitizers); the user's stay as they were.
TEST(MCPTools, DoctorTokenStats) {
    MCPServerFixture f;
    // The scope is matched without regard to case, and the odd model value does not make the call
    // fail.
    auto stats = f.call("doctor", {{"scope", "Token_Stats"}, {"model", "-x"}});
    ASSERT_FALSE(stats.contains("isError")) << text(stats);
    const auto& report = envelope(stats).at("data").as_object();
    // The expected line is put together from the report's own figures, because the catalogue size
    // changes with the tool definitions. This checks that text and data agree, not a particular
    // size.
    EXPECT_EQ(text(stats),
              "token-stats: catalog " + std::to_string(report.at("catalogTaxBytes").as_int64()) +
                  " bytes; slice3 deck " +
                  (report.at("slice3DeckRecommended").as_bool() ? "recommended" : "skip"));
    // A loose lower bound: it catches a catalogue that was measured as empty or nearly so, without
    // pinning its size.
    EXPECT_GT(report.at("catalogTaxBytes").as_int64(), 1000);
    EXPECT_EQ(report.at("payloadSamples").as_array().size(), 8u);
    EXPECT_EQ(envelope(stats).at("phase"), "ready");
    // No monitor from the measurement may be left in the fixture's own store.
    EXPECT_TRUE(f.backend().monitors().monitorList().monitors.empty());
}

// Carries one monitor, m1, through creation, a patch, two refused patches, a validation and a dry
// run. Later checks build on earlier ones: the stale write needs revision 2, and the final count
// needs m1 to be the only record.
TEST(MCPTools, MonitorCreateWritesPatchesAndValidates) {
    MCPServerFixture f;
    // The arguments are deliberately uneven: the hour is a string inside schedule, the minute a
    // number outside it, the excluded words one comma-separated string, and the enum words vary in
    // case and hyphens.
    auto made =
        f.call("monitor_create", parse(R"({"id":"m1","name":" Alpha ","find":"hiring designers",
        "schedule":{"kind":"Twice-A-Day","hour":"9"},"minute":5,"filters":{"tweetType":"WITH-REPLIES",
        "excludeWords":"a, b"},"emailDelivery":"OFF"})")
                                     .as_object());
    ASSERT_FALSE(made.contains("isError")) << text(made);
    // Shows the normalised values: " Alpha " loses its spaces, Twice-A-Day becomes twice_daily and
    // OFF becomes off. No operators were sent, so they are reported as composed at run time.
    EXPECT_EQ(text(made),
              "Monitor created: m1; revision=1; name=Alpha; live=true; schedule=twice_daily; "
              "operators=runtime-composed; notify=true; email=off; write=created");
    const auto& env = envelope(made);
    EXPECT_EQ(env.at("phase"), "created");
    EXPECT_EQ(env.at("safeToRetry"), true);
    EXPECT_EQ(env.at("changed"), parse(R"([{"type":"monitor","id":"m1"}])"));
    EXPECT_EQ(env.at("nextOps").as_array().size(), 4u);
    // Read back from the store, because the tool's answer alone would not prove that the values
    // were saved.
    auto stored = f.backend().monitors().monitorGet("m1").monitor;
    ASSERT_TRUE(stored);
    // The string "9" from the nested object and the number 5 from the top level end up in the same
    // schedule.
    EXPECT_EQ(stored->schedule.hour, 9);
    EXPECT_EQ(stored->schedule.minute, 5);
    EXPECT_EQ(stored->filters.tweetType, TweetType::withReplies);
    // The string "a, b" is split at the comma and the space is dropped.
    EXPECT_EQ(stored->filters.excludeWords, (std::vector<std::string>{"a", "b"}));

    // The same id again is a patch of the stored monitor.
    auto patched = f.call("monitor_create", {{"id", "m1"}, {"live", "no"}});
    // Sending only live raises the revision from 1 to 2, and the word "no" is read as false.
    // Fields that were not sent stay as they are; the name is still Alpha below.
    EXPECT_TRUE(text(patched).starts_with("Monitor updated: m1; revision=2;")) << text(patched);
    EXPECT_EQ(f.backend().monitors().monitorGet("m1").monitor->live, false);
    // The stored revision is 2 by now, so an expected revision of 1 is out of date. The write is
    // refused as a whole and the new name must not reach the store.
    auto stale = f.call("monitor_create", {{"id", "m1"}, {"name", "B"}, {"expectedRevision", 1}});
    EXPECT_EQ(stale.at("isError"), true) << text(stale);
    EXPECT_EQ(f.backend().monitors().monitorGet("m1").monitor->name, "Alpha");
    // The name holds the control bytes ESC and BEL. The one-line rule applies to a patch just as
    // to a creation, and the stored name survives the refusal.
    auto titled = f.call("monitor_create", {{"id", "m1"}, {"name", "\x1b]0;owned\x07"}});
    EXPECT_EQ(titled.at("isError"), true) << text(titled);
    EXPECT_EQ(envelope(titled).at("error").at("code"), "MONITOR_NAME_INVALID");
    EXPECT_EQ(f.backend().monitors().monitorGet("m1").monitor->name, "Alpha");

    // A dry run with a stored id and no other field validates that monitor. Whether it comes out
    // valid is left open here.
    auto checked = f.call("monitor_create", {{"dryRun", true}, {"monitorId", "m1"}});
    EXPECT_TRUE(text(checked).starts_with("Monitor validate: valid=")) << text(checked);

    // The batch item is counted as ok under a dry run but is not saved, so the store still holds
    // just m1 afterwards.
    auto batch =
        f.call("monitor_create",
               parse(R"({"dryRun":true,"monitors":[{"name":"A","find":"x"}]})").as_object());
    EXPECT_EQ(text(batch), "Monitor create many: 1 ok, 0 failed, dryRun=true");
    EXPECT_EQ(envelope(batch).at("phase"), "preview");
    EXPECT_EQ(f.backend().monitors().monitorList().monitors.size(), 1u);

    // A find text of nothing but white space counts as missing, and the tool lists its templates
    // instead of drafting.
    auto templates = f.call("monitor_draft", {{"find", " \n"}, {"breadth", "broad"}});
    EXPECT_TRUE(text(templates).starts_with("Monitor templates: ")) << text(templates);
    EXPECT_EQ(envelope(templates).at("phase"), "listed");
}

TEST(MCPTools, ScheduleWords) {
    using K = MonitorScheduleKind;
    // Case does not matter, and hyphens and underscores are interchangeable, but white space is
    // not trimmed: "DAILY" is accepted and "daily " is not. "Hourly" gives the three-hour
    // schedule.
    const std::vector<std::pair<std::string, std::optional<K>>> words = {
        {"manual", K::manual},      {"Hourly", K::everyThreeHours},
        {"3h", K::everyThreeHours}, {"every-three-hours", K::everyThreeHours},
        {"12h", K::twiceDaily},     {"twice_a_day", K::twiceDaily},
        {"6H", K::everySixHours},   {"every_six_hours", K::everySixHours},
        {"DAILY", K::daily},        {"daily ", std::nullopt},
        {"weekly", std::nullopt}};
    for (const auto& [word, kind] : words)
        EXPECT_EQ(MCPServer::parseScheduleKind(word), kind) << word;
    // Without arguments the schedule is manual, and the time zone is the one passed in as the
    // fallback.
    const auto unnamed = MCPServer::monitorSchedule({}, "Europe/Berlin");
    EXPECT_EQ(unnamed.kind, K::manual);
    EXPECT_EQ(unnamed.timezoneIdentifier, "Europe/Berlin");
    // An hour alone does not switch a schedule on; without a kind it stays manual.
    EXPECT_EQ(
        MCPServer::monitorSchedule(parse(R"({"schedule":{"hour":3}})").as_object(), "UTC").kind,
        K::manual);
    // A time zone at the top level of the arguments wins over the fallback.
    EXPECT_EQ(MCPServer::monitorSchedule(
                  parse(R"({"timezoneIdentifier":"Asia/Tokyo"})").as_object(), "UTC")
                  .timezoneIdentifier,
              "Asia/Tokyo");
    // A kind at the top level, outside a schedule object, does not count as a schedule argument,
    // so there is nothing to override.
    EXPECT_FALSE(
        MCPServer::monitorScheduleOverride(parse(R"({"kind":"daily"})").as_object(), "UTC"));
    // The presence of the key decides, not its value: a minute of null still yields an override.
    EXPECT_TRUE(MCPServer::monitorScheduleOverride(parse(R"({"minute":null})").as_object(), "UTC"));
}

TEST(MCPTools, ReplayRunsOnlyItsToolsAndRefusesTheRest) {
    MCPServerFixture f;
    auto s = f.server();
    // lead_inbox is a served tool, as its rows in the failure table show, yet replay refuses it by
    // name with a usage error.
    auto refused = s.callToolForReplay("lead_inbox", {});
    EXPECT_EQ(text(refused), "CLI_USAGE_ERROR: Replay does not support tool: lead_inbox");
    EXPECT_EQ(refused.at("isError"), true);
    // A tool that replay supports gives the same text as an ordinary call on an empty store.
    EXPECT_EQ(text(s.callToolForReplay("monitor_get", {})), "Monitors: none saved");
}

TEST(MCPTools, ScheduleActionsAndStaggers) {
    // A missing word and an unknown one both give no action, so a caller cannot tell them apart by
    // the result. Case and the hyphen are ignored and "due" alone is enough, but "fire" alone and
    // a trailing space are refused.
    const std::vector<std::pair<std::optional<std::string>, std::optional<MonitorScheduleAction>>>
        actions = {{std::nullopt, std::nullopt},
                   {"LIST", MonitorScheduleAction::list},
                   {"list ", std::nullopt},
                   {"Fire-Due", MonitorScheduleAction::fireDue},
                   {"FIREDUE", MonitorScheduleAction::fireDue},
                   {"due", MonitorScheduleAction::fireDue},
                   {"fire", std::nullopt}};
    for (const auto& [word, action] : actions)
        EXPECT_EQ(MCPServer::parseMonitorScheduleAction(word), action) << word.value_or("(none)");

    // Maps the JSON text of an argument to seconds. A missing argument gives 30, an unusable one
    // 0, and everything else is held between 0 and 86400, so 86401 becomes 86400 and -5 becomes 0.
    // Strings are read as numbers. "nan" needs its own handling, since it compares false with both
    // bounds and would slip through a plain clamp.
    const std::vector<std::pair<std::string, double>> staggers = {
        {"", 30},        {"-5", 0},        {"\"soon\"", 0},  {"12.5", 12.5},
        {"\"45\"", 45},  {"86401", 86400}, {"1e308", 86400}, {"\"inf\"", 86400},
        {"\"-inf\"", 0}, {"\"nan\"", 0},   {"[1]", 0},       {"true", 1}};
    for (const auto& [json, seconds] : staggers) {
        // Declared outside the condition so that the pointer passed below stays valid. For empty
        // text it is not used, and a null pointer stands for the missing argument.
        boost::json::value v;
        if (!json.empty()) v = parse("[" + json + "]").as_array().at(0);
        EXPECT_EQ(MCPServer::staggerSecondsValue(json.empty() ? nullptr : &v), seconds) << json;
    }
}

// A run that ends within the ceiling is answered with its own result, the one it stored.
TEST(MCPTools, MonitorRunWithinTheCeilingAnswersItsRealResult) {
    MCPServerFixture f;
    // Succeeds at once without posts, so the run can end well inside the ceiling and without a
    // Grok process.
    f.configuration.monitorSearch = [](const XSearchRequest& r) {
        XSearchResult found{};
        found.success = true;
        found.query = r.query;
        found.model = "grok-build";
        return found;
    };
    // An empty suggestion keeps the operator step from needing Grok as well.
    f.configuration.operatorCompose = [](const MonitorOperatorSuggestRequest&) {
        return MonitorOperatorSuggestResult{};
    };
    auto b = f.backend();
    const std::string id =
        b.monitors().monitorCreate(createRequest("Alpha"), sinceEpoch(1000)).monitor.id;
    auto result = f.call("monitor_run", {{"monitorId", id}});
    // Decodes the envelope's data into the same type the backend uses, so the fields are compared
    // as typed values.
    const auto data = envelopeData<MonitorRunResult>(result);
    EXPECT_EQ(data.run.status, MonitorRunStatus::succeeded);
    auto runs = f.leadStore->runs(id);
    ASSERT_EQ(runs.size(), 1u);
    // The answer names the stored run. A placeholder answer would carry an id beginning with
    // "run-timeout-" that the store does not hold.
    EXPECT_EQ(data.run.id, runs[0].id);
    EXPECT_TRUE(envelope(result).at("warnings").as_array().empty());
}

// A fault that escapes inside one tool call (a record that does not decode, say) fails that call
// with an internal error; the server stays up and answers the next.
TEST(MCPTools, AFaultInsideACallAnswersAnInternalErrorAndTheServerGoesOn) {
    MCPServerFixture f;
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // would not fit the configured function.
    f.configuration.monitorDraft = [](const MonitorDraftRequest&) -> MonitorDraftResult {
        throw json::DecodeError("", "malformed JSON: syntax error");
    };
    // The call goes through handleCall, because the reply of interest is the protocol message the
    // server writes, not a tool result.
    auto s = f.server();
    // The request id is passed as JSON text, so "3" comes back as the number 3.
    s.handleCall(std::string("3"), {{"name", "monitor_draft"},
                                    {"arguments", {{"find", "founders hiring designers"}}}});
    // Parsing the whole output as one value also shows that exactly one message was written; a
    // second would be a syntax error.
    const auto reply = parse(f.written()).as_object();
    EXPECT_EQ(reply.at("id"), 3);
    // The error sits at the top level of the reply, as JSON-RPC has it, and not inside a tool
    // result marked with isError.
    ASSERT_TRUE(reply.contains("error"));
    // JSON-RPC's code for an internal error.
    EXPECT_EQ(reply.at("error").at("code"), -32603);
    EXPECT_EQ(reply.at("error").at("message"),
              "monitor_draft failed: malformed JSON: syntax error");
    EXPECT_FALSE(text(f.call("mcp_hello")).empty());
}

// A run whose Grok agent never ends its turn: at the ceiling the run is cancelled (its agent
// stopped, its record failed with RUN_CANCELLED) and the host gets the placeholder answer, which
// is not stored. A monitor without operators is stopped while Grok writes them, and none are
// saved.
TEST(MCPTools, MonitorRunPastTheCeilingIsCancelledAndAnswersThePlaceholder) {
    for (const std::optional<std::string>& operators :
         {std::optional<std::string>("designer"), std::optional<std::string>()}) {
        SCOPED_TRACE(operators.value_or("no operators"));
        // Each pass gets its own store, home and fake agent, so the counts of runs and agents
        // below start from zero.
        MCPServerFixture f;
        FakeGrok fake(f.home.base() / "fake");
        // Goes into the fixture's home directory, so the fake is found there and the user's own
        // installation is left alone.
        FakeGrok::install(f.home.home() / ".local" / "bin");
        // The Grok children get the backend's environment: the fake's files, the hanging
        // agent, and the PATH that finds the agent's interpreter.
        auto handed = f.configuration.environment.with("ACP_PEER_SCENARIO", "hang-turn")
                          .with("QUARRY_JUDGE_ENDPOINT", "")
                          .with("QUARRY_REPLY_ENDPOINT", "")
                          .with("PATH", QuarryEnvironment::fromProcess().searchPath().value_or(""));
        // The with method hands back a changed environment, so its result must be assigned;
        // otherwise the variable would be lost.
        for (const auto& [name, value] : fake.variables()) handed = handed.with(name, value);
        // Has to happen before the backend and the server are opened below.
        f.configuration.environment = handed;
        auto request = createRequest("Alpha");
        // Replaces whatever createRequest filled in, so that the second pass really starts without
        // operators.
        request.operators = operators;
        const std::string id =
            f.backend().monitors().monitorCreate(request, sinceEpoch(1000)).monitor.id;

        ::ftruncate(::fileno(f.out), 0);
        auto s = f.server();
        // Shortened to 1.5 seconds so that the hanging turn is cut off quickly. It is set on this
        // server object, which is why the call below goes to the same object.
        s.monitorRunCeiling = std::chrono::milliseconds(1500);
        s.handleCall(std::string("7"),
                     {{"name", "monitor_run"}, {"arguments", {{"monitorId", id}}}});
        auto reply = parse(f.written()).as_object();
        EXPECT_EQ(reply.at("id"), 7);
        const auto& result = reply.at("result").as_object();
        // The placeholder reads like a run that found nothing, and its envelope says ok. Only the
        // run's id, its running status and the missing end time show that it did not finish.
        EXPECT_EQ(text(result), "Monitor run: 0 new posts");
        EXPECT_EQ(envelope(result).at("ok"), true);
        const auto data = envelopeData<MonitorRunResult>(result);
        EXPECT_TRUE(data.success);
        // Built from the monitor's id, so it can be recognised and does not match the stored run.
        EXPECT_EQ(data.run.id, "run-timeout-" + id);
        EXPECT_EQ(data.run.monitorId, id);
        EXPECT_EQ(data.run.status, MonitorRunStatus::running);
        EXPECT_FALSE(data.run.finishedAt);
        EXPECT_EQ(data.run.newPosts, 0);
        EXPECT_TRUE(data.run.errors.empty());

        // The store must hold the real run and nothing else; a second entry would mean that the
        // placeholder was saved.
        auto runs = f.leadStore->runs(id);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_NE(runs[0].id, data.run.id);
        // The host is told "running" while the record says failed: the answer and the store differ
        // here by design.
        EXPECT_EQ(runs[0].status, MonitorRunStatus::failed);
        ASSERT_EQ(runs[0].errors.size(), 1u);
        EXPECT_EQ(runs[0].errors[0].code, "RUN_CANCELLED");
        // Holds for both passes: "designer" is unchanged, and the monitor without operators still
        // has none after the cancelled composition.
        EXPECT_EQ(f.leadStore->monitor(id)->operators, operators);
        // One agent per pass: the cancelled run must not have started another.
        const auto agents = fake.agentPids();
        ASSERT_EQ(agents.size(), 1u);
        // Signal 0 delivers nothing and only asks whether the process exists, so -1 means it is
        // gone. The agent must have been reaped as well as killed, because a zombie would still be
        // found.
        EXPECT_EQ(::kill(agents[0], 0), -1);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
