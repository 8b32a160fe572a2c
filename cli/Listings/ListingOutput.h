#pragma once

#include <functional>
#include <string_view>

#include "QuarryCore/JSON/CoreJSON.h"
#include "cli/CLIOutput.h"
#include "cli/Options.h"
#include "cli/Terminal/ListingText.h"

namespace quarry {

/// The body of a listing in text mode, written below its summary.
using ListingBody = std::function<void(ListingText&)>;

/// A new, empty body laid out for this process's standard output.
ListingText listingTextForOutput();

/// A listing's summary line: whole through a pipe; on a terminal on one line cut to its width,
/// the items it names being in the rows below it.
void printListingSummary(std::string_view summary);

/// With "--json" exactly what `printLead` prints; else the summary line (agents read it), then
/// the body for people.
template <class T>
void printListing(const T& value, std::string_view summary, const Options& options,
                  const ListingBody& body) {
    if (options.json()) {
        CLIOutput::json(CoreJSON::string(value));
        return;
    }
    printListingSummary(summary);
    auto text = listingTextForOutput();
    body(text);
    CLIOutput::styled(text.text());
}

} // namespace quarry
