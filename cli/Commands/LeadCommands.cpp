#include "cli/Commands/LeadCommands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/PieceWriter.h"
#include "QuarryCore/Lead/LeadExportFormat.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/LeadOptions.h"
#include "cli/Confirmation.h"
#include "cli/Listings/LeadListings.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace LeadInboxCommandsDetail {
namespace {

constexpr const char* leadsUsage =
    "usage: quarryctl leads <inbox|show|update|archive|unarchive|tag|account|replied|export> ...";
constexpr const char* updateUsage =
    "usage: quarryctl leads update --action archive|unarchive|set_tags|record_reply "
    "[--lead-id id] [lead-id\u2026] [--json]";
constexpr const char* archiveUsage =
    "usage: quarryctl leads archive <lead-id\u2026> [--note <text>] [--json]  (or --filter-* form)";
constexpr const char* unarchiveUsage = "usage: quarryctl leads unarchive <lead-id\u2026> [--json]";
constexpr const char* tagUsage =
    "usage: quarryctl leads tag <lead-id\u2026> --set <tag,tag> [--json]  (or --filter-* form)";

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

constexpr const char* exportUsage =
    "usage: quarryctl leads export [inbox filters incl. --query] [--format csv] [--json]";

// The filter of the words, or the command ends with the parse failure as a usage error.
LeadInboxFilter filterOrFail(const Options& options) {
    auto parsed = LeadOptions::leadFilter(options);
    if (!parsed) failUsage(parsed.error().message, options);
    return std::move(parsed).value();
}

// Which leads a bulk change reaches: the positionals when there are any, else the inbox filter
// once any "filter-" option is given; neither is a usage error.
struct BulkTargets {
    std::optional<std::vector<std::string>> ids;
    std::optional<LeadInboxFilter> filter;
};

BulkTargets bulkTargets(const Options& options, const char* usage) {
    if (!options.positionals.empty()) return {options.positionals, std::nullopt};
    const bool filterForm =
        std::any_of(options.values.begin(), options.values.end(),
                    [](const auto& entry) { return entry.first.starts_with("filter-"); });
    if (!filterForm) failUsage(usage, options);
    return {std::nullopt, filterOrFail(options)};
}

// The leads a bulk change reaches, resolved before it is made: the ids named, else those the
// filter matches now, in its order and at most its limit. The change is then made to exactly
// these, so that a question answered about them holds for what is changed.
BulkTargets resolvedTargets(BulkTargets targets, const Options& options, bool activeOnly,
                            const QuarryBackend& backend) {
    if (targets.ids) return targets;
    auto ids = LeadService::resolveTargetIds(std::nullopt, targets.filter, backend, activeOnly,
                                             backend.now());
    if ((options.value("filter-limit") || options.value("limit")) &&
        ids.size() > static_cast<std::size_t>(std::max<std::int64_t>(targets.filter->limit, 0)))
        ids.resize(static_cast<std::size_t>(targets.filter->limit));
    return {std::move(ids), std::nullopt};
}

// More than one lead changed at once is asked about first.
void confirmBulk(const BulkTargets& targets, std::string_view verb, const Options& options) {
    const auto count = targets.ids ? targets.ids->size() : 0;
    if (count <= 1) return;
    Confirmation::require(std::string(verb) + " " + std::to_string(count) +
                              (count == 1 ? " lead?" : " leads?"),
                          options);
}

// How to restore a bulk archive: the command that unarchives exactly those leads.
void printUnarchive(const LeadMutationResult& result, const Options& options) {
    if (options.json() || options.flag("quiet") || result.archivedLeadIds.size() < 2) return;
    std::string line = "undo: quarryctl leads unarchive";
    for (const auto& id : result.archivedLeadIds) line += " " + id;
    CLIOutput::errorLine(line);
}

// A change that reports an error ends the command with it, rebuilt from the catalogue.
void failOnError(const LeadMutationResult& result, const Options& options) {
    if (result.error) failLead(result.error->message, result.error->code, options, 1);
}

// Leads named by id that the store does not have fail the command: the summary of those it
// changed is printed, the rest are named on standard error, and the status is 1.
int printChanged(const LeadMutationResult& result, const BulkTargets& targets,
                 const std::string& summary, const Options& options) {
    std::vector<std::string> missing;
    if (targets.ids)
        for (const auto& id : *targets.ids) {
            const auto normal = LeadStore::normalizedPostId(id);
            if (std::none_of(result.leads.begin(), result.leads.end(),
                             [&](const HarvestedLead& lead) { return lead.postId == normal; }))
                missing.push_back(id);
        }
    if (missing.empty()) {
        printLead(result, summary, options);
        return 0;
    }
    std::string names;
    for (const auto& id : missing) names += (names.empty() ? "" : ", ") + id;
    if (!result.leads.empty() || options.json()) printLead(result, summary, options);
    if (!options.json()) CLIOutput::failure("LEAD_NOT_FOUND", "Lead not found: " + names);
    return 1;
}

} // namespace
} // namespace LeadInboxCommandsDetail

// The "leads" words that no row of the command table runs: none at all, the pipeline audit
// and an unknown word.
int QuarryCLI::runLeads(const Words& words, const QuarryBackend& backend) {
    namespace detail = LeadInboxCommandsDetail;
    if (words.empty()) failUsage(detail::leadsUsage, Options(words));
    const std::string& word = words.front();
    const Words rest(words.begin() + 1, words.end());
    if (word == "pipeline" && !rest.empty() && rest.front() == "audit")
        return LeadCommands::runLeadPipelineAudit(Words(rest.begin() + 1, rest.end()), backend);
    failUsage("unknown leads command: " + word, Options(words));
}

namespace {

// The inbox's first line: the leads shown, the counts of the state it shows, and how to see
// more when the view holds more than one page.
std::string inboxSummary(const LeadInboxListResult& result, LeadInboxState state,
                         std::optional<std::int64_t> listed) {
    const auto& counts = result.counts;
    const auto n = [](std::int64_t count) { return std::to_string(count); };
    std::string text = "leads: " + n(static_cast<std::int64_t>(result.leads.size())) + " (";
    if (state == LeadInboxState::archived)
        text += n(counts.archived) + " archived";
    else
        text += n(counts.active) + " active \u00B7 " +
                (state == LeadInboxState::all ? n(counts.archived) + " archived \u00B7 " : "") +
                n(counts.unreplied) + " unreplied \u00B7 " + n(counts.freshToday) + " fresh";
    text += ")";
    if (result.nextCursor)
        text += "; showing " + n(static_cast<std::int64_t>(result.leads.size())) +
                (listed ? " of " + n(*listed) : "") + "; more with --cursor " + *result.nextCursor +
                " or a larger --limit";
    return text;
}

} // namespace

namespace LeadCommands {

int runLeadInbox(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto mode = Text::lowercased(options.value("mode").value_or("list"));

    if (mode == "triage") {
        std::int64_t limit = 5;
        if (auto text = options.value("limit"))
            if (auto number = LeadOptions::wholeNumber(*text)) limit = *number;
        LeadTriageRequest request{LeadOptions::sinceHours(options).value_or(24.0),
                                  std::max<std::int64_t>(limit, 1)};
        const auto result = backend.leads().leadTriage(request, backend.now());
        printLead(result,
                  "triage: " + std::to_string(result.recommendations.size()) + " of " +
                      std::to_string(result.page.totalAvailable) + " candidates",
                  options);
        return 0;
    }
    if (mode == "digest") {
        LeadDigestRequest request{std::nullopt, LeadOptions::sinceHours(options), std::nullopt,
                                  std::nullopt};
        const auto now = backend.now();
        // Written as the lines are read back, so that a digest of any size is never held whole.
        const std::function<bool(std::string_view)> write = [](std::string_view piece) {
            CLIOutput::jsonPart(piece);
            return true;
        };
        const auto total =
            backend.leads().leadDigestTo(request, now, options.json() ? &write : nullptr);
        if (!total)
            failLead("Could not read back the digest's lines kept in a temporary file.",
                     "STORAGE_WRITE_FAILED", options, 1);
        if (options.json())
            CLIOutput::json("");
        else
            CLIOutput::line("digest: " + std::to_string(total->totalLeads) + " strong matches");
        return 0;
    }

    const auto filter = LeadInboxCommandsDetail::filterOrFail(options);
    // People are told how many the view holds; the JSON's page stays as it was.
    const auto window = backend.leads().leadInboxWindow(filter, backend.now(), !options.json());
    const auto& result = window.page;
    const bool mixed = filter.state == LeadInboxState::all;
    printListing(result, inboxSummary(result, filter.state, window.listed), options,
                 [&](ListingText& out) { LeadListings::inbox(out, result, backend.now(), mixed); });
    return 0;
}

int runLeadUpdate(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto action = options.value("action");
    if (!action) failUsage(LeadInboxCommandsDetail::updateUsage, options);
    const auto lowered = Text::lowercased(*action);
    // The chosen handler gets the very same words, so each keeps its own options.
    if (lowered == "archive") return runLeadArchive(words, backend);
    if (lowered == "unarchive") return runLeadUnarchive(words, backend);
    if (lowered == "set_tags") return runLeadTag(words, backend);
    if (lowered == "record_reply") return runLeadReplied(words, backend);
    failUsage("unknown update action: " + lowered, options);
}

int runLeadArchive(const Words& words, const QuarryBackend& backend) {
    namespace detail = LeadInboxCommandsDetail;
    const Options options(words);
    const auto given = detail::bulkTargets(options, detail::archiveUsage);
    const auto targets = detail::resolvedTargets(given, options, true, backend);
    detail::confirmBulk(targets, "Archive", options);
    const auto result = backend.leads().leadArchive(targets.ids, std::nullopt,
                                                    options.value("note"), backend.now());
    detail::failOnError(result, options);
    const auto status = detail::printChanged(
        result, given.ids ? given : targets,
        "archived " + std::to_string(result.archivedLeadIds.size()) + " leads", options);
    detail::printUnarchive(result, options);
    return status;
}

// The archived leads named, or those the inbox filter finds among the archived ones.
int runLeadUnarchive(const Words& words, const QuarryBackend& backend) {
    namespace detail = LeadInboxCommandsDetail;
    const Options options(words);
    const auto targets = detail::bulkTargets(options, detail::unarchiveUsage);
    std::vector<std::string> ids;
    if (targets.ids) {
        ids = *targets.ids;
    } else {
        // Only an archived lead can be restored, whatever state the filter names.
        auto archived = *targets.filter;
        archived.state = LeadInboxState::archived;
        ids = LeadService::resolveTargetIds(std::nullopt, archived, backend, false, backend.now());
    }
    // A named lead that is active already is left as it is, and said so.
    std::vector<std::string> active;
    for (const auto& id : ids)
        if (const auto lead = backend.leads().leadGet(id, backend.now());
            lead && lead->lead.active())
            active.push_back(id);
    const auto result = backend.leads().leadUnarchive(ids, backend.now());
    detail::failOnError(result, options);
    const auto restored = result.leads.size() - std::min(result.leads.size(), active.size());
    std::string summary = "unarchived " + std::to_string(restored) + " leads";
    if (!active.empty()) {
        std::string named;
        for (const auto& id : active) named += (named.empty() ? "" : ", ") + id;
        summary = (restored == 0 ? "nothing to unarchive: " : summary + "; ") + named +
                  (active.size() == 1 ? " is" : " are") + " already active";
    }
    return detail::printChanged(result, targets, summary, options);
}

int runLeadTag(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // An empty "--set" is allowed: it clears the tags.
    if (!options.value("set")) failUsage(LeadInboxCommandsDetail::tagUsage, options);
    namespace detail = LeadInboxCommandsDetail;
    const auto given = detail::bulkTargets(options, detail::tagUsage);
    const auto targets = detail::resolvedTargets(given, options, false, backend);
    detail::confirmBulk(targets, "Replace the tags of", options);
    const auto result = backend.leads().leadTagsSet(targets.ids, std::nullopt,
                                                    options.listValue("set"), backend.now());
    detail::failOnError(result, options);
    return detail::printChanged(result, given.ids ? given : targets,
                                "tagged " + std::to_string(result.leads.size()) + " leads",
                                options);
}

int runLeadExport(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto format =
        enumFromRaw<LeadExportFormat>(Text::lowercased(options.value("format").value_or("csv")));
    if (!format) failUsage(LeadInboxCommandsDetail::exportUsage, options);
    auto filter = LeadInboxCommandsDetail::filterOrFail(options);
    // An export reaches every state and up to 1000 rows unless the words say otherwise.
    if (!options.value("state")) filter.state = LeadInboxState::all;
    if (!options.value("limit")) filter.limit = 1000;
    const LeadExportRequest request{filter, *format};
    // Written whole in a file aside first, a piece at a time, so that a store found unreadable
    // halfway prints its error alone and the rows are never all held in memory. With "--json"
    // the file holds the text escaped as the envelope's content string.
    std::unique_ptr<std::FILE, LeadInboxCommandsDetail::FileCloser> aside(std::tmpfile());
    if (!aside)
        failLead("Could not make a temporary file for the export: " + FileError::describe(errno),
                 "STORAGE_WRITE_FAILED", options, 1);
    // Text that has no JSON form makes the envelope "{}", as for any record.
    bool encodable = true;
    std::string escaped;
    const auto count = backend.leads().leadExportTo(
        request, backend.now(),
        [&](std::string_view piece) {
            if (options.json()) {
                escaped.clear();
                try {
                    // Pieces end at a row's end, never inside a character.
                    json::appendEscaped(escaped, piece);
                } catch (const json::EncodeError&) {
                    encodable = false;
                }
                piece = escaped;
            }
            return std::fwrite(piece.data(), 1, piece.size(), aside.get()) == piece.size();
        },
        [&] {
            encodable = true;
            return std::fflush(aside.get()) == 0 && ::ftruncate(::fileno(aside.get()), 0) == 0 &&
                   std::fseek(aside.get(), 0, SEEK_SET) == 0;
        });
    if (!count || std::fflush(aside.get()) != 0)
        failLead("Could not write the export to a temporary file: " + FileError::describe(errno),
                 "STORAGE_WRITE_FAILED", options, 1);
    std::rewind(aside.get());
    auto copyAside = [&] {
        char buffer[65536];
        for (;;) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, aside.get());
            if (n == 0) break;
            std::fwrite(buffer, 1, n, stdout);
        }
        if (std::ferror(aside.get()))
            failLead("Could not read the export back: " + FileError::describe(EIO),
                     "STORAGE_WRITE_FAILED", options, 1);
    };
    if (!options.json()) {
        // The CSV text as it stands: no line feed of the command's own.
        copyAside();
        return 0;
    }
    if (!encodable) {
        CLIOutput::json("{}");
        return 0;
    }
    // The envelope's text around its content, which comes from the file as it is copied.
    const LeadExportResult header{LeadExportFormat::csv, *count, "text/csv", {}};
    std::string text;
    json::Writer writer(text);
    json::encodeRecordStreaming<&LeadExportResult::content>(writer, header, [&] {
        // The content goes between the quotes of an empty string, the writer's own.
        writer.string("");
        text.pop_back();
        CLIOutput::jsonPart(text);
        copyAside();
        text = "\"";
    });
    CLIOutput::json(text);
    return 0;
}

} // namespace LeadCommands

} // namespace quarry
