#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarry {

// The main tabs, in the order the rail shows them; the agents tab is reached through the brand
// mark.
enum class AppTab { monitors, leadInbox, usage, voice, agents };

struct AppTabs {
    static constexpr std::array<AppTab, 5> allCases{AppTab::monitors, AppTab::leadInbox,
                                                    AppTab::usage, AppTab::voice, AppTab::agents};
    // The case's name ("leadInbox"); a text that names no case gives none.
    static std::string_view rawValue(AppTab tab);
    static std::optional<AppTab> fromRawValue(std::string_view raw);
    // What the rail shows for a tab: its tooltip and its symbol's name.
    static std::string_view tooltip(AppTab tab);
    static std::string_view symbol(AppTab tab);
};

} // namespace quarry
