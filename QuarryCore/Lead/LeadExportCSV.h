#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Lead/LeadInboxRow.h"

// The comma-separated text of a lead export.
namespace quarry::LeadExportCSV {

// One field: a text a spreadsheet would run as a formula (leading "=", "+", "-" or "@") gets a
// leading apostrophe so that it is read as text; then quotes are doubled, and a field holding
// a comma, quote, line feed or carriage return is wrapped in quotes.
std::string field(std::string_view text);

// "2025-01-31T09:05:07.123Z": UTC with milliseconds.
std::string timestamp(Timestamp t);

// The header line, then one row's line, each ending with a line feed, appended to `out`: a
// render made piece by piece.
void appendHeader(std::string& out);
void appendRow(std::string& out, const LeadInboxRow& row);

// A header line, then one line per row; every line ends with a line feed.
std::string render(const std::vector<LeadInboxRow>& rows);

} // namespace quarry::LeadExportCSV
