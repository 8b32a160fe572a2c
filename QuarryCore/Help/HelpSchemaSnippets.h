#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quarry::HelpSchemaSnippets {

// Each value between backticks, joined with ", ".
std::string values(const std::vector<std::string_view>& list);

// The canonical monitor schema values block that two help bodies embed; no final newline.
const std::string& canonicalMonitorValues();

} // namespace quarry::HelpSchemaSnippets
