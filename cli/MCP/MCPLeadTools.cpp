// The lead inbox, update and account tools.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/PieceWriter.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/LeadAccountGetResult.h"
#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadAccountMutationResult.h"
#include "QuarryCore/Lead/LeadExportRequest.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "QuarryCore/Lead/LeadMutationResult.h"
#include "QuarryCore/Lead/LeadReplyRecordResult.h"
#include "QuarryCore/Lead/LeadTriageRequest.h"
#include "QuarryCore/Lead/LeadTriageResult.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "cli/MCP/MCPAgentResponse.h"
#include "cli/MCP/MCPServer.h"
#include "cli/MCP/MCPToolHelpers.h"

namespace quarry {

namespace R = MCPAgentResponse;
using namespace Text;

namespace {

// Lets a shared_ptr own a stdio file. Closing the last handle also removes a file made by tmpfile.
struct FileCloser {
    void operator()(std::FILE* file) const {
        // The test is needed: a shared_ptr built from a null pointer with a deleter still calls
        // that deleter, which happens here whenever tmpfile fails.
        if (file) std::fclose(file);
    }
};

using MCPToolHelpers::member;
using MCPToolHelpers::usageRefusal;

// A word argument as these tools compare it: lower-cased, and for sorts "-" read as "_".
std::optional<std::string> leadWord(const MCPServer::Arguments& a, std::string_view key,
                                    bool underscoreHyphens = false) {
    // Goes through stringValue, so a number or boolean also becomes a word, true reading as "1".
    auto text = MCPServer::stringValue(member(a, key));
    if (!text) return std::nullopt;
    std::string word = lowercased(*text);
    if (underscoreHyphens) std::replace(word.begin(), word.end(), '-', '_');
    return word;
}

// The value under `key`, or under `twin` only when `key` is missing.
const boost::json::value* eitherKey(const MCPServer::Arguments& a, std::string_view key,
                                    std::string_view twin) {
    // Presence decides, not the value: a null under `key` still hides a good value under `twin`.
    return a.contains(key) ? member(a, key) : member(a, twin);
}

// An internet date and time, with fractional seconds or without; unreadable: none.
std::optional<Timestamp> leadDate(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return Timestamp::parseRFC3339AllowingFraction(*text);
}

std::string leadPlural(std::int64_t n, const char* one, const char* many) {
    // Only exactly 1 is singular, so 0 gives "0 matches".
    return n == 1 ? one : many;
}

// No list and an empty list read alike.
std::vector<std::string> leadIdsOrEmpty(std::optional<std::vector<std::string>> ids) {
    return ids.value_or(std::vector<std::string>{});
}

} // namespace

// ---- shared readers --------------------------------------------------------------------------

Result<LeadInboxFilter, FilterParseError> MCPServer::leadInboxFilter(const Arguments& arguments) {
    // Starts from the defaults, and each argument below overrides its own field, so whatever is
    // not sent keeps its default.
    LeadInboxFilter filter = LeadInboxFilter::defaults();

    // Each word must be one of its choices; the message names the word as it was sent.
    auto word = [&]<QuarryEnum E>(std::string_view key, E& into, const char* prefix,
                                  bool underscoreHyphens) -> Result<void, FilterParseError> {
        auto sent = stringValue(member(arguments, key));
        // A word that was not sent is no error and leaves the default in place.
        if (!sent) return {};
        // Dereferencing is sound because leadWord reads the same key through the same reader, so
        // it has a value whenever `sent` has one.
        auto choice = enumFromRaw<E>(*leadWord(arguments, key, underscoreHyphens));
        // For "Foo" as the state, "foo" is what gets compared, but the message says "unknown
        // state: Foo".
        if (!choice) return FilterParseError{prefix + *sent};
        into = *choice;
        return {};
    };
    QY_TRY(word("state", filter.state, "unknown state: ", false));
    QY_TRY(word("reply", filter.reply, "unknown reply filter: ", false));
    QY_TRY(word("age", filter.age, "unknown age: ", false));
    // Only the sort word has its hyphens turned into underscores; the other three must match as
    // spelt, apart from case.
    QY_TRY(word("sort", filter.sort, "unknown sort: ", true));

    filter.query = stringValue(member(arguments, "query"));
    // The camel-case key is looked up first, and the hyphenated spelling counts only when the
    // first is missing.
    filter.sourceMonitorId = stringValue(eitherKey(arguments, "sourceMonitorId", "source-monitor"));
    filter.tag = stringValue(member(arguments, "tag"));
    filter.accountTag = stringValue(eitherKey(arguments, "accountTag", "account-tag"));
    // A refusal ends the reading here, so a tag refused by this check is never treated as if no
    // tag had been sent.
    if (auto refused = FilterParseError::tagOfNothing("tag", filter.tag)) return *refused;
    if (auto refused = FilterParseError::tagOfNothing("accountTag", filter.accountTag))
        return *refused;
    // A date that cannot be read is not refused, unlike the words above: that bound is simply left
    // open.
    filter.postedAfter = leadDate(stringValue(eitherKey(arguments, "postedAfter", "posted-after")));
    filter.postedBefore =
        leadDate(stringValue(eitherKey(arguments, "postedBefore", "posted-before")));
    // An unreadable limit keeps the default; a readable one is taken as sent, with no clamping
    // here.
    if (auto limit = intValue(member(arguments, "limit"))) filter.limit = *limit;
    filter.cursor = stringValue(member(arguments, "cursor"));
    return filter;
}

// Tries three sources in a fixed order and returns the first that holds an id. A list returned
// from here is never empty, which lets callers use its first element without a test.
std::optional<std::vector<std::string>> MCPServer::resolvedLeadIds(const Arguments& arguments) {
    // "leadId" may itself be a list or comma-separated text: "a,b" gives two ids.
    if (auto ids = leadIdsOrEmpty(stringArray(member(arguments, "leadId"))); !ids.empty())
        return ids;
    // Reached when "leadId" gave no list. Text under "id" is taken whole, without splitting, so
    // "a,b" there is one id. "id" is looked at only when "leadId" is missing.
    if (auto id = stringValue(eitherKey(arguments, "leadId", "id")); id && !id->empty())
        return std::vector<std::string>{*id};
    if (auto ids = leadIdsOrEmpty(stringArray(eitherKey(arguments, "leadIds", "ids")));
        !ids.empty())
        return ids;
    // Absent tells the caller that no id was sent, so it can turn to a filter or refuse.
    return std::nullopt;
}

// ---- lead_inbox ------------------------------------------------------------------------------

MCPToolResult MCPServer::leadInboxToolResult(const Arguments& arguments) const {
    const std::string tool = "lead_inbox";
    // The digest and triage branches return on their own; list is the default and is handled last,
    // as JSON or CSV.
    auto mode = leadWord(arguments, "mode").value_or("list");

    if (mode == "digest") {
        std::optional<std::vector<MonitorEmailDelivery>> modes;
        // An array under "modes" takes precedence, and "delivery" is then ignored even if no entry
        // could be read. When "modes" is missing or not an array, "delivery" is used.
        if (auto* sent = member(arguments, "modes"); sent && sent->is_array()) {
            std::vector<MonitorEmailDelivery> picked;
            for (const auto& item : sent->get_array())
                if (auto delivery = emailDeliveryValue(&item)) picked.push_back(*delivery);
            // An array without a readable entry leaves the modes absent, so the request never
            // carries an empty list.
            if (!picked.empty()) modes = std::move(picked);
        } else if (auto delivery = emailDeliveryValue(member(arguments, "delivery"))) {
            modes = std::vector<MonitorEmailDelivery>{*delivery};
        }
        LeadDigestRequest request{};
        request.sinceHours = doubleValue(member(arguments, "sinceHours"));
        // The reader accepts texts such as "nan" and "inf", so they have to be stopped here. A
        // missing value passes and stays absent, while triage below fills in 24.
        if (request.sinceHours && !std::isfinite(*request.sinceHours))
            return R::failure(tool, ErrorEnvelope::fromCatalog(
                                        "CLI_USAGE_ERROR", "sinceHours must be a finite number"));
        request.modes = std::move(modes);
        request.limitPerMonitor = intValue(member(arguments, "limitPerMonitor"));
        // Read once, so that the streamed digest and the one made whole use the same moment.
        const auto now = backend.now();
        // Builds, for example, "Digest: 1 strong match across 2 monitors". Takes counts, since the
        // streamed path has no sections to measure.
        auto summary = [](std::int64_t total, std::int64_t sections) {
            return "Digest: " + std::to_string(total) + " strong " +
                   leadPlural(total, "match", "matches") + " across " + std::to_string(sections) +
                   " " + leadPlural(sections, "monitor", "monitors");
        };
        // The data's text goes aside in a temporary file as it is written, so that a digest of
        // any size is never held whole; the result is made whole only where that cannot be.
        if (std::shared_ptr<std::FILE> aside(std::tmpfile(), FileCloser{}); aside) {
            // Kept as a named object because leadDigestTo takes its address. A short write, as on
            // a full disk, returns false.
            const std::function<bool(std::string_view)> write = [&](std::string_view piece) {
                return std::fwrite(piece.data(), 1, piece.size(), aside.get()) == piece.size();
            };
            // The compact layout matters: successAround places these bytes in the result as they
            // are, without rewriting them.
            const auto counts =
                backend.leads().leadDigestTo(request, now, &write, LeadDigestLayout::compact);
            // Each of these has to hold before the file may be used. The flush pushes the buffered
            // bytes out and also brings up a write error that stdio had held back.
            if (counts && counts->encodable && std::fflush(aside.get()) == 0) {
                // The empty digest only marks the place of the data; the file's bytes stand there
                // in the result.
                auto streamed = R::successAround<LeadDigestResult>(
                    {.tool = tool,
                     .phase = "ready",
                     .data = LeadDigestResult{},
                     .summary = summary(counts->totalLeads, counts->sections)},
                    aside);
                // The result shares ownership of the file, which therefore stays open after this
                // function returns. Otherwise the file is closed at the end of this block and the
                // code below takes over.
                if (streamed) return std::move(*streamed);
            }
        }
        // Reached when there was no temporary file or the streamed attempt failed; the digest is
        // worked out again from the same request and moment.
        auto result = backend.leads().leadDigest(request, now);
        // Built before the move below, after which the sections could no longer be counted.
        auto text =
            "Digest: " + std::to_string(result.totalLeads) + " strong " +
            leadPlural(result.totalLeads, "match", "matches") + " across " +
            std::to_string(result.sections.size()) + " " +
            leadPlural(static_cast<std::int64_t>(result.sections.size()), "monitor", "monitors");
        return R::success<LeadDigestResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    }

    if (mode == "triage") {
        LeadTriageRequest request{};
        request.sinceHours = doubleValue(member(arguments, "sinceHours")).value_or(24);
        // The dereference is sound because the line above always sets a value.
        if (!std::isfinite(*request.sinceHours))
            return R::failure(tool, ErrorEnvelope::fromCatalog(
                                        "CLI_USAGE_ERROR", "sinceHours must be a finite number"));
        // 5 when missing or unreadable, and at least 1 otherwise: 0 and -3 both become 1.
        request.limit = std::max<std::int64_t>(1, intValue(member(arguments, "limit")).value_or(5));
        auto result = backend.leads().leadTriage(request, backend.now());
        auto text = "Triage: " + std::to_string(result.recommendations.size()) + " " +
                    leadPlural(static_cast<std::int64_t>(result.recommendations.size()),
                               "recommendation", "recommendations") +
                    " from " + std::to_string(result.page.totalAvailable) + " candidates";
        // Copied first, because .data is initialized before .nextOps and moves the result away.
        auto next = result.suggestedNext;
        return R::success<LeadTriageResult>({.tool = tool,
                                             .phase = "ready",
                                             .data = std::move(result),
                                             .summary = text,
                                             .nextOps = std::move(next)});
    }

    // Refused before the filter is read, so an unknown mode is reported ahead of any bad filter
    // word.
    if (mode != "list") return usageRefusal(tool, "mode must be list, digest, or triage");

    auto format = leadWord(arguments, "format").value_or("json");
    // The filter is read before the format is judged: when both are wrong, the caller hears about
    // the filter.
    auto parsed = leadInboxFilter(arguments);
    if (!parsed) return usageRefusal(tool, parsed.error().message);
    auto filter = std::move(parsed).value();
    if (format == "csv") {
        // An export reaches wider than a listing unless told otherwise. The test is for the key
        // alone, so a state or limit that was sent is not replaced here, even if the limit could
        // not be read.
        if (!arguments.contains("state")) filter.state = LeadInboxState::all;
        if (!arguments.contains("limit")) filter.limit = 1000;
        // Both the streamed and the whole export use this request, so it must not be moved from.
        const LeadExportRequest request{std::move(filter), LeadExportFormat::csv};
        const auto now = backend.now();
        // The CSV text goes aside in a temporary file, escaped as the content string's text, as
        // it is written; the result is made whole only where that cannot be.
        if (std::shared_ptr<std::FILE> aside(std::tmpfile(), FileCloser{}); aside) {
            // Shared by the two callbacks below: the writer clears it and the restart sets it
            // again.
            bool encodable = true;
            // Kept outside the writer so that its memory is reused from piece to piece.
            std::string escaped;
            const auto count = backend.leads().leadExportTo(
                request, now,
                [&](std::string_view piece) {
                    escaped.clear();
                    try {
                        // Pieces end at a row's end, never inside a character.
                        json::appendCompactEscaped(escaped, piece);
                    } catch (const json::EncodeError&) {
                        // The error stops here and does not pass through leadExportTo. What was
                        // written up to now is of no use, and the flag keeps the file from being
                        // sent.
                        encodable = false;
                    }
                    // An empty piece writes 0 of 0 bytes and so counts as written.
                    return std::fwrite(escaped.data(), 1, escaped.size(), aside.get()) ==
                           escaped.size();
                },
                [&] {
                    // The pieces written before a restart are thrown away, and an encoding failure
                    // among them goes too.
                    encodable = true;
                    // The order matters. Flushing first keeps buffered bytes from landing after
                    // the cut, and the seek is needed because ftruncate leaves the position alone:
                    // after 500 old bytes, the next write would start at 500 and leave a gap of
                    // zeros.
                    return std::fflush(aside.get()) == 0 &&
                           ::ftruncate(::fileno(aside.get()), 0) == 0 &&
                           std::fseek(aside.get(), 0, SEEK_SET) == 0;
                });
            // A missing count, a piece that could not be encoded or a failed flush all drop the
            // file and lead to the export made whole.
            if (count && encodable && std::fflush(aside.get()) == 0) {
                // Carries the real count but empty content, since the file supplies that text.
                const LeadExportResult header{LeadExportFormat::csv, *count, "text/csv", {}};
                std::optional<std::pair<std::string, std::string>> around;
                try {
                    // Splits the record's own text around its content member, so that the file can
                    // take that member's place inside the data.
                    around = json::compactTextAround<&LeadExportResult::content>(header);
                } catch (const json::EncodeError&) {
                }
                if (around) {
                    // The file holds escaped characters without quotes, so the quotes are added at
                    // the joins: `before` ends with one and `after` starts with one. Content of
                    // x,y thus ends up as "x,y" inside the record.
                    auto streamed = R::successAround<LeadExportResult>(
                        {.tool = tool,
                         .phase = "ready",
                         .data = header,
                         .summary = "Exported " + std::to_string(*count) + " leads"},
                        aside, around->first + "\"", "\"" + around->second);
                    // Moved out of the optional; the file goes with the result, which shares its
                    // ownership.
                    if (streamed) return std::move(*streamed);
                }
            }
        }
        // Runs the export again with the same request and moment, this time holding the text in
        // memory.
        auto result = backend.leads().leadExport(request, now);
        auto text = "Exported " + std::to_string(result.leadCount) + " leads";
        return R::success<LeadExportResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    }
    // The CSV branch has returned by now, so only JSON may pass.
    if (format != "json") return usageRefusal(tool, "format must be json or csv");
    auto result = backend.leads().leadInbox(filter, backend.now());
    auto text = "Leads: " + std::to_string(result.leads.size());
    return R::success<LeadInboxListResult>(
        {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
}

// ---- lead_update -----------------------------------------------------------------------------

MCPToolResult MCPServer::leadUpdateToolResult(const Arguments& arguments) const {
    const std::string tool = "lead_update";
    auto action = leadWord(arguments, "action");
    // The action is required here, unlike in lead_account, where leaving it out means reading.
    if (!action) return usageRefusal(tool, "action required");

    // The targets of a bulk change: the ids sent, else the leads of a `filter` object.
    struct Targets {
        // Exactly one of the three is set. Callers test the refusal first and hand the other two
        // on as they are.
        std::optional<std::vector<std::string>> ids;
        std::optional<LeadInboxFilter> filter;
        std::optional<std::string> refusal;
    };
    auto targets = [&]() -> Targets {
        // Ids win: when one was sent, a filter beside it is neither applied nor checked.
        if (auto ids = resolvedLeadIds(arguments)) return {std::move(ids), std::nullopt, {}};
        auto* sent = member(arguments, "filter");
        // A bulk change needs an explicit target; without ids or a filter object it is refused and
        // never falls back to the whole inbox.
        if (!sent || !sent->is_object())
            return {std::nullopt, std::nullopt, "leadId or filter required"};
        // The same reader as lead_inbox, so a filter selects by the same rules in both tools, and
        // a misspelt word is refused and not ignored. Fields left out keep the inbox defaults.
        auto parsed = leadInboxFilter(sent->get_object());
        if (!parsed) return {std::nullopt, std::nullopt, parsed.error().message};
        return {std::nullopt, std::move(parsed).value(), {}};
    };
    auto answered = [&](LeadMutationResult result, std::string text) {
        // The presence of an error decides, and the result goes along as data, so the caller still
        // sees the whole record.
        if (result.error) return R::failure<LeadMutationResult>(tool, *result.error, result, false);
        return R::success<LeadMutationResult>(
            {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
    };

    if (*action == "archive") {
        auto note = stringValue(member(arguments, "note"));
        // Resolved before the backend is called, so a refused request changes nothing.
        auto chosen = targets();
        if (chosen.refusal) return usageRefusal(tool, *chosen.refusal);
        auto result = backend.leads().leadArchive(chosen.ids, chosen.filter, note, backend.now());
        // Counted before the move in the next line.
        auto text = "Archived " + std::to_string(result.archivedLeadIds.size());
        return answered(std::move(result), text);
    }
    if (*action == "unarchive") {
        // Takes ids only; a filter is not looked at for this action.
        auto ids = resolvedLeadIds(arguments);
        if (!ids) return usageRefusal(tool, "leadId required");
        auto result = backend.leads().leadUnarchive(*ids, backend.now());
        auto text = "Unarchived " + std::to_string(result.leads.size());
        return answered(std::move(result), text);
    }
    if (*action == "set_tags") {
        // Missing tags and an empty list both go on as an empty list, with no refusal.
        auto tags = stringArray(member(arguments, "tags")).value_or(std::vector<std::string>{});
        auto chosen = targets();
        if (chosen.refusal) return usageRefusal(tool, *chosen.refusal);
        auto result = backend.leads().leadTagsSet(chosen.ids, chosen.filter, tags, backend.now());
        auto text = "Tagged " + std::to_string(result.leads.size());
        return answered(std::move(result), text);
    }
    if (*action == "record_reply") {
        auto ids = resolvedLeadIds(arguments);
        if (!ids) return usageRefusal(tool, "leadId required");
        // A reply belongs to one lead, so further ids are ignored. The first one exists because
        // resolvedLeadIds never returns an empty list.
        const std::string leadId = ids->front();
        auto note = stringValue(member(arguments, "note"));
        // A missing or unreadable time becomes the present moment.
        auto when = leadDate(stringValue(member(arguments, "at"))).value_or(backend.now());
        auto result = backend.leads().leadReplyRecord(leadId, note, when);
        if (!result.success) {
            // Supplies a not-found error naming the lead when the failed result has none of its
            // own.
            auto error = result.error.value_or(
                ErrorEnvelope::fromCatalog("LEAD_NOT_FOUND", "Lead not found: " + leadId));
            return R::failure<LeadReplyRecordResult>(tool, error, result, false);
        }
        return R::success<LeadReplyRecordResult>({.tool = tool,
                                                  .phase = "ready",
                                                  .data = std::move(result),
                                                  .summary = "Recorded manual reply"});
    }
    // Hyphens are not folded for actions, so "set-tags" ends up here and only "set_tags" is known.
    return usageRefusal(tool, "action must be archive, unarchive, set_tags, or record_reply");
}

// ---- lead_account ----------------------------------------------------------------------------

MCPToolResult MCPServer::leadAccountToolResult(const Arguments& arguments) const {
    const std::string tool = "lead_account";
    std::optional<std::string> account;
    // The first key present decides, in this order, even if its value gives no text: a null "id"
    // beside a good "handle" leaves the account absent.
    for (std::string_view key : {"id", "account", "handle", "accountId"}) {
        if (arguments.contains(key)) {
            account = stringValue(member(arguments, key));
            break;
        }
    }
    auto action = leadWord(arguments, "action");
    // From here on an action implies an account, so the code below may dereference it. With
    // neither, the tool lists accounts.
    if (action && !account) return usageRefusal(tool, "id required for mutations");

    if (action) {
        // Turns the outcome of either change into the answer; the text is used only on success.
        auto mutated = [&](LeadAccountMutationResult result, const char* text) {
            if (!result.success) {
                auto error = result.error.value_or(ErrorEnvelope::fromCatalog(
                    "LEAD_ACCOUNT_NOT_FOUND", "Lead account not found: " + *account));
                return R::failure<LeadAccountMutationResult>(tool, error, result, false);
            }
            return R::success<LeadAccountMutationResult>(
                {.tool = tool, .phase = "ready", .data = std::move(result), .summary = text});
        };
        if (*action == "set_tags") {
            // As in lead_update, missing tags are sent on as an empty list.
            auto tags = stringArray(member(arguments, "tags")).value_or(std::vector<std::string>{});
            return mutated(backend.leads().leadAccountTagsSet(*account, tags), "Account tags set");
        }
        if (*action == "set_note") {
            auto note = stringValue(member(arguments, "note"));
            // Trimming serves only the test for blanks; the note is passed on as it was sent.
            if (!note || trimWhitespaceAndNewlines(*note).empty())
                return usageRefusal(tool, "note required");
            return mutated(backend.leads().leadAccountNote(*account, note), "Lead account noted");
        }
        return usageRefusal(tool, "action must be set_tags or set_note");
    }

    // An account without an action is a read of that one account.
    if (account) {
        auto result = backend.leads().leadAccountGet(*account, backend.now());
        // The backend's own error code goes along with its message.
        if (!result) return usageRefusal(tool, result.error().message, result.error().code);
        // Takes the handle from the account found, before the move, and not the key that was sent.
        auto text = "Lead account: " + result->account.handle;
        return R::success<LeadAccountGetResult>(
            {.tool = tool, .phase = "read", .data = std::move(*result), .summary = text});
    }

    LeadAccountListFilter filter = LeadAccountListFilter::defaults();
    filter.tag = stringValue(member(arguments, "tag"));
    if (auto refused = FilterParseError::tagOfNothing("tag", filter.tag))
        return usageRefusal(tool, refused->message);
    // Has three states: absent when not sent, and otherwise true or false, where a word that is
    // not a yes counts as false.
    filter.hasActiveLeads = boolValue(eitherKey(arguments, "hasActiveLeads", "has-active-leads"));
    // An unknown word falls back to a default here and for the sort below, whereas lead_inbox
    // refuses it.
    if (auto word = leadWord(arguments, "reply"))
        filter.reply = enumFromRaw<LeadReplyFilter>(*word).value_or(LeadReplyFilter::all);
    if (auto word = leadWord(arguments, "sort", true))
        filter.sort = enumFromRaw<LeadAccountSort>(*word).value_or(LeadAccountSort::lastSeen);
    // 50 when missing or unreadable; other values go on as sent.
    filter.limit = intValue(member(arguments, "limit")).value_or(50);
    filter.cursor = stringValue(member(arguments, "cursor"));
    auto result = backend.leads().leadAccountList(filter, backend.now());
    // Counts the accounts in this answer, before they are moved into it.
    auto text = "Lead accounts: " + std::to_string(result.accounts.size());
    return R::success<LeadAccountListResult>(
        {.tool = tool, .phase = "listed", .data = std::move(result), .summary = text});
}

} // namespace quarry
