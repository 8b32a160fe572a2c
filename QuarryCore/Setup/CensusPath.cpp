/*
 * Judges a path by its text alone, without touching the disk: first by known folder names in any
 * case, then by components that look like version numbers.
 */
#include "QuarryCore/Setup/CensusPath.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

bool CensusPath::looksEphemeral(std::string_view path) {
    auto lower = Text::lowercased(path);
    // The slashes on both sides make only whole folder names match: "/opt/Cellar/x" does,
    // "/opt/cellars/x" does not.
    for (std::string_view marker :
         {"/downloads/", "/versions/", "/caskroom/", "/cellar/", "/.cache/"})
        if (lower.find(marker) != std::string::npos) return true;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto component = path.substr(start, end - start);
        bool digit = false, dot = false, other = component.empty();
        for (auto [c, bytes] : Text::codePoints(component)) {
            if (c == '.')
                dot = true;
            else if (Text::isNumericCodePoint(c))
                digit = true;
            else
                other = true;
        }
        // Needs a digit, a dot and nothing else, so "1.2.3" matches while "v1.2" and "14" do not.
        if (!other && digit && dot) return true;
        start = end + 1;
    }
    return false;
}

} // namespace quarry
