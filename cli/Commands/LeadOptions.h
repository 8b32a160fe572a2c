#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Reply/ReplyAngle.h"
#include "cli/CommandWords.h"
#include "cli/LeadFilterParseError.h"
#include "cli/Options.h"
#include "cli/ReplyWords.h"

// The word readers of the lead, reply, contact and voice commands: they turn option texts into
// the backend's requests and never call the backend themselves.
namespace quarry::LeadOptions {

using quarry::FilterParseError;

using FilterParse = Result<LeadInboxFilter, FilterParseError>;

/// The inbox filter of the option values: each option under its plain name, else under its
/// "filter-" alias. State active, reply all, age any, sort newest_post and limit 50 unless given.
FilterParse leadFilter(const Options& options);

using CommandWords::decimalNumber;
using CommandWords::wholeNumber;

/// "--since-hours", else "--sinceHours": the first one that reads as a number.
std::optional<double> sinceHours(const Options& options);

/// The account list query of "leads account list": unmatched words keep the defaults (reply all,
/// sort last_seen, limit 50, no tag and no active-leads condition).
LeadAccountListFilter accountListFilter(const Options& options);

using ReplyWords::outreachMove;
using ReplyWords::parseReplyAngle;

/// The text cut at every "|", each piece trimmed of white space and line breaks, empty pieces
/// dropped; an empty list for no text.
std::vector<std::string> parseExamples(const std::optional<std::string>& text);

using ReplyWords::enumWord;

} // namespace quarry::LeadOptions
