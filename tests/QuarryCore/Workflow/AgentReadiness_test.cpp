/*
 * Compares the hello document that AgentReadiness::evaluate builds with a complete expected
 * document, and checks how tools are sorted into workflow groups. fixedDocument supplies the parts
 * that stay the same, and each table row supplies the parts that follow from the probe status, the
 * X API mode, the key state and the storage state. The table test joins the two and compares both
 * the encoded text and the value, so a changed wording fails as surely as a changed verdict. Two
 * smaller tests cover an input without a probe record, including a round trip through JSON, and
 * the grouping of unfamiliar tool names. The expected sentences are written out by hand here, so
 * an intended change of text has to be made here too.
 */
#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Workflow/AgentReadiness.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using St = CapabilityStatus;

// One fixed instant for the probe records, so that no case depends on the clock.
const Timestamp kAt = Timestamp::fromSeconds(1767225600);

// The invocation and the version stay empty, so a verdict in these tests can rest only on the
// status and on the flags of the input, not on recorded details of the tool.
ToolProbeRecord probe(ModelSetupStatus status) {
    return {"grok", std::move(status), std::nullopt, std::nullopt, kAt};
}

// The order matters, because the expected document holds this list as it stands and the comparison
// covers the sequence. refs also takes the schema names from here, so a new tool needs an entry in
// this list and, if it belongs to a group, its name in fixedDocument.
const std::vector<ToolRef> kTools = {
    {"mcp_hello", "schema://qry/mcp-hello.v2.json"},
    {"doctor", "schema://qry/doctor-result.v1.json"},
    {"context", "schema://qry/context.v1.json"},
    {"error_explain", "schema://qry/error-explain.v1.json"},
    {"help", "schema://qry/help.v1.json"},
    {"grok_ask", "schema://qry/grok-ask-result.v1.json"},
    {"x_search", "schema://qry/x-search-result.v1.json"},
    {"monitor_draft", "schema://qry/monitor-draft.v1.json"},
    {"monitor_create", "schema://qry/monitor-mutation.v1.json"},
    {"monitor_get", "schema://qry/monitor-get.v1.json"},
    {"audit", "schema://qry/audit.v1.json"},
    {"monitor_delete", "schema://qry/monitor-delete.v1.json"},
    {"monitor_run", "schema://qry/monitor-run.v1.json"},
    {"monitor_schedule", "schema://qry/monitor-schedule.v1.json"},
    {"monitor_feed", "schema://qry/monitor-feed.v1.json"},
    {"monitor_post", "schema://qry/monitor-post-mutation.v1.json"},
    {"lead_inbox", "schema://qry/lead-inbox.v1.json"},
    {"lead_get", "schema://qry/lead-get.v1.json"},
    {"lead_update", "schema://qry/lead-mutation.v1.json"},
    {"reply_draft", "schema://qry/reply-draft.v1.json"},
    {"reply_commit", "schema://qry/reply-commit.v1.json"},
    {"lead_account", "schema://qry/lead-account.v1.json"},
    {"voice", "schema://qry/voice-profile.v1.json"},
    {"voice_bootstrap", "schema://qry/voice-bootstrap.v1.json"},
};

// The outer loop runs over the names, so the result keeps the order asked for and not that of
// kTools: the setup group gets audit before help, although kTools lists help first. A name that
// kTools lacks is dropped without an error, so a misspelling shows up only later, as a difference
// in the group comparison.
std::vector<ToolRef> refs(std::initializer_list<const char*> names) {
    std::vector<ToolRef> out;
    for (const char* n : names)
        for (const auto& t : kTools)
            if (t.name == n) out.push_back(t);
    return out;
}

// Everything of the document that does not depend on the input.
MCPHelloJSON fixedDocument() {
    MCPHelloJSON d;
    d.schemaVersion = 1;
    d.contractVersion = "1.0.0";
    d.binaryVersion = "0.1.0";
    d.name = "quarry";
    d.mode = "mcp_first";
    d.warmGrok = "acp_stdio";
    d.tools = kTools;
    // Groups are compared in order, and so are the tools inside them. Each of the 24 tools in
    // kTools stands in exactly one of these six groups, which is why no "other" group is expected
    // here.
    d.toolGroups = {
        {"search", "Search", "Direct X search tools.", refs({"x_search"})},
        {"monitor", "Monitor", "Saved monitor lifecycle, schedules, runs, and caught-post feed.",
         refs({"monitor_draft", "monitor_create", "monitor_get", "monitor_delete", "monitor_run",
               "monitor_schedule", "monitor_feed", "monitor_post"})},
        {"lead", "Lead",
         "Lead inbox, account memory, tags, digest, export, and manual-reply records.",
         refs({"lead_inbox", "lead_get", "lead_update", "lead_account"})},
        {"reply", "Reply", "Manual reply draft and handoff tools. These never send replies or DMs.",
         refs({"reply_draft", "reply_commit"})},
        {"voice", "Voice", "Identity and voice profile for manual drafts.",
         refs({"voice", "voice_bootstrap"})},
        {"setup", "Setup", "Readiness, semantic audit, help, context, and Grok coprocessor.",
         refs({"mcp_hello", "doctor", "audit", "help", "error_explain", "context", "grok_ask"})},
    };
    d.routingLaw =
        "Product questions -> help(query/topic). Setup blockers -> doctor -> error_explain.";
    d.helpTopics = {
        {"setup_grok", "Set up Grok for Quarry"},
        {"mcp_install", "Install Quarry MCP for your agent"},
        {"x_api_fallback", "X API harvest fallback (BYOK)"},
        {"warm_grok", "Warm Grok worker"},
        {"schemas_errors", "Schemas and errors"},
        {"agent_workflows", "Recommended agent workflows"},
        {"lead_workflows", "Monitor-backed lead workflows"},
    };
    d.decisionTree = {
        {"how to use Quarry", "help(query) -> help(topic)"},
        {"can it search X right now", "mcp_hello"},
        {"why is Grok blocked", "doctor -> error_explain"},
        {"search X for a query", "x_search"},
    };
    // This verdict is set here and not in the table because it stays unknown in each row, even
    // when storage is blocked.
    d.capabilities.warmGrok = {St::unknown, "Warm worker is not checked by hello.", std::nullopt};
    return d;
}

// Expected when the input has no probe record at all. kDoctor is the same action without a reason
// and is expected when a record exists but says that Grok was not probed. The two must stay
// separate, since the comparison includes the reason.
const AgentNextAction kDoctorWithReason{"runDoctor", "doctor",
                                        std::map<std::string, std::string>{{"full", "true"}},
                                        "Only doctor --full can prove Grok authenticated state."};
const AgentNextAction kDoctor{"runDoctor", "doctor",
                              std::map<std::string, std::string>{{"full", "true"}}, std::nullopt};
// Belongs only to the search verdict. The rows that expect it there leave the next action of the
// document itself empty.
const AgentNextAction kSetupHelp{
    "openHelp", "help", std::map<std::string, std::string>{{"topic", "setup_grok"}}, std::nullopt};

constexpr const char* kStorage = "The support folder is not writable.";
constexpr const char* kNotProbed = "Grok auth was not smoke-probed.";
// Used as the blocked reason of the whole document, while kNotProbed is the reason inside the
// search verdict. A row without a probe record can therefore show both sentences.
constexpr const char* kNoGrokCall = "Grok auth has not been checked in this no-Grok-call hello.";
constexpr const char* kDepends = "Depends on Grok auth or X API fallback.";
// Expected once a verified key meets an enabled X API mode, even if Grok is ready too. kViaGrok
// remains for a ready Grok without that second route.
constexpr const char* kViaXApi = "Monitor runs available via Grok or verified X API fallback.";
constexpr const char* kViaGrok = "Monitor runs available when Grok search is ready.";

// One table row: the inputs down to writable, then the expected results. The rows are filled by
// position, so the order of the fields binds the values. Swapping keyVerified and writable, which
// are both bool and stand side by side, would still compile and silently change what the rows
// mean.
struct Case {
    const char* label;
    // Empty means that no probe record is passed. That differs from a record with the status
    // installedNotProbed, because the two expect different next actions.
    std::optional<ModelSetupStatus> status;
    bool authWasProbed;
    // Plain text, passed on unchanged. The row with "Fallback" expects a spelling in another
    // letter case to enable nothing, even with a verified key.
    const char* xApiMode;
    bool keyVerified;
    bool writable;
    CapabilityVerdict searchX;
    CapabilityVerdict monitorRuns;
    const char* install;
    const char* auth;
    // Present in exactly the rows where canRun is false. Empty braces in a row give an absent
    // value here, not an empty string.
    std::optional<std::string> blockedReason;
    std::optional<AgentNextAction> nextAction;
    // True in exactly the rows where monitorRuns is ready. The search verdict does not settle it:
    // with Grok missing and a verified fallback key, search is blocked and runs are still
    // possible.
    bool canRun;
};

TEST(AgentReadiness, VerdictsForEveryProbeStateModeAndStorage) {
    const auto none = std::optional<ModelSetupStatus>{};
    const auto notInstalled = ModelSetupStatus::notInstalled();
    const auto shim = ModelSetupStatus::shimmedNeedsConfirm(
        {ToolInvocation::loginShell("grok"), "alias grok=grok-wrapper", true});
    const auto signedOut = ModelSetupStatus::installedNotSignedIn(
        {"grok login", "Sign in.", {"unauthorized"}, std::nullopt});
    const auto failed = ModelSetupStatus::probeFailed("exit 3");
    // An empty failure text must leave the prefix with its colon and trailing space, so the
    // expected reason is "Grok probe failed: " and not some other sentence.
    const auto failedEmpty = ModelSetupStatus::probeFailed("");
    const auto ready = ModelSetupStatus::ready("1.2.0");
    const auto unprobed = ModelSetupStatus::installedNotProbed("1.2.0");
    // Shared by both verdicts in the rows with unwritable storage. It has no next action, so a
    // missing Grok no longer brings up the setup help in those rows.
    const CapabilityVerdict storageBlocked{St::blocked, kStorage, std::nullopt};
    auto blocked = [](const char* r) { return CapabilityVerdict{St::blocked, r, std::nullopt}; };

    // Take Grok not installed, mode "fallback" and a verified key: search stays blocked with the
    // setup help, but monitorRuns turns ready, the blocked reason is absent and canRun is true.
    // With mode "disabled" the same key changes nothing, and the missing install blocks runs
    // again. The auth flag does not alter the verdicts of a ready Grok, only the auth text. For an
    // installed but unprobed Grok it also changes the search reason and removes the doctor action.
    const Case cases[] = {
        // Each probe state, storage writable, no X API.
        {"no probe",
         none,
         false,
         "disabled",
         false,
         true,
         {St::unknown, kNotProbed, kDoctorWithReason},
         {St::unknown, kDepends, {}},
         "installedNotProbed",
         "notChecked",
         kNoGrokCall,
         kDoctorWithReason,
         false},
        {"not installed",
         notInstalled,
         false,
         "disabled",
         false,
         true,
         {St::blocked, "Grok CLI is not installed.", kSetupHelp},
         blocked("Grok CLI is not installed."),
         "notInstalled",
         "notChecked",
         "Grok CLI is not installed.",
         {},
         false},
        {"shim",
         shim,
         false,
         "disabled",
         false,
         true,
         blocked("Grok path needs user confirmation."),
         blocked("Grok path needs user confirmation."),
         "installedNotProbed",
         "notChecked",
         "Grok path needs user confirmation.",
         {},
         false},
        {"signed out",
         signedOut,
         true,
         "disabled",
         false,
         true,
         blocked("Grok is installed but not signed in."),
         blocked("Grok is installed but not signed in."),
         "installed",
         "notAuthenticated",
         "Grok is installed but not signed in.",
         {},
         false},
        {"probe failed",
         failed,
         false,
         "disabled",
         false,
         true,
         blocked("Grok probe failed: exit 3"),
         blocked("Grok probe failed: exit 3"),
         "installedNotProbed",
         "notChecked",
         "Grok probe failed: exit 3",
         {},
         false},
        {"probe failed without reason",
         failedEmpty,
         false,
         "disabled",
         false,
         true,
         blocked("Grok probe failed: "),
         blocked("Grok probe failed: "),
         "installedNotProbed",
         "notChecked",
         "Grok probe failed: ",
         {},
         false},
        {"ready, auth not probed",
         ready,
         false,
         "disabled",
         false,
         true,
         {St::ready, "Grok installed and auth probed successfully.", {}},
         {St::ready, kViaGrok, {}},
         "installed",
         "notChecked",
         {},
         {},
         true},
        {"ready, auth probed",
         ready,
         true,
         "disabled",
         false,
         true,
         {St::ready, "Grok installed and auth probed successfully.", {}},
         {St::ready, kViaGrok, {}},
         "installed",
         "authenticated",
         {},
         {},
         true},
        {"unprobed, auth probed",
         unprobed,
         true,
         "disabled",
         false,
         true,
         {St::unknown, "Grok installed; auth not checked in this hello.", {}},
         {St::unknown, kDepends, {}},
         "installedNotProbed",
         "authenticated",
         kNoGrokCall,
         {},
         false},
        {"unprobed, auth not probed",
         unprobed,
         false,
         "disabled",
         false,
         true,
         {St::unknown, kNotProbed, kDoctor},
         {St::unknown, kDepends, {}},
         "installedNotProbed",
         "notChecked",
         kNoGrokCall,
         kDoctor,
         false},

        // X API modes.
        {"not installed, verified fallback",
         notInstalled,
         false,
         "fallback",
         true,
         true,
         {St::blocked, "Grok CLI is not installed.", kSetupHelp},
         {St::ready, kViaXApi, {}},
         "notInstalled",
         "notChecked",
         {},
         {},
         true},
        {"no probe, verified always",
         none,
         false,
         "always",
         true,
         true,
         {St::unknown, kNotProbed, kDoctorWithReason},
         {St::ready, kViaXApi, {}},
         "installedNotProbed",
         "notChecked",
         {},
         kDoctorWithReason,
         true},
        {"ready, verified always",
         ready,
         false,
         "always",
         true,
         true,
         {St::ready, "Grok installed and auth probed successfully.", {}},
         {St::ready, kViaXApi, {}},
         "installed",
         "notChecked",
         {},
         {},
         true},
        {"no probe, unverified fallback",
         none,
         false,
         "fallback",
         false,
         true,
         {St::unknown, kNotProbed, kDoctorWithReason},
         {St::unknown, kDepends, {}},
         "installedNotProbed",
         "notChecked",
         kNoGrokCall,
         kDoctorWithReason,
         false},
        {"no probe, mode in another letter case",
         none,
         false,
         "Fallback",
         true,
         true,
         {St::unknown, kNotProbed, kDoctorWithReason},
         {St::unknown, kDepends, {}},
         "installedNotProbed",
         "notChecked",
         kNoGrokCall,
         kDoctorWithReason,
         false},
        {"not installed, key ignored when disabled",
         notInstalled,
         false,
         "disabled",
         true,
         true,
         {St::blocked, "Grok CLI is not installed.", kSetupHelp},
         blocked("Grok CLI is not installed."),
         "notInstalled",
         "notChecked",
         "Grok CLI is not installed.",
         {},
         false},

        // Storage not writable overrides everything.
        {"no probe, unwritable",
         none,
         false,
         "disabled",
         false,
         false,
         storageBlocked,
         storageBlocked,
         "installedNotProbed",
         "notChecked",
         kStorage,
         {},
         false},
        {"ready, verified always, unwritable",
         ready,
         true,
         "always",
         true,
         false,
         storageBlocked,
         storageBlocked,
         "installed",
         "authenticated",
         kStorage,
         {},
         false},
        {"not installed, verified fallback, unwritable",
         notInstalled,
         false,
         "fallback",
         true,
         false,
         storageBlocked,
         storageBlocked,
         "notInstalled",
         "notChecked",
         kStorage,
         {},
         false},
    };

    for (const auto& c : cases) {
        // Names the row in a failure message, since the rows share the same checks. Those checks
        // are not fatal, so one bad row does not hide the ones after it.
        SCOPED_TRACE(c.label);
        // The flags stand in another order than in Case: writable comes first here, then the auth
        // flag and the key flag. The monitor count of 3 is arbitrary but must equal the 3 in the
        // expected summary below.
        AgentReadinessInput input{c.status ? std::optional(probe(*c.status)) : std::nullopt,
                                  3,
                                  c.writable,
                                  c.authWasProbed,
                                  c.keyVerified,
                                  c.xApiMode};
        // Built anew for each row, so that values set for one row cannot leak into the next.
        MCPHelloJSON expected = fixedDocument();
        expected.capabilities.searchX = c.searchX;
        expected.capabilities.monitorRuns = c.monitorRuns;
        expected.readySummary = {c.install, c.auth, 3, c.writable};
        expected.blockedReason = c.blockedReason;
        expected.nextAction = c.nextAction;
        expected.canRunMonitorSearch = c.canRun;
        const MCPHelloJSON got = AgentReadiness::evaluate(input);
        // The encoded text gives a readable difference when a row fails. Comparing the values as
        // well can catch a difference that the encoding does not show.
        EXPECT_EQ(CoreJSON::encode(got), CoreJSON::encode(expected));
        EXPECT_TRUE(got == expected);
    }
}

TEST(AgentReadiness, BackendHelloDefaultInput) {
    // No probe record and zero monitors. The zero must reach the summary unchanged, and the
    // blocked reason is expected to speak of Grok, not of the empty store.
    const auto hello = AgentReadiness::evaluate({std::nullopt, 0, true, false, false, "disabled"});
    EXPECT_EQ(hello.readySummary, (ReadySummary{"installedNotProbed", "notChecked", 0, true}));
    EXPECT_EQ(hello.nextAction, kDoctorWithReason);
    EXPECT_EQ(hello.blockedReason, kNoGrokCall);
    EXPECT_FALSE(hello.canRunMonitorSearch);
    // The document written as text reads back equal.
    EXPECT_EQ(CoreJSON::decode<MCPHelloJSON>(CoreJSON::encode(hello)), hello);
}

TEST(AgentReadiness, GroupsToolsByWorkflow) {
    const auto empty = AgentReadiness::groupedToolRefs({});
    // The six standard groups are expected even when there are no tools to put in them. A seventh
    // appears below only because some names fit none of the six.
    ASSERT_EQ(empty.size(), 6u);
    for (const auto& g : empty) EXPECT_TRUE(g.tools.empty()) << g.id;

    // monitor_x is not in kTools and still belongs with the monitor tools, while the bare words
    // lead, reply and monitor are expected in "other". Bare voice is a tool of its own and goes to
    // the voice group.
    const std::vector<ToolRef> input = {
        {"voice_bootstrap", "b"}, {"lead", "l"},  {"monitor_x", "m"}, {"zeta", "z"},
        {"voice", "v"},           {"reply", "r"}, {"help", "h"},      {"monitor", "mo"}};
    const auto groups = AgentReadiness::groupedToolRefs(input);
    // A fatal check, because the lines below index as far as groups[6].
    ASSERT_EQ(groups.size(), 7u);
    EXPECT_EQ(groups[1].tools, (std::vector<ToolRef>{{"monitor_x", "m"}}));
    // voice comes first although the input lists voice_bootstrap before it, so this group does not
    // keep the input order. The "other" group below does: lead, zeta, reply, monitor.
    EXPECT_EQ(groups[4].tools, (std::vector<ToolRef>{{"voice", "v"}, {"voice_bootstrap", "b"}}));
    EXPECT_EQ(groups[5].tools, (std::vector<ToolRef>{{"help", "h"}}));
    EXPECT_EQ(groups[6].id, "other");
    EXPECT_EQ(groups[6].title, "Other");
    EXPECT_EQ(
        groups[6].tools,
        (std::vector<ToolRef>{{"lead", "l"}, {"zeta", "z"}, {"reply", "r"}, {"monitor", "mo"}}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
