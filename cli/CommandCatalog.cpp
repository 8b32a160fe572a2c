#include "cli/CommandCatalog.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

#include "cli/CLIOutput.h"
#include "cli/CommandCatalogLeadRows.h"
#include "cli/CommandCatalogMonitorRows.h"
#include "cli/CommandCatalogProgramRows.h"
#include "cli/CommandCatalogReadinessRows.h"
#include "cli/CommandCatalogServiceRows.h"
#include "cli/Help/CommandHelp.h"

namespace quarry {

namespace commandrows {

// "help --all" gives every command with its synopsis; the program answers any other "help" words
// before a row runs (cli/QuarryCLI.cpp).
int printHelp(const CommandCatalog::Words& words) {
    if (std::find(words.begin(), words.end(), "--all") != words.end())
        CLIOutput::line(CommandCatalog::usageText());
    else
        CLIOutput::text(CommandHelp::commandList());
    return 0;
}

} // namespace commandrows

namespace {

// The areas' rows one after the other, in the order every listing shows them.
template <std::size_t... N>
constexpr std::array<CommandEntry, (N + ...)> joinRows(const CommandEntry (&... parts)[N]) {
    std::array<CommandEntry, (N + ...)> out{};
    std::size_t at = 0;
    ((std::copy(std::begin(parts), std::end(parts), out.begin() + at), at += N), ...);
    return out;
}

// Built when the program is: a command pays for none of it when it starts.
constexpr auto table =
    joinRows(commandrows::readinessRows, commandrows::monitorRows, commandrows::leadRows,
             commandrows::serviceRows, commandrows::programRows);

// Where the summaries of the usage text start, counted in characters.
constexpr std::size_t usageSummaryColumn = 60;

// The table's own text, whose every character is one code point.
constexpr std::size_t codePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// A row's lines, then those of every row placed after it; `out` counts or keeps the text, so
// that one walk both sizes and fills it.
template <class Out> constexpr void writeUsage(Out& out, const CommandEntry& row) {
    const auto& usage = *row.usage;
    out.append("\n  ");
    out.append(row.words);
    std::size_t width = 2 + codePoints(row.words);
    if (!usage.synopsis.empty()) {
        if (usage.synopsis.front() != '|') {
            out.append(" ");
            ++width;
        }
        out.append(usage.synopsis);
        width += codePoints(usage.synopsis);
    }
    out.spaces(width < usageSummaryColumn ? usageSummaryColumn - width : 1);
    out.append(usage.summary);
    if (!usage.continued.empty()) {
        out.append("\n");
        out.append(usage.continued);
    }
    for (const auto& next : table)
        if (next.usage && !next.usage->after.empty() && next.usage->after == row.words)
            writeUsage(out, next);
}

template <class Out> constexpr void writeUsage(Out& out) {
    out.append("quarryctl - Quarry CLI foundation");
    for (const auto& row : table)
        if (row.usage && row.usage->after.empty()) writeUsage(out, row);
}

struct UsageLength {
    std::size_t size = 0;
    constexpr void append(std::string_view text) { size += text.size(); }
    constexpr void spaces(std::size_t count) { size += count; }
};

template <std::size_t N> struct UsageChars {
    std::array<char, N> chars{};
    std::size_t size = 0;
    constexpr void append(std::string_view text) {
        for (char c : text) chars[size++] = c;
    }
    constexpr void spaces(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) chars[size++] = ' ';
    }
};

constexpr std::size_t usageLength = [] {
    UsageLength length;
    writeUsage(length);
    return length.size;
}();

// The usage text, written when the program is built.
constexpr auto usageChars = [] {
    UsageChars<usageLength> chars;
    writeUsage(chars);
    return chars;
}();

} // namespace

std::span<const CommandEntry> CommandCatalog::rows() {
    return table;
}

const std::vector<CommandEntry>& CommandCatalog::entries() {
    static const std::vector<CommandEntry> listed = [] {
        std::vector<CommandEntry> out;
        for (const auto& row : rows())
            if (!row.hidden) out.push_back(row);
        return out;
    }();
    return listed;
}
std::vector<std::string_view> CommandCatalog::commands() {
    std::vector<std::string_view> out;
    for (const auto& entry : entries()) {
        const auto first = entry.words.substr(0, entry.words.find(' '));
        if (std::find(out.begin(), out.end(), first) == out.end()) out.push_back(first);
    }
    return out;
}

std::vector<std::string_view> CommandCatalog::subcommands(std::string_view command) {
    std::vector<std::string_view> out;
    for (const auto& entry : entries()) {
        const auto space = entry.words.find(' ');
        if (space == std::string_view::npos || entry.words.substr(0, space) != command) continue;
        out.push_back(entry.words.substr(space + 1));
    }
    return out;
}

const CommandEntry* CommandCatalog::find(std::string_view words) {
    for (const auto& entry : entries())
        if (entry.words == words) return &entry;
    return nullptr;
}

const CommandEntry* CommandCatalog::handlerRow(const Words& arguments,
                                               CommandHandler::Stage stage) {
    if (arguments.empty()) return nullptr;
    const auto runs = [&](const CommandEntry& row, std::string_view words) {
        return row.handler && row.handler.stage() == stage && row.words == words;
    };
    if (arguments.size() > 1) {
        // The row of both words runs them at its own stage only ("help search" after "help").
        const std::string two = arguments[0] + " " + arguments[1];
        for (const auto& row : rows())
            if (row.handler && row.words == two) return runs(row, two) ? &row : nullptr;
    }
    for (const auto& row : rows())
        if (runs(row, arguments[0])) return &row;
    return nullptr;
}

std::optional<int> CommandCatalog::run(const Words& arguments, CommandHandler::Stage stage,
                                       const QuarryBackend* backend,
                                       const QuarryEnvironment& environment) {
    const auto* row = handlerRow(arguments, stage);
    if (!row) return std::nullopt;
    const auto own = row->words.find(' ') == std::string_view::npos ? 1 : 2;
    return row->handler(Words(arguments.begin() + own, arguments.end()), backend, environment);
}

const std::string& CommandCatalog::usageText() {
    static const std::string text(usageChars.chars.data(), usageChars.size);
    return text;
}

} // namespace quarry
