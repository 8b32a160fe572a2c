#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quarry {

// Reading a monitor's X search query.
struct MonitorOperatorAnalysis {
    // Distinct search terms (compared trimmed and in lower case): every quoted phrase, and the
    // bare terms of the innermost parenthesised groups split on " OR ". Bare words outside
    // parentheses, negated terms and operators with ":" do not count.
    static std::int64_t keywordCount(const std::optional<std::string>& operators);
};

} // namespace quarry
