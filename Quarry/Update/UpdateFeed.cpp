/*
 * Splits dotted versions into numbers and compares those, so that 0.10.0 ranks above 0.9.0.
 */
#include "Quarry/Update/UpdateFeed.h"

#include <algorithm>
#include <charconv>

namespace quarry {

std::optional<std::vector<unsigned long>> versionParts(std::string_view version) {
    std::vector<unsigned long> parts;
    while (true) {
        const auto dot = version.find('.');
        const auto part = version.substr(0, dot);
        unsigned long value = 0;
        const auto* end = part.data() + part.size();
        const auto [ptr, ec] = std::from_chars(part.data(), end, value);
        // An empty part, a sign, trailing text or overflow rejects the whole version: "1..2", "1."
        // and "1.2-beta" all give none.
        if (part.empty() || ec != std::errc() || ptr != end) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) return parts;
        version.remove_prefix(dot + 1);
    }
}

bool isNewerVersion(std::string_view offered, std::string_view running) {
    auto a = versionParts(offered);
    auto b = versionParts(running);
    if (!a || !b) return false;
    const auto size = std::max(a->size(), b->size());
    // Without the padding the vector comparison would rank 1.2.0 above 1.2.
    a->resize(size, 0);
    b->resize(size, 0);
    return *a > *b;
}

} // namespace quarry
