/*
 * Sends the agent, catalogue, hello and setup records through the shared round-trip check, each
 * with a label that names the case. Many records go in twice, once with their optional parts empty
 * and once with them filled, because an absent value and a present one take different ways through
 * JSON. The builders at the top supply filled records that larger ones embed, so a change to a
 * builder reaches several tests. Rows from the contract registry are taken as they stand, and a
 * new row there is covered without an edit here.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Agent/AgentEnvelope.h"
#include "QuarryCore/Contracts/BackendHelloJSON.h"
#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Contracts/MCPHelloJSON.h"
#include "QuarryCore/Driver/SetupBlock.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryCore/Workflow/AgentReadiness.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using quarry::testing::expectRoundTrip;

// A fixed time in whole seconds keeps the records equal from run to run.
const Timestamp kAt = Timestamp::fromSeconds(1767225600); // 2026-01-01T00:00:00Z

using Args = std::map<std::string, AgentJSONValue>;
using TextArgs = std::map<std::string, std::string>;

// The arguments mix a string, an integer and a nested object holding a fraction, so one action
// carries several kinds of JSON value at different depths.
SuggestedAction fullAction() {
    return {"monitor_get",
            Args{{"monitorId", "m1"}, {"limit", 5}, {"deep", AgentJSONValue::object({{"a", 1.5}})}},
            "Read it."};
}

// The values go by position, so their order has to follow the fields of AgentCheck. The nested
// action brings a list of records into the check.
AgentCheck fullCheck() {
    return {"MONITOR_LANGUAGE_FILTER_MISSING",
            AgentCheckStatus::warning,
            AgentIssueSeverity::advisory,
            "No language filter.",
            "fp-1",
            {fullAction()}};
}

// The remaining fields come from the catalogue entry for this code, so the sample changes along
// with that entry.
ErrorEnvelope fullError() {
    return ErrorEnvelope::fromCatalog("STORAGE_LOCK_FAILED");
}

LoginFlow fullLogin() {
    return {"grok login",
            "Run grok and finish the browser sign-in.",
            {"not authenticated", "401"},
            "https://example.invalid/docs"};
}

// Gives the generic envelope a data type with contents, next to AgentEmptyData, which has its own
// case. The defaulted comparison covers both fields, so a lost note or count shows up as
// inequality.
struct Payload {
    std::string note;
    std::int64_t count = 0;
    bool operator==(const Payload&) const = default;
};
// A field added to Payload joins the comparison at once, but reaches this macro only when it is
// named here too.
QY_RECORD(Payload, note, count)

TEST(ContractRecordsRoundTrip, AgentRecords) {
    // This action and the next differ only in absent arguments against an empty map. The two are
    // unequal, so neither may turn into the other on the way through JSON.
    expectRoundTrip(SuggestedAction{"doctor", std::nullopt, "r"}, "action minimal");
    expectRoundTrip(SuggestedAction{"doctor", Args{}, "r"}, "action empty args");
    expectRoundTrip(fullAction(), "action full");
    expectRoundTrip(AgentChangedObject{"monitor", "m1"}, "changed");
    expectRoundTrip(
        AgentCheck{"X", AgentCheckStatus::passed, AgentIssueSeverity::info, "m", {}, {}},
        "check minimal");
    expectRoundTrip(fullCheck(), "check full");
    expectRoundTrip(AgentReceipt{"monitor_write", "m1", "Monitor updated.", {}, {}},
                    "receipt minimal");
    // The last field is plain text and not a parsed time, so a value that is no time has to come
    // back unchanged.
    expectRoundTrip(AgentReceipt{"monitor_write", "m1", "Monitor updated.", "fp", "not a time"},
                    "receipt full");
    expectRoundTrip(HelpNextToolPlan{"doctor", std::nullopt, "r"}, "plan minimal");
    expectRoundTrip(HelpNextToolPlan{"help", TextArgs{{"topic", "setup_grok"}}, "r"}, "plan full");
    // One list holds an integer, a negative fraction, a string, a boolean, null and an empty
    // object, which must all keep their kind and their order.
    expectRoundTrip(
        AgentJSONValue::array({1, -2.5, "s", true, nullptr, AgentJSONValue::object({})}),
        "json value");
}

TEST(ContractRecordsRoundTrip, AgentEnvelopes) {
    expectRoundTrip(AgentEnvelope<AgentEmptyData>::make({.ok = true, .tool = "help"}), "minimal");
    // Designated initialisers must follow the order in which the members are declared, so a new
    // member has to be added at its own place in this list.
    expectRoundTrip(AgentEnvelope<Payload>::make({
                        .ok = false,
                        .tool = "monitor_create",
                        .mode = "batch",
                        .phase = "failed",
                        .sourceVersionId = "contract:1.0.0",
                        .changed = {{"monitor", "m1"}},
                        .data = Payload{"n", 2},
                        .checks = {fullCheck()},
                        .warnings = {"w"},
                        .nextOps = {fullAction()},
                        .remaining = {{"monitors", "2"}},
                        .receipts = {{"monitor_write", "m1", "s", "fp", "t"}},
                        .safeToRetry = true,
                        .error = fullError(),
                        .suggestedActions = {SuggestedAction{"doctor", std::nullopt, "r"}},
                    }),
                    "full");
}

TEST(ContractRecordsRoundTrip, CatalogueRecords) {
    expectRoundTrip(ToolParamSpec{.name = "a", .type = "string", .summary = "s"}, "param minimal");
    // The properties nest twice, n inside o and deep inside n, so the spec has to be read
    // recursively and not just one level down. The examples mix a number, a string and a boolean
    // in one list.
    expectRoundTrip(
        ToolParamSpec{
            .name = "o",
            .type = "object",
            .summary = "s",
            .required = true,
            .enumValues = {"x"},
            .defaultValue = AgentJSONValue::object({{"k", 1}}),
            .examples = {1, "two", false},
            .itemType = "string",
            .itemEnumValues = {"y"},
            .properties = {{.name = "n",
                            .type = "array",
                            .summary = "t",
                            .properties = {{.name = "deep", .type = "integer", .summary = "u"}}}}},
        "param full");
    expectRoundTrip(ToolSpec{.name = "t", .outputSchemaRef = "schema://qry/t.v1.json"},
                    "tool minimal");
    // These loops label each row with its own name, code or id, so a failure can be traced to the
    // registry entry that caused it.
    for (const auto& row : ContractRegistry::tools()) expectRoundTrip(row, row.name);
    for (const auto& row : ContractRegistry::errors()) expectRoundTrip(row, row.code);
    for (const auto& row : ContractRegistry::doctorChecks()) expectRoundTrip(row, row.id);
    for (const auto& [name, profile] : ContractRegistry::explicitToolOperationProfiles())
        expectRoundTrip(profile, "profile " + name);
    for (const auto& d : ContractRegistry::backendToolDescriptors()) expectRoundTrip(d, d.name);
    expectRoundTrip(BackendToolDescriptor::Parameter{"a", "string", "s", true}, "parameter");
    expectRoundTrip(BackendHelloJSON{"quarry", "ok", "mcp_first", "acp_stdio", {}},
                    "hello minimal");
    expectRoundTrip(BackendHelloJSON{"quarry", "ok", "mcp_first", "acp_stdio", {"help", "doctor"}},
                    "hello full");
}

TEST(ContractRecordsRoundTrip, HelloRecords) {
    expectRoundTrip(AgentNextAction{"runDoctor", "doctor", {}, {}}, "next minimal");
    expectRoundTrip(AgentNextAction{"runDoctor", "doctor", TextArgs{{"full", "true"}}, "why"},
                    "next full");
    expectRoundTrip(CapabilityVerdict{CapabilityStatus::degraded, "r", {}}, "verdict minimal");
    expectRoundTrip(CapabilityVerdict{CapabilityStatus::blocked, "r",
                                      AgentNextAction{"openHelp", "help", {}, {}}},
                    "verdict full");
    expectRoundTrip(ReadySummary{"installed", "authenticated", 4, true}, "summary");
    expectRoundTrip(ToolGroupRef{"g", "G", "s", {}}, "group minimal");
    expectRoundTrip(ToolGroupRef{"g", "G", "s", {{"help", "schema://qry/help.v1.json"}}}, "group");
    expectRoundTrip(HelpTopicRef{"warm_grok", "Warm Grok worker"}, "topic ref");
    expectRoundTrip(DecisionTreeEntry{"a", "b -> c"}, "decision");
    MCPHelloJSON bare;
    expectRoundTrip(bare, "hello bare");
    // Two writable values and two statuses give four hello records computed by evaluate, which
    // reach combinations of fields that the bare default record does not.
    for (bool writable : {true, false})
        for (auto status : {ModelSetupStatus::notInstalled(), ModelSetupStatus::ready("1")})
            expectRoundTrip(AgentReadiness::evaluate({ToolProbeRecord{"grok", status, {}, {}, kAt},
                                                      2, writable, false, true, "fallback"}),
                            "evaluated hello");
}

TEST(ContractRecordsRoundTrip, SetupRecords) {
    expectRoundTrip(LoginFlow{"grok login", "i", {}, {}}, "login minimal");
    expectRoundTrip(fullLogin(), "login full");
    // Only the first list has an entry; the empty braces leave the other five parts at their empty
    // state.
    expectRoundTrip(SetupBlock{{"grok"}, {}, {}, {}, {}, {}}, "setup minimal");
    expectRoundTrip(SetupBlock{{"grok"},
                               {"~/.local/bin", "/opt/homebrew/bin"},
                               "Install it.",
                               "curl -fsSL https://example.invalid/install.sh | bash",
                               "https://example.invalid",
                               fullLogin()},
                    "setup full");
    for (const auto& inv :
         {ToolInvocation::direct("/usr/local/bin/grok"), ToolInvocation::shim("/opt/grok/bin/grok"),
          ToolInvocation::loginShell("grok")})
        expectRoundTrip(inv, "invocation");
    // Also serves as the payload of the shimmed status below, so the resolution is tried both
    // alone and nested.
    const ToolResolution resolution{ToolInvocation::loginShell("grok"), "", true};
    expectRoundTrip(resolution, "resolution");
    // The factories attach different payloads: a resolution, a login flow, a message, a version or
    // nothing. The list is written by hand, so a new kind of status is tested only once it is
    // added here.
    const ModelSetupStatus statuses[] = {
        ModelSetupStatus::notInstalled(),
        ModelSetupStatus::shimmedNeedsConfirm(resolution),
        ModelSetupStatus::installedNotSignedIn(fullLogin()),
        ModelSetupStatus::probeFailed("exit 2"),
        ModelSetupStatus::ready("1.0.3"),
        ModelSetupStatus::installedNotProbed("1.0.3"),
    };
    // Each status goes through alone and then inside a probe record whose invocation and version
    // are left empty. The raw name of its kind labels the first of the two checks.
    for (const auto& s : statuses) {
        expectRoundTrip(s, std::string(rawValue(s.kind())));
        expectRoundTrip(ToolProbeRecord{"grok", s, {}, {}, kAt}, "probe minimal");
    }
    expectRoundTrip(ToolProbeRecord{"grok", ModelSetupStatus::ready("1.0.3"),
                                    ToolInvocation::direct("/usr/local/bin/grok"), "1.0.3", kAt},
                    "probe full");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
