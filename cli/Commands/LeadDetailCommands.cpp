/*
 * Runs the lead commands that show one lead, record a manual reply, read or change a lead account,
 * and audit the pipeline. A handler parses its words into Options, calls a service of the backend,
 * then prints the result or ends in a failure with a message and code. The failure helpers do not
 * come back, so the code after a check may use the checked value at once. runLeadAccount only
 * picks the form of the account command; the account helpers do the work, and both account changes
 * end in accountChanged.
 */
#include <string>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReadinessService.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/LeadCommands.h"
#include "cli/Commands/LeadOptions.h"
#include "cli/Listings/LeadListings.h"
#include "cli/Listings/ListingOutput.h"

namespace quarry {

namespace LeadDetailCommandsDetail {
namespace {

constexpr const char* accountUsage = "usage: quarryctl leads account <handle-or-id> [--json]";
constexpr const char* accountGetUsage =
    "usage: quarryctl leads account get <handle-or-id> [--json]";
constexpr const char* accountTagUsage =
    "usage: quarryctl leads account tag <handle-or-id> --set <tag,tag> [--json]";
constexpr const char* accountNoteUsage =
    "usage: quarryctl leads account note <handle-or-id> <note> [--json]";

// Marked noreturn so that accountChanged may end in this call without a return value.
[[noreturn]] void failAccountNotFound(const std::string& account, const Options& options) {
    failLead("Lead account not found: " + account, "LEAD_ACCOUNT_NOT_FOUND", options, 1);
}

// Reached both from "leads account get <account>" and from the short form "leads account
// <account>", so it takes the account as a plain argument instead of looking for it in the
// options.
int accountGet(const std::string& account, const Options& options, const QuarryBackend& backend) {
    const auto result = backend.leads().leadAccountGet(account, backend.now());
    if (!result) failLead(result.error().message, result.error().code, options, 1);
    const auto& kept = result->account;
    // The heading gives the counts, for example "acme: 2 active · 5 archived"; the callback adds
    // the tags and notes below it, with "none" for a missing value.
    printListing(*result,
                 kept.handle + ": " + std::to_string(result->activeLeads.size()) +
                     " active \u00B7 " + std::to_string(result->archivedLeads.size()) + " archived",
                 options, [&](ListingText& out) {
                     std::string tags;
                     // The separator goes before a tag only once the text holds something, so tags
                     // a and b give "a, b" and a single tag gets no comma.
                     for (const auto& tag : kept.tags) tags += (tags.empty() ? "" : ", ") + tag;
                     out.field("tags", tags.empty() ? "none" : tags);
                     out.field("notes", kept.notes.value_or("none"));
                 });
    return 0;
}

// A tag or note change: the summary on success, else the result's error or not found.
int accountChanged(const LeadAccountMutationResult& result, const std::string& verb,
                   const std::string& account, const Options& options) {
    // Success counts only when the account came back too, because the summary needs its id.
    // Otherwise the result's own error is reported, and a result with no error is taken as an
    // unknown account.
    if (result.success && result.account) {
        printLead(result, verb + " account " + result.account->id, options);
        return 0;
    }
    if (result.error) failLead(result.error->message, result.error->code, options, 1);
    failAccountNotFound(account, options);
}

int accountList(const Options& options, const QuarryBackend& backend) {
    // A refused --tag value ends the command before the account list is asked for.
    if (auto refused = FilterParseError::tagOfNothing("--tag", options.value("tag")))
        failUsage(refused->message, options);
    const auto result =
        backend.leads().leadAccountList(LeadOptions::accountListFilter(options), backend.now());
    printListing(result, "accounts: " + std::to_string(result.accounts.size()), options,
                 [&](ListingText& out) { LeadListings::accounts(out, result, backend.now()); });
    return 0;
}

int accountTag(const Options& options, const QuarryBackend& backend) {
    const auto account = options.positionalOr("account");
    // A forgotten --set stops here with the usage line, so it never reaches the backend as a
    // change of tags.
    if (!account || !options.value("set")) failUsage(accountTagUsage, options);
    const auto result = backend.leads().leadAccountTagsSet(*account, options.listValue("set"));
    return accountChanged(result, "tagged", *account, options);
}

int accountNote(const Options& options, const QuarryBackend& backend) {
    const auto account = options.positionalOr("account");
    if (!account) failUsage(accountNoteUsage, options);
    std::string note;
    // --note wins over loose words. Without it, the words after the account are joined by single
    // spaces: "acme call back" gives the note "call back". Position 0 is skipped because it holds
    // the account.
    if (auto given = options.value("note")) {
        note = *given;
    } else {
        for (std::size_t i = 1; i < options.positionals.size(); ++i) {
            if (i > 1) note += ' ';
            note += options.positionals[i];
        }
    }
    // Trimming only decides emptiness; the note goes on as written.
    if (Text::isBlank(note)) failUsage(accountNoteUsage, options);
    const auto result = backend.leads().leadAccountNote(*account, note);
    return accountChanged(result, "noted", *account, options);
}

} // namespace
} // namespace LeadDetailCommandsDetail

namespace LeadCommands {

int runLeadShow(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto id = options.positionalOr("id");
    if (!id) failUsage("usage: quarryctl leads show <lead-id> [--json]", options);
    const auto result = backend.leads().leadGet(*id, backend.now());
    // The service's own message and code go out unchanged; the lines below use the lead only after
    // this check.
    if (!result) failLead(result.error().message, result.error().code, options, 1);
    printListing(*result, result->account.handle + ": " + result->lead.sourcePost.text, options,
                 [&](ListingText& out) { LeadListings::show(out, *result, backend.now()); });
    return 0;
}

int runLeadReplied(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    const auto id = options.positionalOr("id");
    if (!id)
        failUsage("usage: quarryctl leads replied <lead-id> [--note <text>] [--json]", options);
    const auto result = backend.leads().leadReplyRecord(*id, options.value("note"), backend.now());
    // The service may explain a failure itself. When it gives no error, the lead id is reported as
    // not found.
    if (!result.success) {
        if (result.error) failLead(result.error->message, result.error->code, options, 1);
        failLead("Lead not found: " + *id, "LEAD_NOT_FOUND", options, 1);
    }
    printLead(result, "recorded manual reply for " + *id, options);
    return 0;
}

int runLeadAccount(const Words& words, const QuarryBackend& backend) {
    namespace detail = LeadDetailCommandsDetail;
    // This test must come before words.front(), which is undefined on an empty list.
    if (words.empty()) failUsage(detail::accountUsage, Options(words));
    const std::string& form = words.front();
    // The form word is cut off, so in "tag acme --set a,b" the account becomes the first
    // positional for the helpers.
    const Options after(Words(words.begin() + 1, words.end()));
    if (form == "list") return detail::accountList(after, backend);
    if (form == "tag") return detail::accountTag(after, backend);
    if (form == "note") return detail::accountNote(after, backend);
    // The explicit form reaches an account whose name is also a form word: "get list" reads the
    // account "list", while "list" alone lists the accounts.
    if (form == "get") {
        const auto account = after.positionalOr("account");
        if (!account) failUsage(detail::accountGetUsage, after);
        return detail::accountGet(*account, after, backend);
    }
    // Any other first word is the account itself; "--json" may stand anywhere.
    return detail::accountGet(form, Options(words), backend);
}

int runLeadPipelineAudit(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    // The exit status follows the blocking count and not the findings: 4 findings with 0 blocking
    // return 0, and 4 findings with 1 blocking return 1, so a script can tell the two apart.
    const auto result = backend.readiness().leadPipelineAudit(backend.now());
    printLead(result,
              "monitors=" + std::to_string(result.monitorCount) +
                  "; blocking=" + std::to_string(result.blockingIssuesCount) +
                  "; findings=" + std::to_string(result.findings.size()),
              options);
    // Printed in full either way; blocking issues make it a failure.
    return result.blockingIssuesCount >= 1 ? 1 : 0;
}

} // namespace LeadCommands

} // namespace quarry
