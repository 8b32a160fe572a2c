#include "QuarryCore/Help/HelpTopicRegistry.h"

#include "QuarryCore/Help/HelpTopicId.h"

namespace quarry::HelpTopicRegistry {

namespace {

struct TopicHeading {
    std::string_view id;
    std::string_view title;
};

// Table order is the search tie-break and the order agents see.
constexpr TopicHeading headings[] = {
    {HelpTopicId::setupGrok, "Set up Grok for Quarry"},
    {HelpTopicId::mcpInstall, "Install Quarry MCP for your agent"},
    {HelpTopicId::xApiFallback, "X API harvest fallback (BYOK)"},
    {HelpTopicId::warmGrok, "Warm Grok worker"},
    {HelpTopicId::schemasErrors, "Schemas and errors"},
    {HelpTopicId::agentWorkflows, "Recommended agent workflows"},
    {HelpTopicId::leadWorkflows, "Monitor-backed lead workflows"},
};

} // namespace

std::vector<HelpTopicRef> topicRefs() {
    std::vector<HelpTopicRef> out;
    for (const auto& h : headings)
        out.push_back({std::string(h.id), std::string(h.title)});
    return out;
}

} // namespace quarry::HelpTopicRegistry
