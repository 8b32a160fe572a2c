#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarry {

// The help topics and the error catalogue's advice written for a person at the command line.
// The catalogue's own words address an AI agent (tool names, "route the user") and stay in the
// JSON and the MCP answers.
struct PeopleHelp {
    struct Topic {
        std::string_view id;
        std::string_view title;
        std::string body; // plain text, its first line a summary
    };

    /// Every topic, in the help registry's order.
    static std::span<const Topic> topics();
    /// The topic of `id`, or null.
    static const Topic* topic(std::string_view id);

    /// What a person does about the catalogued error `code`; none for a code not catalogued.
    static std::optional<std::string_view> errorAction(std::string_view code);

    /// A fix command as a person types it: without "--json".
    static std::string command(std::string_view fixCommand);
    /// "topic://setup_grok" as the command that shows it: "quarryctl help setup_grok".
    static std::string helpCommand(std::string_view helpRef);
};

} // namespace quarry
