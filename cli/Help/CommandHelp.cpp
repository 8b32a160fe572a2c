/*
 * Builds three plain-text help pages and returns them as strings: all commands in groups, one
 * family's commands, and one command in detail. The two lists walk the catalogue's entries and
 * share one row writer, so their summaries line up alike. The detailed page takes its option names
 * from the command's row and their values and meanings from OptionHelp. The group table decides
 * only where a command is listed; one that fits no group still shows under "Other commands".
 */
#include "cli/Help/CommandHelp.h"

#include <algorithm>
#include <vector>

#include "cli/CommandCatalog.h"
#include "cli/Help/OptionHelp.h"

namespace quarry::CommandHelp {

namespace {

// A heading and the first words whose commands go under it. Each group is filled on its own, so a
// word named in two groups would have its commands listed twice.
struct Group {
    std::string_view title;
    std::string_view firstWords; // space-separated
};

// The list's groups, in the order a new user meets them; a first word none names goes last.
constexpr Group groups[] = {
    {"Getting ready", "doctor detect version app backend"},
    {"Monitors", "monitor"},
    {"Leads", "leads search store"},
    {"Replies and your voice", "reply voice identity contact"},
    {"Refresh runs", "run"},
    {"Grok, the judge and keys", "grok judge credentials"},
    {"Delivery of new leads", "email webhook"},
    {"Agents", "mcp quickstart self context audit"},
    {"Help and the shell", "help completion"},
    {"For developers", "dev"},
};

std::string_view firstWord(std::string_view words) {
    return words.substr(0, words.find(' '));
}

bool inGroup(const Group& group, std::string_view first) {
    const auto names = CommandEntry::wordsOf(group.firstWords);
    return std::find(names.begin(), names.end(), first) != names.end();
}

bool inAnyGroup(std::string_view first) {
    return std::any_of(std::begin(groups), std::end(groups),
                       [&](const Group& group) { return inGroup(group, first); });
}

// The widest option with its value that keeps its meaning on the same line.
constexpr std::size_t optionColumn = 30;

// Where the summaries of a list start.
constexpr std::size_t listColumn = 26;

void appendRow(std::string& out, std::string_view words, std::string_view summary) {
    out += "  ";
    out += words;
    const std::size_t width = 2 + words.size();
    // Words of up to 22 characters are padded to the shared column; longer ones get two spaces and
    // push their summary right. For 11 characters the width is 13 and 13 spaces follow; for 23 it
    // is 25, and 25 + 2 exceeds 26.
    out.append(width + 2 <= listColumn ? listColumn - width : 2, ' ');
    out += summary;
    out += '\n';
}

void appendGroup(std::string& out, std::string_view title, const auto& belongs) {
    std::string rows;
    for (const auto& entry : CommandCatalog::entries())
        if (belongs(firstWord(entry.words))) appendRow(rows, entry.words, entry.summary);
    // The rows are gathered first so that a group without commands leaves no bare heading.
    if (rows.empty()) return;
    out += '\n';
    out += title;
    out += ":\n";
    out += rows;
}

} // namespace

std::string commandList() {
    std::string out = "quarryctl - find sales leads among public posts on X\n\n"
                      "usage: quarryctl [--json] [--quiet] [--verbose] <command> [options]\n";
    for (const auto& group : groups)
        appendGroup(out, group.title,
                    [&](std::string_view first) { return inGroup(group, first); });
    appendGroup(out, "Other commands", [](std::string_view first) { return !inAnyGroup(first); });
    // The topic names are typed out here, not read from PeopleHelp::topics(), so a topic added or
    // renamed there needs this text changed too.
    out += "\nRun `quarryctl help <command>` (or `<command> --help`) for a command's options and "
           "an example.\nTopics (`quarryctl help <topic>`): setup_grok, lead_workflows, "
           "schemas_errors,\n  x_api_fallback, mcp_install, warm_grok, agent_workflows.\n";
    return out;
}

std::string familyHelp(std::string_view first) {
    std::string out = "The " + std::string(first) + " commands:\n";
    for (const auto& entry : CommandCatalog::entries())
        if (firstWord(entry.words) == first) appendRow(out, entry.words, entry.summary);
    out += "\nRun `quarryctl help " + std::string(first) +
           " <command>` for a command's options and an example.\n";
    return out;
}

std::string commandHelp(const CommandEntry& row) {
    std::string out = "usage: quarryctl " + std::string(row.words);
    if (!row.synopsis.empty()) out += " " + std::string(row.synopsis);
    out += "\n\n";
    out += row.summary;
    out += "\n";
    const auto names = CommandEntry::wordsOf(row.options);
    if (!names.empty()) {
        std::vector<std::string> left;
        std::size_t width = 0;
        for (const auto name : names) {
            std::string text = "--" + std::string(name);
            if (const auto* help = OptionHelp::find(name); help && !help->value.empty())
                text += " " + std::string(help->value);
            left.push_back(std::move(text));
        }
        // Only texts that fit set the width, so one long value list can't push the meanings far
        // right. With "--json" (6) and "--limit <n>" (11) it is 11; if none fits it stays 0.
        for (const auto& text : left)
            if (text.size() <= optionColumn) width = std::max(width, text.size());
        out += "\noptions:\n";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto* help = OptionHelp::find(names[i]);
            // The two vectors run in parallel. A text wider than the width is one over the limit
            // and takes the first branch, so the subtraction in the second can't wrap below zero.
            out += "  " + left[i];
            // A long value list takes its own line; the meanings stay in one column.
            if (left[i].size() > width)
                out += "\n" + std::string(2 + width + 2, ' ');
            else
                out.append(width - left[i].size() + 2, ' ');
            // An option without a table row is still listed, so the gap shows in the help.
            out += help ? help->meaning : std::string_view("(no description)");
            out += '\n';
        }
    }
    if (!row.example.empty()) {
        out += "\nexample:\n  ";
        out += row.example;
        out += '\n';
    }
    return out;
}

} // namespace quarry::CommandHelp
