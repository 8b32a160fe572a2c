#pragma once

#include <string>

namespace quarry {

// One non-blank line of the legal text, classified by the marker it starts with.
struct LegalBlock {
    enum class Kind { title, heading, subheading, paragraph, bullet, callout, divider };

    Kind kind = Kind::paragraph;
    // The line without its marker, inline markup still in it; a divider has none and keeps it
    // empty.
    std::string text;

    bool operator==(const LegalBlock&) const = default;
};

} // namespace quarry
