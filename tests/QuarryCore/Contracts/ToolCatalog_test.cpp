/*
 * Pins the catalogue of tools and the forms derived from its rows. Each row yields a full
 * definition, an input schema, a flattened descriptor and an operation profile, and the tests
 * compare these with exact JSON or exact lists. Others check that the rows agree with the error
 * catalogue and the help topics, so a change to a row, an error code or a topic usually has to be
 * matched in an expected list here. The last groups cover the schema rules on hand-made
 * parameters, the profile table and exact lookups by name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Help/HelpTopicRegistry.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONParser.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

std::vector<std::string> names(const std::vector<ToolSpec>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.name);
    return out;
}

// Returns the keys as a set, so that two objects can be compared by which keys they have and not
// by their order.
std::set<std::string> keysOf(const boost::json::object& o) {
    std::set<std::string> out;
    for (const auto& kv : o) out.emplace(kv.key());
    return out;
}

// Finds a row by its exact name and throws if there is none, so a misspelt name fails the test at
// once. The reference is into the registry's own list and is valid only as long as that list
// lives.
const ToolSpec& row(std::string_view name) {
    for (const auto& r : ContractRegistry::tools())
        if (r.name == name) return r;
    throw std::out_of_range(std::string(name));
}

// Expected order of all 25 rows. The order counts here, since lists are compared element by
// element and one test takes index 14 as "monitor_launchd"; the profile test uses the same names
// as a set.
const std::vector<std::string> kCatalogueOrder = {
    "mcp_hello",
    "doctor",
    "context",
    "error_explain",
    "help",
    "grok_ask",
    "x_search",
    "monitor_draft",
    "monitor_create",
    "monitor_get",
    "audit",
    "monitor_delete",
    "monitor_run",
    "monitor_schedule",
    "monitor_launchd",
    "monitor_feed",
    "monitor_post",
    "lead_inbox",
    "lead_get",
    "lead_update",
    "reply_draft",
    "reply_commit",
    "lead_account",
    "voice",
    "voice_bootstrap",
};

TEST(ToolCatalog, RowsAndServedToolsInCatalogueOrder) {
    EXPECT_EQ(names(ContractRegistry::milestone1Tools()), kCatalogueOrder);
    auto served = kCatalogueOrder;
    // This tool has a row but is not served, so 24 of the 25 names remain. The definitions and the
    // descriptors must leave it out too and keep the order of the others.
    std::erase(served, "monitor_launchd");
    EXPECT_EQ(names(ContractRegistry::implementedTools()), served);
    EXPECT_EQ(ContractRegistry::implementedToolNames().size(), 24u);

    std::vector<std::string> defined;
    for (const auto& d : ContractRegistry::mcpToolDefinitions())
        defined.emplace_back(d.at("name").as_string());
    EXPECT_EQ(defined, served);
    std::vector<std::string> described;
    for (const auto& d : ContractRegistry::backendToolDescriptors()) described.push_back(d.name);
    EXPECT_EQ(described, served);
}

// Follows the references that rows make by plain string. Nothing but this test's comparison ties a
// declared error code to the error catalogue or a help reference to a topic, as far as the strings
// themselves go.
TEST(ToolCatalog, RowsAgreeWithTheRestOfTheContract) {
    std::set<std::string> catalogued;
    for (const auto& e : ContractRegistry::errors()) catalogued.insert(e.code);
    std::set<std::string> topicRefs;
    for (const auto& t : HelpTopicRegistry::topicRefs()) topicRefs.insert("topic://" + t.id);

    std::set<std::string> declared, rowNames;
    for (const auto& r : ContractRegistry::tools()) {
        SCOPED_TRACE(r.name);
        EXPECT_TRUE(rowNames.insert(r.name).second);
        EXPECT_EQ(r.maturity, ContractMaturity::m1);
        // Despite its name the set first holds the declared error codes: if it is smaller than the
        // list, a code is declared twice. It is then cleared and reused for parameter names, where
        // a failed insert reveals a repeated one.
        std::set<std::string> params(r.declaredErrors.begin(), r.declaredErrors.end());
        EXPECT_EQ(params.size(), r.declaredErrors.size());
        params.clear();
        for (const auto& p : r.params) EXPECT_TRUE(params.insert(p.name).second) << p.name;
        for (const auto& code : r.declaredErrors) {
            EXPECT_TRUE(catalogued.contains(code)) << code;
            declared.insert(code);
        }
        for (const auto& ref : r.helpRefs) EXPECT_TRUE(topicRefs.contains(ref)) << ref;
        // The output schema of "mcp_hello" is at version 2 and the others are at version 1, so
        // raising one of them means adding it here.
        const std::string suffix = r.name == "mcp_hello" ? ".v2.json" : ".v1.json";
        // Searching backwards from position 0 can only match at the very start, so this is a test
        // for the prefix.
        EXPECT_EQ(r.outputSchemaRef.rfind("schema://qry/", 0), 0u);
        EXPECT_TRUE(r.outputSchemaRef.ends_with(suffix)) << r.outputSchemaRef;
    }
    for (const auto& e : ContractRegistry::errors())
        if (e.helpRef) {
            EXPECT_TRUE(topicRefs.contains(*e.helpRef)) << e.code;
        }

    std::set<std::string> undeclared;
    // Works out which catalogued codes no row declares. The exact comparison below catches both
    // directions: a new code nobody declares, and a listed one that a tool has begun to declare.
    for (const auto& code : catalogued)
        if (!declared.contains(code)) undeclared.insert(code);
    // The codes catalogued after the first ones are those the command line and the services
    // behind the tools raise; no tool's contract names them.
    std::set<std::string> expectedUndeclared{"GROK_TIMEOUT", "GROK_WARM_FAILED", "RUNNER_NOT_FOUND",
                                             "RUN_NOT_FOUND", "RUN_TIMEOUT", "RUN_CANCELLED",
                                             // The Grok preferences are set from the command
                                             // line only.
                                             "SETTINGS_WRITE_FAILED"};
    const auto& rows = ContractRegistry::errors();
    // Points to the row after "RUN_CANCELLED", which therefore has to be in the catalogue. The
    // position matters: each code after that row is expected to be undeclared, so a code that a
    // tool declares belongs before it.
    const auto firstAdded =
        std::find_if(rows.begin(), rows.end(),
                     [](const ErrorSpec& row) { return row.code == "RUN_CANCELLED"; }) +
        1;
    for (auto it = firstAdded; it != rows.end(); ++it) expectedUndeclared.insert(it->code);
    EXPECT_EQ(undeclared, expectedUndeclared);
    // This set is wider than its name suggests: it equals the whole catalogue, including the codes
    // just found to be declared by no row.
    EXPECT_EQ(ContractRegistry::allDeclaredErrorCodes(), catalogued);
    EXPECT_EQ(ContractRegistry::allHelpRefs(),
              (std::set<std::string>{"topic://agent_workflows", "topic://lead_workflows",
                                     "topic://schemas_errors", "topic://setup_grok",
                                     "topic://warm_grok"}));
}

// Compares the key sets for equality, so an added key fails as well as a missing one. The keys are
// there even when their lists are empty: "mcp_hello" declares no errors and still carries
// "declaredErrors".
TEST(ToolCatalog, DefinitionsCarryExactlyTheirKeys) {
    const std::set<std::string> expected = {"name",
                                            "description",
                                            "inputSchema",
                                            "outputSchemaRef",
                                            "idempotency",
                                            "grokCalls",
                                            "sideEffectClass",
                                            "responseMode",
                                            "mayMutateLocalState",
                                            "mayCallExternalService",
                                            "safeToRetryByDefault",
                                            "declaredErrors",
                                            "helpRefs",
                                            "cli"};
    for (const auto& d : ContractRegistry::mcpToolDefinitions())
        EXPECT_EQ(keysOf(d), expected) << d.at("name");
}

// One whole definition, with both shared object arguments, against the text agents are served.
TEST(ToolCatalog, MonitorDraftDefinitionIsExact) {
    // Spells the definition out instead of deriving it from the row, so a changed word, default or
    // enum value in the row shows up as a difference.
    const auto expected = json::parse(R"({
      "name": "monitor_draft",
      "description": "Draft a monitor from natural language, or list starter templates when find is omitted.",
      "outputSchemaRef": "schema://qry/monitor-draft.v1.json",
      "idempotency": "notIdempotent",
      "grokCalls": "none",
      "sideEffectClass": "externalReadAndLocalWrite",
      "responseMode": "agentEnvelope",
      "mayMutateLocalState": true,
      "mayCallExternalService": true,
      "safeToRetryByDefault": false,
      "declaredErrors": ["CLI_USAGE_ERROR", "MONITOR_DRAFT_FAILED"],
      "helpRefs": ["topic://agent_workflows"],
      "cli": ["monitor", "draft"],
      "inputSchema": {
        "type": "object",
        "properties": {
          "find": {"type": "string",
                   "description": "Plain-language watch target; omit to list starter templates."},
          "breadth": {"type": "string", "description": "Draft breadth.",
                      "enum": ["tight", "balanced", "broad"], "default": "balanced",
                      "examples": ["balanced"]},
          "filters": {
            "type": "object", "description": "Optional filter guardrails for the draft.",
            "examples": [{"language": "en", "tweetType": "original", "minLikes": 3,
                          "excludeWords": ["hiring", "job"]}],
            "properties": {
              "language": {"type": "string", "description": "BCP-47 language code, e.g. en."},
              "tweetType": {"type": "string", "description": "Tweet type filter.",
                            "enum": ["original", "with_replies", "all"], "default": "original"},
              "minLikes": {"type": "integer", "description": "Minimum like count."},
              "minReposts": {"type": "integer", "description": "Minimum repost count."},
              "minReplies": {"type": "integer", "description": "Minimum reply count."},
              "minViews": {"type": "integer", "description": "Minimum view count."},
              "excludeWords": {"type": "array", "description": "Words or phrases to exclude.",
                               "items": {"type": "string"}}
            }
          },
          "schedule": {
            "type": "object", "description": "Optional schedule guardrail for the draft.",
            "examples": [{"kind": "daily", "timezoneIdentifier": "America/Vancouver",
                          "hour": 7, "minute": 0}],
            "properties": {
              "kind": {"type": "string", "description": "Monitor cadence.",
                       "enum": ["every_3_hours", "every_6_hours", "twice_daily", "daily",
                                "manual"],
                       "default": "manual"},
              "timezoneIdentifier": {"type": "string",
                                     "description": "IANA timezone identifier."},
              "hour": {"type": "integer",
                       "description": "Local hour for daily/twice-daily schedules."},
              "minute": {"type": "integer", "description": "Local minute for scheduled runs."}
            }
          },
          "notify": {"type": "boolean", "description": "Optional notification preference."}
        }
      }
    })");
    // The definition is wrapped so that both sides are JSON values. Objects compare without regard
    // to key order but arrays keep theirs, so the order of enum values and declared errors is
    // checked while the order of properties is not.
    EXPECT_EQ(boost::json::value(row("monitor_draft").mcpDefinition()), expected)
        << CoreJSON::write(row("monitor_draft").mcpDefinition());
    // The integer example stays an integer, not a string or a double.
    const auto& example = expected.at("inputSchema").at("properties").at("filters").at("examples");
    // The kind is read from the expected text, but as the definition was found equal to it, the
    // same holds for what the tool serves.
    EXPECT_TRUE(example.at(0).at("minLikes").is_int64());
}

TEST(ToolCatalog, InputSchemasOfNotableRows) {
    // A tool without parameters still gets an empty "properties" object, and no "required" key.
    EXPECT_EQ(boost::json::value(row("mcp_hello").mcpInputSchema()),
              json::parse(R"({"type": "object", "properties": {}})"));
    // Kept in a variable because several checks below look into the same schema.
    const auto create = row("monitor_create").mcpInputSchema();
    EXPECT_EQ(row("monitor_create").params.size(), 15u);
    // The "required" key is left out when no parameter is required, not written as an empty list.
    // The same holds one level down for the members of "filters".
    EXPECT_FALSE(create.contains("required"));
    EXPECT_EQ(create.at("properties").at("notify").at("default"), true);
    // A default of false is written out, just like one of true; only a parameter without a default
    // lacks the key.
    EXPECT_EQ(create.at("properties").at("dryRun").at("default"), false);
    EXPECT_EQ(create.at("properties").at("filters").at("properties").as_object().size(), 7u);
    EXPECT_FALSE(create.at("properties").at("filters").as_object().contains("required"));
    EXPECT_EQ(create.at("properties").at("monitors").at("items"),
              json::parse(R"({"type":"object"})"));
    // Required names stand in the order of the parameters, and this comparison with an array
    // checks that order.
    EXPECT_EQ(row("monitor_post").mcpInputSchema().at("required"),
              (boost::json::array{"action", "postId"}));
    EXPECT_EQ(row("lead_inbox").mcpInputSchema().at("properties").at("modes").at("items"),
              json::parse(R"({"type": "string", "enum": ["digest", "instant", "off"]})"));
    // These arrays have no item type, so their schema says nothing about the elements.
    for (const char* tool : {"lead_update", "lead_account"})
        EXPECT_FALSE(
            row(tool).mcpInputSchema().at("properties").at("tags").as_object().contains("items"));
    // The absence is deliberate in the contract: the schema of this argument lists no permitted
    // values.
    EXPECT_FALSE(row("monitor_schedule")
                     .mcpInputSchema()
                     .at("properties")
                     .at("action")
                     .as_object()
                     .contains("enum"));
    EXPECT_TRUE(row("monitor_feed").declaredErrors.empty());
    EXPECT_TRUE(row("mcp_hello").declaredErrors.empty());
}

// Checks which optional keys a parameter's schema gets. "type" and "description" are always
// written, even when empty; the others depend on a condition of their own, and each case isolates
// one of these or a combination that is easy to get wrong.
TEST(ToolParamSpec, SchemaFragmentAddsKeysOnlyWhenTheirConditionHolds) {
    struct Case {
        const char* label;
        ToolParamSpec param;
        const char* expected;
    };
    // A default is written whenever one is set, so false, 0, "" and null all appear. "items"
    // depends on the item type alone: it is written even for a string parameter, while item enum
    // values without an item type vanish. In the nested case a member's required flag shows up in
    // the list of its parent, so "y" is listed in "inner" and "inner" in the outer object, never
    // in the member's own fragment.
    const Case cases[] = {
        {"falsy defaults are kept",
         {.name = "a", .type = "boolean", .summary = "s", .defaultValue = false},
         R"({"type": "boolean", "description": "s", "default": false})"},
        {"zero default",
         {.name = "a", .type = "integer", .summary = "s", .defaultValue = 0},
         R"({"type": "integer", "description": "s", "default": 0})"},
        {"empty string default",
         {.name = "a", .type = "string", .summary = "s", .defaultValue = ""},
         R"({"type": "string", "description": "s", "default": ""})"},
        {"null default",
         {.name = "a", .type = "string", .summary = "s", .defaultValue = nullptr},
         R"({"type": "string", "description": "s", "default": null})"},
        {"array without item type",
         {.name = "a", .type = "array", .summary = "s"},
         R"({"type": "array", "description": "s"})"},
        {"item type on a non-array",
         {.name = "a", .type = "string", .summary = "s", .itemType = "x"},
         R"({"type": "string", "description": "s", "items": {"type": "x"}})"},
        {"item enum without item type is dropped",
         {.name = "a", .type = "array", .summary = "s", .itemEnumValues = {"q"}},
         R"({"type": "array", "description": "s"})"},
        {"object without members",
         {.name = "a", .type = "object", .summary = "s"},
         R"({"type": "object", "description": "s"})"},
        {"unvalidated type",
         {.name = "a", .type = "", .summary = ""},
         R"({"type": "", "description": ""})"},
        {"nested required members",
         {.name = "o",
          .type = "object",
          .summary = "s",
          .examples = {AgentJSONValue::array({1, "two"})},
          .properties =
              {{.name = "inner",
                .type = "object",
                .summary = "i",
                .required = true,
                .properties = {{.name = "x", .type = "string", .summary = "x"},
                               {.name = "y", .type = "string", .summary = "y", .required = true}}},
               {.name = "z", .type = "integer", .summary = "z"}}},
         R"({"type": "object", "description": "s", "examples": [[1, "two"]],
             "properties": {
               "inner": {"type": "object", "description": "i",
                         "properties": {"x": {"type": "string", "description": "x"},
                                        "y": {"type": "string", "description": "y"}},
                         "required": ["y"]},
               "z": {"type": "integer", "description": "z"}},
             "required": ["inner"]})"},
    };
    for (const auto& c : cases) {
        // Names the case in each failure, since the compared JSON alone may not tell which row it
        // came from.
        SCOPED_TRACE(c.label);
        EXPECT_EQ(boost::json::value(c.param.mcpSchema()), json::parse(c.expected))
            << CoreJSON::write(c.param.mcpSchema());
    }
}

TEST(ToolSpec, InputSchemaReplacesRepeatedNamesAndListsRequiredInOrder) {
    // The name "b" occurs twice. The later entry replaces the property, so the schema shows an
    // integer with description "3", but the requirement set by the first entry stays, although the
    // later one is not required. "a" is optional and therefore missing from the list.
    ToolSpec tool{.name = "t",
                  .params = {{.name = "b", .type = "string", .summary = "1", .required = true},
                             {.name = "a", .type = "string", .summary = "2"},
                             {.name = "b", .type = "integer", .summary = "3"}}};
    EXPECT_EQ(boost::json::value(tool.mcpInputSchema()),
              json::parse(R"({"type": "object", "required": ["b"],
                              "properties": {"a": {"type": "string", "description": "2"},
                                             "b": {"type": "integer", "description": "3"}}})"));
}

TEST(ToolOperationProfiles, TableAndDefault) {
    const auto table = ContractRegistry::explicitToolOperationProfiles();
    // The table has 25 entries against 24 served tools, because it also covers "monitor_launchd".
    EXPECT_EQ(table.size(), 25u);
    std::set<std::string> tableNames, safe;
    for (const auto& [name, p] : table) {
        tableNames.insert(name);
        EXPECT_EQ(p.responseMode, ToolResponseMode::agentEnvelope);
        // Retrying by default is tied to the side effect: a tool is marked so exactly when it is
        // read-only. Changing one of the two in the table without the other fails here, with the
        // tool's name.
        EXPECT_EQ(p.safeToRetryByDefault, p.sideEffectClass == ToolSideEffectClass::readOnly)
            << name;
        if (p.safeToRetryByDefault) safe.insert(name);
    }
    // The table must cover the catalogue exactly. A new row without an entry would otherwise
    // silently get the default profile tested below.
    EXPECT_EQ(tableNames, std::set<std::string>(kCatalogueOrder.begin(), kCatalogueOrder.end()));
    EXPECT_EQ(ContractRegistry::toolOperationProfileNames(), tableNames);
    // Collected from the flags above and written out in full, so that a tool cannot become
    // retryable by default unnoticed.
    EXPECT_EQ(safe, (std::set<std::string>{"help", "context", "error_explain", "monitor_get",
                                           "monitor_feed", "audit", "lead_inbox", "lead_get"}));
    EXPECT_EQ(table.at("doctor"),
              (ToolOperationProfile{ToolSideEffectClass::localSystemWrite,
                                    ToolResponseMode::agentEnvelope, true, true, false}));
    // The greeting tool differs from "doctor" in this flag: it makes no external call.
    EXPECT_EQ(table.at("mcp_hello").mayCallExternalService, false);

    // The default for a name without an entry assumes the most: external reads, local writes and
    // no retry by default.
    const ToolOperationProfile worst{ToolSideEffectClass::externalReadAndLocalWrite,
                                     ToolResponseMode::agentEnvelope, true, true, false};
    // Names are matched as they are, without trimming or folding case. So " help" gets the
    // cautious default although "help" itself may be retried, and the same profile must reach the
    // definition's JSON.
    for (const char* name : {"future_tool", "Monitor_get", " help"}) {
        ToolSpec unknown{.name = name};
        EXPECT_EQ(unknown.operationProfile(), worst) << name;
        const auto d = unknown.mcpDefinition();
        EXPECT_EQ(d.at("sideEffectClass"), "externalReadAndLocalWrite");
        EXPECT_EQ(d.at("safeToRetryByDefault"), false);
    }
}

TEST(ContractRegistry, LookupsMatchExactly) {
    // The lookup covers all rows, so it finds this tool although it is not served.
    EXPECT_EQ(ContractRegistry::tool("monitor_launchd")->params.size(), 10u);
    EXPECT_EQ(ContractRegistry::tool("monitor_launchd")->name, kCatalogueOrder[14]);
    // A near miss in case or spacing gives an empty result, not the closest row, and so does an
    // empty name.
    for (const char* miss : {"Monitor_get", "monitor_get ", " monitor_get", "MONITOR_GET", ""})
        EXPECT_FALSE(ContractRegistry::tool(miss).has_value()) << miss;
    EXPECT_TRUE(ContractRegistry::error("MONITOR_NOT_FOUND").has_value());
    EXPECT_FALSE(ContractRegistry::error("monitor_not_found").has_value());
    // The count and both ends are fixed together, so a code added at either end or in between
    // needs a change here. The exported error document repeats the same count in its own test.
    EXPECT_EQ(ContractRegistry::errors().size(), 82u);
    EXPECT_EQ(ContractRegistry::errors().front().code, "CLI_USAGE_ERROR");
    EXPECT_EQ(ContractRegistry::errors().back().code, "CONTRACT_EXPORT_DRIFT");

    const std::vector<DoctorCheckSpec> checks = {
        {"grok_installed", "grok --version path resolution", false, false},
        {"grok_authenticated", "Authenticated smoke prompt", false, true},
        {"grok_warm_worker", "Warm worker presence", false, false},
        {"storage_writable", "Support folder write test", false, false},
    };
    // The vectors are compared element by element, so the order of the checks is fixed along with
    // their texts and flags.
    EXPECT_EQ(ContractRegistry::doctorChecks(), checks);
}

TEST(BackendToolDescriptors, FlattenOnlyTopLevelArguments) {
    // A tool without arguments must still write "params" as an empty list, because decoding a
    // descriptor that lacks the key throws, as the last check shows.
    const auto hello = row("mcp_hello").toBackendDescriptor();
    EXPECT_TRUE(hello.params.empty());
    EXPECT_NE(CoreJSON::encode(hello).find("\"params\": []"), std::string::npos);
    const auto create = row("monitor_create").toBackendDescriptor();
    // The count equals that of the row's own parameters: "filters" has seven members, yet it stays
    // one entry of type "object" and its members are not listed.
    ASSERT_EQ(create.params.size(), 15u);
    EXPECT_EQ(create.params[4],
              (BackendToolDescriptor::Parameter{"filters", "object", "Optional filters.", false}));
    // The last field carries the required flag: true for "action" here, which the input schema
    // also lists as required, and false for "filters" above.
    EXPECT_EQ(row("monitor_post").toBackendDescriptor().params[0],
              (BackendToolDescriptor::Parameter{"action", "string", "seen, star, hide, or unhide.",
                                                true}));
    EXPECT_THROW(CoreJSON::decode<BackendToolDescriptor>(R"({"name": "x", "summary": "s"})"),
                 json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
