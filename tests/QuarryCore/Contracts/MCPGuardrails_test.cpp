/*
 * Holds the tool catalogue to its limits on tool count, name patterns and schema size, and then
 * tests the patterns and the weighing by themselves. The weight adds the bytes of the compact
 * input schema to those of the tool's summary.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Contracts/MCPGuardrails.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Goes down into the members of object parameters, so that nested names must fit the pattern as
// well.
void collectParamNames(const std::vector<ToolParamSpec>& params, std::vector<std::string>& out) {
    for (const auto& p : params) {
        out.push_back(p.name);
        collectParamNames(p.properties, out);
    }
}

TEST(MCPGuardrails, TheCatalogueKeepsWithinTheLimits) {
    // The sizes are cast because the limits are signed, and comparing signed with unsigned would
    // draw warnings.
    EXPECT_LE(static_cast<std::int64_t>(ContractRegistry::implementedTools().size()),
              MCPGuardrails::maxMCPTools);
    EXPECT_LE(static_cast<std::int64_t>(ContractRegistry::tools().size()),
              MCPGuardrails::maxMCPTools);
    for (const auto& tool : ContractRegistry::tools()) {
        EXPECT_TRUE(MCPGuardrails::matchesToolName(tool.name)) << tool.name;
        EXPECT_LE(tool.mcpSchemaWeight(), MCPGuardrails::maxToolSchemaChars) << tool.name;
        std::vector<std::string> names;
        collectParamNames(tool.params, names);
        for (const auto& n : names)
            EXPECT_TRUE(MCPGuardrails::matchesParamName(n)) << tool.name << "." << n;
    }
}

TEST(MCPGuardrails, NamePatternsRefuseWhatDoesNotFit) {
    for (const char* ok : {"monitor_run", "x_search", "a", "grok2_ask"})
        EXPECT_TRUE(MCPGuardrails::matchesToolName(ok)) << ok;
    // A tool name starts with a lowercase ASCII letter, followed by lowercase letters, digits or
    // underscores; parameter names below allow capitals after the first letter but no underscore.
    for (const char* bad :
         {"Monitor_run", "_run", "monitor-run", "2fa", "", "monitor run", "monitor_rün"})
        EXPECT_FALSE(MCPGuardrails::matchesToolName(bad)) << bad;
    for (const char* ok : {"postId", "dryRun", "limit", "since24h"})
        EXPECT_TRUE(MCPGuardrails::matchesParamName(ok)) << ok;
    for (const char* bad : {"post_id", "post-id", "PostId", "", "1st", "post id"})
        EXPECT_FALSE(MCPGuardrails::matchesParamName(bad)) << bad;
}

TEST(MCPGuardrails, WeighsTheCompactSchemaAndTheSummaryInBytes) {
    ToolSpec empty;
    // {"type":"object","properties":{}}
    EXPECT_EQ(empty.mcpSchemaWeight(), 33);

    // {"type":"object","properties":{"p":{"type":"string","description":""}}} is 71 bytes; a
    // slash in the description is written "\/" and weighs two.
    ToolSpec tool;
    tool.params = {ToolParamSpec{"p", "string", ""}};
    EXPECT_EQ(tool.mcpSchemaWeight(), 71);
    tool.params[0].summary = "a/b";
    EXPECT_EQ(tool.mcpSchemaWeight(), 71 + 4);

    // A schema of 2000 bytes and a summary of 450 UTF-8 bytes weigh exactly the limit.
    tool.params[0].summary = "/" + std::string(2000 - 71 - 2, 'a');
    std::string summary;
    for (int i = 0; i < 225; ++i) summary += "\u00e9"; // two bytes each
    tool.summary = summary;
    // Bytes count, not characters: the 225 letters add 450, so 2000 + 450 = 2450, and one more
    // byte passes the limit.
    EXPECT_EQ(tool.mcpSchemaWeight(), 2450);
    tool.summary += "x";
    EXPECT_GT(tool.mcpSchemaWeight(), MCPGuardrails::maxToolSchemaChars);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
