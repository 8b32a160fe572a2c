/*
 * Keeps each tab's raw value, title and symbol name in one table, which the lookups in both
 * directions search row by row.
 */
#include "Quarry/App/AppTab.h"

namespace quarry {

namespace {

struct Row {
    AppTab tab;
    std::string_view raw, tooltip, symbol;
};

constexpr std::array<Row, 5> rows{{
    {AppTab::monitors, "monitors", "Monitors", "dot.radiowaves.left.and.right"},
    {AppTab::leadInbox, "leadInbox", "Lead Inbox", "scope"},
    {AppTab::usage, "usage", "Usage", "chart.bar.doc.horizontal"},
    {AppTab::voice, "voice", "Your Voice", "person.wave.2"},
    {AppTab::agents, "agents", "Agents", "chevron.right"},
}};

// Searches by value, so the rows' order does not matter here. A number outside the enum, which a
// cast can produce, gets the Monitors row, so the reference is valid for it too.
const Row& row(AppTab tab) {
    for (const auto& r : rows)
        if (r.tab == tab) return r;
    return rows.front();
}

} // namespace

std::string_view AppTabs::rawValue(AppTab tab) {
    return row(tab).raw;
}
std::string_view AppTabs::tooltip(AppTab tab) {
    return row(tab).tooltip;
}
std::string_view AppTabs::symbol(AppTab tab) {
    return row(tab).symbol;
}

std::optional<AppTab> AppTabs::fromRawValue(std::string_view raw) {
    for (const auto& r : rows)
        if (r.raw == raw) return r.tab;
    return std::nullopt;
}

} // namespace quarry
