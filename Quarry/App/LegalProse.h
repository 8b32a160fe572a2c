#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quarry/App/LegalBlock.h"

namespace quarry {

// The legal text's small line-based dialect: one block per line, and the few inline forms a
// block may hold, turned into the styled text that Qt Quick's Text shows.
struct LegalProse {
    // One block per line that is not blank once trimmed, in order. Lines end only at line
    // feeds, so a carriage return stays in its line's text.
    static std::vector<LegalBlock> parse(std::string_view markdown);

    // The block's text as Qt Quick StyledText: the text escaped, then strong emphasis as <b>,
    // emphasis as <i> and code spans as <code> (a tag StyledText drops, showing the code as
    // plain text). A form left open or not understood stays as its own characters; nothing else
    // in the text ever becomes a tag.
    static std::string inlineText(std::string_view text);
};

} // namespace quarry
