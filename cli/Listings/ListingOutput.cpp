/*
 * Fits listings to this process's standard output, taking width and colour from TerminalInfo;
 * without a width the summary goes out uncut.
 */
#include "cli/Listings/ListingOutput.h"

#include <string>

#include "cli/Terminal/TerminalInfo.h"
#include "cli/Terminal/TerminalText.h"

namespace quarry {

ListingText listingTextForOutput() {
    const auto& terminal = TerminalInfo::current();
    return ListingText(terminal.clipWidth(), terminal.colour);
}

void printListingSummary(std::string_view summary) {
    const auto width = TerminalInfo::current().clipWidth();
    if (!width) return CLIOutput::line(summary);
    // Each of its lines (a job's fields, a post's own line breaks) cut on its own.
    std::string shown;
    std::size_t start = 0;
    // `<=` keeps a last empty line: "a\n" has size 2, so start 2 still runs once and the line
    // break survives.
    while (start <= summary.size()) {
        auto end = summary.find('\n', start);
        if (end == std::string_view::npos) end = summary.size();
        if (start > 0) shown += '\n';
        shown += TerminalText::clipped(TerminalText::printable(summary.substr(start, end - start)),
                                       *width);
        start = end + 1;
    }
    CLIOutput::line(shown);
}

} // namespace quarry
