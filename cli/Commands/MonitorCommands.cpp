// The "monitor" command: one sub-command per word, each building its request from the options,
// calling one backend operation (or the backend's store or scheduler) and printing the result.
#include "cli/Commands/MonitorCommands.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"

#include <string>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorPostBulkResult.h"
#include "QuarryCore/Monitor/MonitorTemplateCatalog.h"
#include "QuarryCore/Run/MonitorRunLeftovers.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/MonitorMutationRules.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Delivery/DeliveryLog.h"
#include "QuarryEngine/Delivery/LeadDelivery.h"
#include "QuarryEngine/Platform/CommandLineNotificationCenter.h"
#include "QuarryEngine/Platform/FileUserDefaults.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/MonitorDetailText.h"
#include "cli/Commands/MonitorDraftFile.h"
#include "cli/Commands/MonitorOptionBuilders.h"
#include "cli/Confirmation.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/MonitorListings.h"
#include "cli/MCP/MonitorTextSummaries.h"
#include "cli/QuarryCLI.h"
#include "cli/Terminal/ProgressLine.h"
#include "cli/Terminal/TerminalText.h"

namespace quarry {

namespace {

using Words = QuarryCLI::Words;
namespace MonitorOpts = MonitorOptionBuilders;

// Every text summary made in these commands passes this one style, so the wording changes for all
// of them together.
constexpr auto monitorStyle = MonitorTextSummaryStyle::commandLine;

// Shown when "monitor" is given with no further word. The list is plain text that nothing ties to
// the functions below, so a new sub-command has to be added here by hand.
constexpr std::string_view monitorUsageLine =
    "usage: quarryctl monitor "
    "<draft|create|get|templates|list|update|delete|run|feed|post|seen|star|hide|unseen|operators|"
    "schedule|launchd> ...";
constexpr std::string_view monitorPostUsageLine =
    "usage: quarryctl monitor post --action seen|star|hide|unhide --post-id <id> [post-id ...] "
    "[--json]";

// The enumeration value a word names after lower-casing and "-" as "_"; `fallback` otherwise.
template <QuarryEnum E> E monitorWordChoice(const std::optional<std::string>& word, E fallback) {
    // An option not given and a word that names no value end alike, so the caller cannot tell them
    // apart and no error is raised for an unknown word.
    if (!word) return fallback;
    return enumFromRaw<E>(MonitorOpts::underscoredWord(*word)).value_or(fallback);
}

// Nothing is returned for an option that was not given, which keeps "not asked" apart from "no".
// The plain create turns the first into true, while update hands it on unset.
std::optional<bool> monitorYesNo(const Options& options, std::string_view key) {
    const auto word = options.value(key);
    if (!word) return std::nullopt;
    return parseBool(*word);
}

// Counts from 0 over the words that are not options. An index past the end gives nothing, so
// callers may ask for a second word without first checking how many there are.
std::optional<std::string> monitorPositional(const Options& options, std::size_t index) {
    if (index < options.positionals.size()) return options.positionals[index];
    return std::nullopt;
}

// Fails the command with the envelope a result carries.
[[noreturn]] void failWithEnvelope(const ErrorEnvelope& error, const Options& options) {
    // This relies on failLead never returning. Callers do too: after this call they dereference a
    // result that holds no value on the failing path.
    failLead(error.message, error.code, options, 1);
}

int monitorExitAfter(bool failed) {
    return failed ? 1 : 0;
}

// A create or update that saved nothing says so on standard error (the JSON record, which
// carries its error, on standard output) and ends with status 1; a saved one prints its summary.
int printMutation(const MonitorMutationResult& result, const std::string& verb,
                  const Options& options) {
    // What decides is whether the record was saved, not whether an error is set: a saved result
    // returns 0 without its error being looked at here.
    if (result.persisted) {
        printLead(result, MonitorTextSummaries::mutation(result, verb, monitorStyle), options);
        return 0;
    }
    if (options.json()) {
        printLead(result, "", options);
        return 1;
    }
    // A result may report nothing saved and still carry no error, so a catalog entry stands in and
    // the person gets a code and a message either way.
    const ErrorEnvelope error =
        result.error ? *result.error : ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED");
    CLIOutput::failure(error.code, error.message);
    return 1;
}

int monitorDraftCommand(const Options& options, const QuarryBackend& backend) {
    std::string find;
    // With --find given, the positional words are not read at all. They make up the intent only
    // when the option is absent.
    if (auto given = options.value("find")) {
        find = Text::trimWhitespaceAndNewlines(*given);
    } else {
        std::string joined;
        // The words are joined with single spaces, so an intent needs no quotes: "draft rust jobs"
        // gives "rust jobs". The first word gets no space before it because the joined text is
        // still empty.
        for (const auto& word : options.positionals) joined += (joined.empty() ? "" : " ") + word;
        find = Text::trimWhitespaceAndNewlines(joined);
    }
    // Tested after trimming, so --find with only spaces fails with the same usage line as no
    // intent at all.
    if (find.empty())
        failUsage("usage: quarryctl monitor draft <plain-language intent> "
                  "[--breadth tight|balanced|broad] [--json]",
                  options);
    MonitorDraftRequest request{};
    request.find = find;
    request.breadth = monitorWordChoice(options.value("breadth"), MonitorDraftBreadth::balanced);
    // Handed on as an optional with no default filled in, unlike the plain create, so the backend
    // can tell that no filters were asked for.
    request.filters = MonitorOpts::monitorFilters(options);
    request.schedule = MonitorOpts::monitorScheduleOverride(options, backend.environment());
    request.notify = monitorYesNo(options, "notify");
    const auto result = backend.monitors().monitorDraft(request);
    if (!result.success) {
        // A failed draft may come without an error of its own; the catalog entry then supplies the
        // code and message that printFailure needs.
        const auto error =
            result.error.value_or(ErrorEnvelope::fromCatalog("MONITOR_DRAFT_FAILED"));
        return printFailure(result, error.code, error.message, options);
    }
    // A person also reads the whole draft and the one command that makes it as drafted.
    std::string summary = MonitorTextSummaries::draft(result, monitorStyle);
    // Both the draft and its create request must be there before the request is dereferenced.
    // Without them the person reads the summary alone and no draft file is saved here.
    if (result.success && result.draft && result.createRequest) {
        const auto& made = *result.createRequest;
        summary += MonitorDetailText::details(made.name, made.find, made.operators, made.schedule);
        summary += "\ncreate it with:\n  " + MonitorDetailText::createCommand(made);
        // Kept for "monitor create --from-draft", which then needs no words copied.
        if (MonitorDraftFile::save(backend.environment(), made))
            summary += "\nor:\n  quarryctl monitor create --from-draft";
    }
    printLead(result, summary, options);
    return 0;
}

// Collects the options as overrides and lets the template build the request from them. Values not
// given stay unset, so the template can tell them from chosen ones. An unknown template id ends
// the command with status 1 before any override is read.
MonitorCreateRequest templateCreateCommandRequest(const std::string& templateId,
                                                  const Options& options,
                                                  const QuarryEnvironment& environment) {
    const auto found = MonitorTemplateCatalog::templateWithId(templateId);
    if (!found)
        failLead("Monitor template not found: " + templateId, "MONITOR_TEMPLATE_NOT_FOUND", options,
                 1);
    MonitorTemplateCreateOverrides overrides;
    overrides.id = options.value("id");
    overrides.name = options.value("name");
    // The option wins over the positional word, for the name here and for the find text below.
    if (!overrides.name) overrides.name = monitorPositional(options, 0);
    overrides.find = options.value("find");
    // The find text stays at the second position even when --name was used: in "create --template
    // t --name A B" the word B is at index 0, so it is not taken as the find text.
    if (!overrides.find) overrides.find = monitorPositional(options, 1);
    overrides.filters = MonitorOpts::monitorFilters(options);
    overrides.operators = options.value("operators");
    overrides.schedule = MonitorOpts::monitorScheduleOverride(options, environment);
    // Left unset when not asked, where the plain create fills in true.
    overrides.notify = monitorYesNo(options, "notify");
    overrides.emailDelivery = MonitorOpts::monitorEmailDelivery(options);
    return found->createRequest(overrides);
}

// The monitor the last draft showed, with only its name, id, notices and e-mail changed on
// request: the rest of a draft is what it is, and a change to it is a new draft.
MonitorCreateRequest fromDraftCreateRequest(const Options& options,
                                            const QuarryEnvironment& environment) {
    // Options that would alter the draft are refused rather than ignored. Both value() and flag()
    // are asked, so an option is caught with or without a value. A second positional word counts
    // as --find, since the plain create reads the find text there; a single one is allowed and
    // becomes the name.
    for (const auto* kept : {"find", "template", "template-id", "operators", "schedule", "timezone",
                             "hour", "minute", "language", "tweet-type", "min-likes", "min-reposts",
                             "min-replies", "min-views", "exclude-words"})
        if (options.value(kept) || options.flag(kept) ||
            (std::string_view(kept) == "find" && options.positionals.size() > 1))
            failUsage("--from-draft makes the monitor as drafted: draft again with --" +
                          std::string(kept) + ", or change it afterwards with monitor update",
                      options);
    // Loaded only after the refusals above, so a forbidden option is reported even when no draft
    // is saved.
    auto request = MonitorDraftFile::load(environment);
    if (!request)
        failLead("There is no monitor draft to create: run quarryctl monitor draft \"<what you "
                 "look for>\" first",
                 "MONITOR_DRAFT_FAILED", options, 1);
    // Each field is overwritten only when its option is given; otherwise the drafted value stands.
    if (auto id = options.value("id")) request->id = *id;
    if (auto name = options.value("name"))
        request->name = *name;
    else if (auto named = monitorPositional(options, 0))
        request->name = *named;
    if (auto notify = monitorYesNo(options, "notify")) request->notify = *notify;
    // The test is needed because the assignment is unconditional: without it, a command with no
    // --email-delivery would replace the drafted setting with whatever the builder returns for a
    // missing option.
    if (options.value("email-delivery"))
        request->emailDelivery = MonitorOpts::monitorEmailDelivery(options);
    return *request;
}

// Builds the request in one of three ways, then sends it through the same check for an existing
// monitor, the same create call and the same printing. --from-draft is looked at first, so
// together with --template it reaches the draft branch, which refuses the template option.
int monitorCreateCommand(const Options& options, const QuarryBackend& backend) {
    MonitorCreateRequest request{};
    if (options.flag("from-draft")) {
        request = fromDraftCreateRequest(options, backend.environment());
    } else if (auto templateId = options.value({"template", "template-id"})) {
        request = templateCreateCommandRequest(*templateId, options, backend.environment());
    } else {
        auto name = options.value("name");
        if (!name) name = monitorPositional(options, 0);
        // The find text is never the first positional: that one is the name's.
        auto find = options.value("find");
        // In "create --name A B" the word B is at index 0, so no find text is found and the usage
        // line is shown, rather than B being quietly taken as the intent.
        if (!find) find = monitorPositional(options, 1);
        if (!name || !find)
            failUsage(
                "usage: quarryctl monitor create --name <name> --find <plain-language intent> "
                "[--email-delivery digest|instant|off] [--json]",
                options);
        // A blank name or find is as missing as none: the same slip, the same status.
        for (const auto& [given, option] : {std::pair{&*name, "name"}, std::pair{&*find, "find"}})
            if (Text::isBlank(*given))
                failUsage("--" + std::string(option) + " is empty; give the monitor its " + option,
                          options);
        // May stay unset. The lookup below therefore asks MonitorMutationRules for the id of the
        // whole request, which has to be filled in by then.
        request.id = options.value("id");
        request.name = *name;
        request.find = *find;
        // A new monitor always gets filters: the defaults step in when no filter option was given.
        request.filters =
            MonitorOpts::monitorFilters(options).value_or(MonitorOpts::defaultFilters());
        request.operators = options.value("operators");
        request.schedule = MonitorOpts::monitorSchedule(options, backend.environment());
        // A new monitor notifies unless --notify says otherwise.
        request.notify = monitorYesNo(options, "notify").value_or(true);
        request.emailDelivery = MonitorOpts::monitorEmailDelivery(options);
    }
    // The same id replaces the monitor's words: a person is asked, a script is told.
    const auto existing = backend.monitors().monitorGet(MonitorMutationRules::monitorId(request));
    // The question comes before the create, and its outcome is not tested here, so a refusal has
    // to end the command inside require. With no way to ask and no --yes, the replacement goes
    // ahead and is only reported afterwards.
    if (existing.found && existing.monitor && (Confirmation::canAsk() || options.flag("yes")))
        Confirmation::require("Monitor " + existing.monitor->id + " (" + existing.monitor->name +
                                  ") exists. Replace its find, schedule, operators and filters?",
                              options);
    // The existing record was read before this call, so it still holds the old find text and
    // schedule that the notice below prints.
    const auto result = backend.monitors().monitorCreate(request, backend.now());
    // Told only when an existing monitor was really overwritten: one was found, none was created,
    // and the change was saved. The old find text and schedule are quoted so they can be entered
    // again; --quiet drops the notice.
    if (existing.found && existing.monitor && result.created == false && result.persisted &&
        !options.flag("quiet"))
        CLIOutput::errorLine("replaced monitor " + existing.monitor->id + "; it was: find \"" +
                             existing.monitor->find + "\", schedule " +
                             MonitorDetailText::schedule(existing.monitor->schedule));
    // The verb follows what the backend did, so a create that landed on an existing id is reported
    // as "updated".
    return printMutation(result, result.created == false ? "updated" : "created", options);
}

int monitorTemplatesCommand(const Options& options, const QuarryBackend& backend) {
    const auto result = backend.monitors().monitorTemplateList();
    printLead(result, MonitorTextSummaries::templateList(result, monitorStyle), options);
    return 0;
}

int monitorGetCommand(const Options& options, const QuarryBackend& backend) {
    // The positional word wins over the option here; the feed command looks at them in the
    // opposite order.
    auto id = monitorPositional(options, 0);
    if (!id) id = options.value({"monitor-id", "id"});
    if (!id) failUsage("usage: quarryctl monitor get <monitor-id> [--json]", options);
    const auto result = backend.monitors().monitorGet(*id);
    // Ends the command here, so what follows deals only with a monitor that was found.
    if (!result.found) failLead("Monitor not found: " + *id, "MONITOR_NOT_FOUND", options, 1);
    std::string details;
    // The record is optional even in a found result. Without it the details stay empty, which the
    // listing below tests for.
    if (const auto& m = result.monitor)
        details = MonitorDetailText::details(m->name, m->find, m->operators, m->schedule);
    // The details keep every word: a query is copied from them.
    printListing(result, MonitorTextSummaries::get(result, *id, monitorStyle), options,
                 [&](ListingText& out) {
                     // Drops the first character of the details. The empty test is required:
                     // substr(1) on an empty view throws std::out_of_range. The view points into
                     // the local string, which outlives this call.
                     if (!details.empty()) out.verbatim(std::string_view(details).substr(1));
                 });
    return 0;
}

int monitorListCommand(const Options& options, const QuarryBackend& backend) {
    const MonitorListResult result = backend.monitors().monitorList();
    printListing(
        result, MonitorTextSummaries::list(result, monitorStyle), options, [&](ListingText& out) {
            // Runs and unseen counts are read inside the callback, so only when the listing text
            // is built. They are temporaries that die when this statement ends, so the listing
            // must not keep references to them.
            MonitorListings::list(
                out, result.monitors, backend.monitors().monitorRunListAsStored(std::nullopt).runs,
                backend.monitors().monitorUnseenCounts().byMonitor, backend.now());
        });
    return 0;
}

int monitorUpdateCommand(const Options& options, const QuarryBackend& backend) {
    // Only the positional word names the monitor to change; --id is not read as an alternative.
    const auto id = monitorPositional(options, 0);
    if (!id)
        failUsage("usage: quarryctl monitor update <monitor-id> [--name n] [--find text] "
                  "[--operators q|--clear-operators] [--email-delivery digest|instant|off] "
                  "[--live false] [--json]",
                  options);
    // Only what was asked for is filled in. No defaults are added as the plain create does,
    // because a default here would look like a requested change.
    MonitorUpdateRequest request{};
    request.id = *id;
    request.name = options.value("name");
    request.find = options.value("find");
    request.filters = MonitorOpts::monitorFilters(options);
    request.operators = options.value("operators");
    // Needs a flag of its own, because an unset operators field already means that no change to
    // the query was asked for.
    request.clearOperators = options.flag("clear-operators");
    request.live = monitorYesNo(options, "live");
    // A zone, an hour or --adaptive alone change the stored schedule; they are never dropped.
    if (const auto stored = backend.monitors().monitorRecord(*id))
        request.schedule = MonitorOpts::changedSchedule(stored->schedule, options);
    request.notify = monitorYesNo(options, "notify");
    request.emailDelivery = MonitorOpts::monitorEmailDelivery(options);
    request.clientMutationId = options.value("client-mutation-id");
    request.expectedRevision = MonitorOpts::wholeNumber(options.value("expected-revision"));
    const auto result = backend.monitors().monitorUpdate(request, backend.now());
    // Failure comes in two forms. A refused update has no result and ends here with its error; a
    // result that was not saved is handled by printMutation. Both give status 1.
    if (!result) failWithEnvelope(result.error(), options);
    return printMutation(*result, "updated", options);
}

int monitorDeleteCommand(const Options& options, const QuarryBackend& backend) {
    const auto id = monitorPositional(options, 0);
    if (!id) failUsage("usage: quarryctl monitor delete <monitor-id> [--json]", options);
    // A monitor that is not there is reported as such, with no question first.
    if (const auto found = backend.monitors().monitorGet(*id); found.found && found.monitor)
        Confirmation::require("Delete monitor " + *id + " (" + found.monitor->name +
                                  ")? It cannot be undone.",
                              options);
    // Called even when the lookup found nothing. The deleted flag then gives the not-found answer,
    // which also covers a monitor that vanished while the question was open.
    const auto result = backend.monitors().monitorDelete(*id);
    // The error is tested before the deleted flag, so a delete that failed is not reported as a
    // missing monitor.
    if (result.error) failWithEnvelope(*result.error, options);
    if (!result.deleted)
        return printFailure(result, "MONITOR_NOT_FOUND", "Monitor not found: " + *id, options);
    printLead(result, "deleted " + *id, options);
    return 0;
}

// Where the posts a run's searches found went: "0 new" alone does not say whether none was
// found, all were passed over before judging, or the judge refused them.
std::string postCounts(const MonitorRun& run) {
    // An unset count means there is nothing to tell, and the summary gets no addition. A count of
    // 0 is different and prints "; found 0, judged 0".
    if (!run.postsSampled) return "";
    // Counts are printed as 0 at the lowest, so a negative number never reaches the reader.
    const auto n = [](std::int64_t count) {
        return std::to_string(std::max<std::int64_t>(count, 0));
    };
    // Example: 20 sampled, 12 returned and 3 left for the next run give 20 - 12 - 3 = 5 skipped.
    // If 1 of the 12 was unjudged, 4 were new and 2 were duplicates, 12 - 1 - 4 - 2 = 5 were
    // refused.
    const std::int64_t found = *run.postsSampled;
    const std::int64_t judged = run.postsReturned;
    // Posts left for the next run are subtracted so they are not shown as skipped. An unset number
    // counts as 0.
    const std::int64_t skipped = found - judged - run.postsLeftForNextRun.value_or(0);
    const std::int64_t refused =
        judged - run.postsUnjudged.value_or(0) - run.newPosts - run.duplicatesSkipped;
    std::string out = "; found " + n(found) + ", judged " + n(judged);
    // Zero is left out as having nothing to say, and so is a negative difference from counts that
    // do not add up.
    if (skipped > 0)
        out += ", skipped " + n(skipped) +
               " (older than the last run, out of the window, kept already or found twice)";
    if (refused > 0) out += ", " + n(refused) + " refused by the judge";
    return out;
}

int monitorRunCommand(const Options& options, const QuarryBackend& backend) {
    const auto id = monitorPositional(options, 0);
    // The "list" form in this usage line is never handled here: runMonitorRun takes it off first.
    if (!id) failUsage("usage: quarryctl monitor run <monitor-id>|list [--json]", options);
    MonitorRunRequest request{};
    request.monitorId = *id;
    // An unacceptable model name ends the command here, before any run is settled or started.
    request.model = MonitorCommands::grokModel(options);
    // A run starts fresh unless --resume is given; operators and schedule read the flag the same
    // way.
    request.fresh = !options.flag("resume");
    request.force = false;
    // Runs that a process left running when it ended are settled before this one starts.
    backend.monitors().settleInterruptedRuns();
    // Declared outside the block so it outlives the progress line, which is destroyed at the
    // closing brace, before any failure or summary is printed.
    MonitorRunResult result;
    {
        // The run reports its steps through this object's activity callback and is also given the
        // process's interrupt token, so it can be told to stop early.
        ProgressLine progress("monitor run " + *id, ProgressLine::wanted(options));
        result =
            backend.monitors().monitorRun(request, progress.activity(), ProcessInterrupt::token());
    }
    // A failed run prints no summary: a person is told why on standard error, and the JSON
    // carries the error.
    if (!result.success) {
        // A failed run without an error of its own gets a plain one, so there is always a code and
        // a message to print.
        const auto error = result.error
                               ? *result.error
                               : ErrorEnvelope::plain("MONITOR_RUN_FAILED", "The run failed", true);
        return printFailure(result, error.code, error.message, options);
    }
    // For a run r1 the line starts "run r1: 4 new, 2 duplicates"; the leftovers text and the post
    // counts follow directly, the counts bringing their own "; ".
    printLead(result,
              "run " + result.run.id + ": " + std::to_string(result.run.newPosts) + " new, " +
                  std::to_string(result.run.duplicatesSkipped) + " duplicates" +
                  // The reason may quote a judge server's words.
                  TerminalText::printable(MonitorRunLeftovers::text(result.run)) +
                  postCounts(result.run),
              options);
    return 0;
}

int monitorFeedCommand(const Options& options, const QuarryBackend& backend) {
    MonitorFeedRequest request{};
    // The id as a word, as the other monitor commands take it, or as the option.
    request.monitorId = options.value({"monitor-id", "monitorId"});
    // The positional word is used only when neither spelling of the option is given. With no id at
    // all the feed is asked for without naming a monitor, and the check below is skipped.
    if (!request.monitorId) request.monitorId = monitorPositional(options, 0);
    // A feed of no monitor would read as an empty one: the id is checked as `get` checks it.
    if (request.monitorId && !backend.monitors().monitorGet(*request.monitorId).found)
        failLead("Monitor not found: " + *request.monitorId, "MONITOR_NOT_FOUND", options, 1);
    // Unknown words are not refused: an unrecognised --match gives strong, and an unrecognised
    // --sort gives newest.
    request.match = monitorWordChoice(options.value("match"), MonitorFeedMatch::strong);
    request.sort = monitorWordChoice(options.value("sort"), MonitorFeedSort::newest);
    request.unseenOnly = options.flag("unseen-only");
    request.includeHidden = options.flag("include-hidden");
    request.limit = MonitorOpts::wholeNumber(options.value("limit"));
    request.allPosts = false;
    // People read the posts' text; the JSON stays the cards alone.
    request.includeFullPosts = !options.json();
    const auto result = backend.monitors().monitorFeed(request);
    printListing(result, MonitorTextSummaries::feed(result, request.monitorId, monitorStyle),
                 options,
                 [&](ListingText& out) { MonitorListings::feed(out, result, backend.now()); });
    return 0;
}

// Shared by "seen" and "post --action seen". All ids go to the backend in one call, unlike star,
// hide and unhide, which go one by one. Both callers have already refused an empty list.
int monitorMarkSeenCommand(const std::vector<std::string>& ids, const Options& options,
                           const QuarryBackend& backend) {
    const auto result = backend.monitors().monitorPostMarkSeen(ids);
    if (result.error) failWithEnvelope(*result.error, options);
    // Counts the posts that the backend returned, not the ids that were typed: three ids with two
    // posts returned print "seen: 2".
    printLead(result, "seen: " + std::to_string(result.posts.size()), options);
    return 0;
}

int monitorSeenCommand(const Options& options, const QuarryBackend& backend) {
    // Positional words are ids as they stand; only the option's value is a comma list.
    auto ids = options.listValue("post-id");
    // Option ids come first: "seen --post-id a,b c" gives a, b, c. A positional "c,d" stays one
    // id, and repeated ids are not removed here.
    ids.insert(ids.end(), options.positionals.begin(), options.positionals.end());
    if (ids.empty())
        failUsage("usage: quarryctl monitor seen <post-id> [post-id ...] [--json]", options);
    return monitorMarkSeenCommand(ids, options, backend);
}

// Covers the actions that take a single post; marking as seen works on a list and has its own
// function.
enum class OnePost { star, hide, unhide };

// Star, hide or unhide one post; a post the store lacks fails with status 1.
int monitorOnePostCommand(const Options& options, const QuarryBackend& backend, OnePost action) {
    const std::string verb = action == OnePost::star   ? "star"
                             : action == OnePost::hide ? "hide"
                                                       : "unhide";
    auto id = monitorPositional(options, 0);
    // Read as one id, not as a comma list: "--post-id a,b" asks for a post whose id is "a,b".
    if (!id) id = options.value("post-id");
    if (!id) failUsage("usage: quarryctl monitor " + verb + " <post-id> [--json]", options);
    // Only starring is given the current time. The three calls must return compatible types, since
    // they are branches of one conditional expression.
    const auto result = action == OnePost::star
                            ? backend.monitors().monitorPostStar(*id, backend.now())
                        : action == OnePost::hide ? backend.monitors().monitorPostHide(*id)
                                                  : backend.monitors().monitorPostUnhide(*id);
    if (!result) failWithEnvelope(result.error(), options);
    printLead(MonitorPostMutationResult{*result, std::nullopt},
              (action == OnePost::star   ? "starred "
               : action == OnePost::hide ? "hidden "
                                         : "unhidden ") +
                  *id,
              options);
    return 0;
}

int monitorPostCommand(const Options& options, const QuarryBackend& backend) {
    auto action = options.value("action");
    std::size_t firstId = 0;
    // The first word is the action only when --action is absent. "post star 11 12" takes star and
    // the ids 11 and 12, while in "post --action star 11 12" the ids start at index 0.
    if (!action && !options.positionals.empty()) {
        action = options.positionals.front();
        firstId = 1;
    }
    auto ids = options.listValue("post-id");
    // The offset cannot pass the end: firstId is 1 only when there is at least one positional
    // word.
    ids.insert(ids.end(), options.positionals.begin() + static_cast<std::ptrdiff_t>(firstId),
               options.positionals.end());
    if (!action || ids.empty()) failUsage(std::string(monitorPostUsageLine), options);
    const std::string word = Text::lowercased(*action);
    // Handled before the other words are checked, since marking as seen takes the whole list at
    // once and prints its own count.
    if (word == "seen") return monitorMarkSeenCommand(ids, options, backend);
    // Checked before the loop, so an unknown action changes no post.
    if (word != "star" && word != "hide" && word != "unhide")
        failUsage("usage: action must be seen, star, hide, or unhide", options);
    // One id after another; the ids before a failing one stay changed.
    for (const auto& id : ids) {
        // The last branch may stand for unhide only because the check above let no other word
        // through; a new action needs a branch here as well as a place in that check.
        const auto one = word == "star"   ? backend.monitors().monitorPostStar(id, backend.now())
                         : word == "hide" ? backend.monitors().monitorPostHide(id)
                                          : backend.monitors().monitorPostUnhide(id);
        // With ids 11, 12 and 13, a failure on 12 means 13 is never tried and no success line is
        // printed.
        if (!one) failWithEnvelope(one.error(), options);
    }
    const std::string done = word == "star" ? "starred " : word == "hide" ? "hidden " : "unhidden ";
    // Reached only when each id succeeded, so the number of ids is the number of changes made; an
    // id given twice counts twice.
    printLead(MonitorPostBulkResult{}, done + std::to_string(ids.size()), options);
    return 0;
}

int monitorUnseenCommand(const Options& options, const QuarryBackend& backend) {
    const auto result = backend.monitors().monitorUnseenCounts();
    printLead(result, MonitorTextSummaries::unseenCounts(result, monitorStyle), options);
    return 0;
}

int monitorOperatorsCommand(const Options& options, const QuarryBackend& backend) {
    auto find = options.value("find");
    // Takes one word only, where the draft command joins them: "operators rust jobs" without
    // quotes asks about "rust".
    if (!find) find = monitorPositional(options, 0);
    if (!find)
        failUsage("usage: quarryctl monitor operators --find <plain-language intent> [--json]",
                  options);
    MonitorOperatorSuggestRequest request{};
    request.find = *find;
    // The same fallback as the plain create, so equal options give the suggestion and the new
    // monitor the same filters.
    request.filters = MonitorOpts::monitorFilters(options).value_or(MonitorOpts::defaultFilters());
    request.model = MonitorCommands::grokModel(options);
    request.fresh = !options.flag("resume");
    const auto result = backend.monitors().monitorOperatorsSuggest(request);
    if (!result.success) {
        // A copy that can be changed, so the sentence added below alters the printed message and
        // leaves the result's own error as it was.
        auto error = result.error.value_or(ErrorEnvelope::fromCatalog("MONITOR_OPERATORS_FAILED"));
        // The query built here without Grok is told with the failure, not as a result.
        if (result.operators)
            error.message += " The query built without Grok: " + *result.operators;
        return printFailure(result, error.code, error.message, options);
    }
    // A success without a query prints an empty text rather than failing.
    printLead(result, result.operators.value_or(""), options);
    return 0;
}

int monitorScheduleCommand(const Options& options, const QuarryBackend& backend) {
    auto word = monitorPositional(options, 0);
    // The positional word wins over --action.
    if (!word) word = options.value("action");
    // A missing or unrecognised word falls back to listing, so a mistyped action starts no runs.
    const auto action =
        MonitorOpts::parseMonitorScheduleAction(word).value_or(MonitorScheduleAction::list);
    // Checked for both actions, so an unacceptable --model fails even a plain listing.
    const std::string model = MonitorCommands::grokModel(options);
    MonitorScheduleResult result;
    if (action == MonitorScheduleAction::list) {
        result = backend.monitors().monitorSchedule(
            MonitorScheduleRequest{MonitorScheduleAction::list, model, false, 0}, backend.now());
    } else {
        // The pass first settles the runs that a process left running when it ended.
        ProgressLine progress("monitor schedule fire-due", ProgressLine::wanted(options));
        // The pass gets the time at which it starts. Delivery below asks for the time again, so it
        // works with a later one after a long pass.
        result = backend.monitors().monitorSchedule(
            MonitorScheduleRequest{MonitorScheduleAction::fireDue, model, !options.flag("resume"),
                                   MonitorOpts::staggerSeconds(options)},
            backend.now(), {}, progress.activity());
        // The same road as the app's windowless pass: notices, lead e-mails, webhook posts.
        auto defaults = FileUserDefaults::standard(backend.environment());
        CommandLineNotificationCenter center(defaults, backend.environment());
        // Delivery is called whether or not the pass succeeded; the outcome is used only for the
        // log line.
        const auto outcome = LeadDelivery::deliver(
            result, backend, center, defaults, *backend.grok().grokHealthRecord(), backend.now());
        // Logged lines reach standard error too: a pass that fired nothing stays quiet.
        if (!result.runs.empty())
            QYLog::shared().log(backgroundLogCategory, LeadDelivery::summaryLine(result, outcome));
        // A store the pass cannot read fails it with the cause, as every reader of it does.
        if (!result.success && !options.json())
            if (auto unreadable = backend.monitors().leadStoreReadFailure()) {
                // This early return skips the usual result line. With --json it is not taken, and
                // the record itself is printed; a failed pass whose store can be read also goes on
                // to the common ending below.
                CLIOutput::failure(unreadable->code, unreadable->message, unreadable->agentAction);
                return 1;
            }
    }
    printLead(result, result.message, options);
    // The message is printed for a failed pass too; only the exit status tells the two apart.
    return monitorExitAfter(!result.success);
}

} // namespace

// Gives the model for run, operators and schedule. The default goes through the same check as a
// typed name, and a name that fails it ends the command with a usage error, so callers need no
// check of their own.
std::string MonitorCommands::grokModel(const Options& options) {
    auto model = options.value("model").value_or(std::string(GrokDefaults::defaultGrokModel));
    if (!GrokModelId::isPlain(model)) failUsage(std::string(GrokModelId::refusalMessage), options);
    return model;
}

// Like most entry points below, this only parses the words into options and hands over to the
// function that does the work, whose return value is the exit status. The words start after the
// sub-command, so positional 0 is its first argument.
int MonitorCommands::runMonitorDraft(const Words& words, const QuarryBackend& backend) {
    return monitorDraftCommand(Options(words), backend);
}

int MonitorCommands::runMonitorCreate(const Words& words, const QuarryBackend& backend) {
    return monitorCreateCommand(Options(words), backend);
}

int MonitorCommands::runMonitorTemplates(const Words& words, const QuarryBackend& backend) {
    return monitorTemplatesCommand(Options(words), backend);
}

int MonitorCommands::runMonitorGet(const Words& words, const QuarryBackend& backend) {
    return monitorGetCommand(Options(words), backend);
}

int MonitorCommands::runMonitorList(const Words& words, const QuarryBackend& backend) {
    return monitorListCommand(Options(words), backend);
}

int MonitorCommands::runMonitorUpdate(const Words& words, const QuarryBackend& backend) {
    return monitorUpdateCommand(Options(words), backend);
}

int MonitorCommands::runMonitorDelete(const Words& words, const QuarryBackend& backend) {
    return monitorDeleteCommand(Options(words), backend);
}

// "run list" lists a monitor's runs; any other words run the monitor.
int MonitorCommands::runMonitorRun(const Words& words, const QuarryBackend& backend) {
    // Only the first word is compared: "run list abc" passes "abc" to the listing, while "run abc
    // list" runs abc. A monitor whose id is "list" therefore cannot be run by naming it first.
    if (!words.empty() && words.front() == "list")
        return runMonitorRunList(Words(words.begin() + 1, words.end()), backend);
    return monitorRunCommand(Options(words), backend);
}

int MonitorCommands::runMonitorFeed(const Words& words, const QuarryBackend& backend) {
    return monitorFeedCommand(Options(words), backend);
}

int MonitorCommands::runMonitorSeen(const Words& words, const QuarryBackend& backend) {
    return monitorSeenCommand(Options(words), backend);
}

int MonitorCommands::runMonitorStar(const Words& words, const QuarryBackend& backend) {
    // Star, hide and unhide share one function; the enumeration value picks the backend call and
    // the wording.
    return monitorOnePostCommand(Options(words), backend, OnePost::star);
}

int MonitorCommands::runMonitorHide(const Words& words, const QuarryBackend& backend) {
    return monitorOnePostCommand(Options(words), backend, OnePost::hide);
}

int MonitorCommands::runMonitorUnhide(const Words& words, const QuarryBackend& backend) {
    return monitorOnePostCommand(Options(words), backend, OnePost::unhide);
}

int MonitorCommands::runMonitorPost(const Words& words, const QuarryBackend& backend) {
    return monitorPostCommand(Options(words), backend);
}

int MonitorCommands::runMonitorUnseen(const Words& words, const QuarryBackend& backend) {
    return monitorUnseenCommand(Options(words), backend);
}

int MonitorCommands::runMonitorOperators(const Words& words, const QuarryBackend& backend) {
    return monitorOperatorsCommand(Options(words), backend);
}

int MonitorCommands::runMonitorSchedule(const Words& words, const QuarryBackend& backend) {
    return monitorScheduleCommand(Options(words), backend);
}

// The "monitor" words that no row of the command table runs: none at all, the audit preview,
// the safe fixes and an unknown word.
int QuarryCLI::runMonitor(const Words& words, const QuarryBackend& backend) {
    // There are no words to parse, so empty options are passed. Returning no further than this
    // also protects front() and begin() + 1 below, which need at least one word.
    if (words.empty()) failUsage(std::string(monitorUsageLine), Options{});
    const std::string& sub = words.front();
    const Words rest(words.begin() + 1, words.end());
    // The words after a second sub-command word ("audit preview", "fix safe").
    const auto after = [&](std::string_view second) -> std::optional<Words> {
        // For "audit preview --json" this gives the single word "--json". A missing or different
        // second word gives nothing, so the command falls through to the unknown-command failure.
        if (rest.empty() || rest.front() != second) return std::nullopt;
        return Words(rest.begin() + 1, rest.end());
    };
    if (sub == "audit")
        if (auto preview = after("preview"))
            return MonitorCommands::runMonitorAuditPreview(*preview, backend);
    if (sub == "fix")
        if (auto safe = after("safe")) return MonitorCommands::runMonitorFixSafe(*safe, backend);
    // Names only the first word, so "audit" without "preview" is reported as unknown too. The
    // remaining words are parsed so that their options apply to the failure. No return follows,
    // because failUsage does not come back.
    failUsage("unknown monitor command: " + sub, Options(rest));
}

} // namespace quarry
