#include "cli/Listings/ListingOutput.h"

#include "cli/Terminal/TerminalInfo.h"

namespace quarry {

ListingText listingTextForOutput() {
    const auto& terminal = TerminalInfo::current();
    return ListingText(terminal.clipWidth(), terminal.colour);
}

} // namespace quarry
