/*
 * Drafts a reply, commits its final text, or takes back a logged contact. The entry points at the
 * end parse the words once and pass the options to draft, commit or undo, which check them before
 * calling the backend. A commit prints its result first and only then tries the clipboard and the
 * browser, so trouble on the desktop cannot change the outcome. Wrong words end in a usage error,
 * while a backend that reports failure gives status 1.
 */
#include <string>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/LeadCommands.h"
#include "cli/Commands/LeadOptions.h"
#include "cli/Commands/ReplyHandoff.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/ReplyVoiceListings.h"
#include "cli/QuarryCLI.h"

namespace quarry {

namespace ReplyCommandsDetail {
namespace {

constexpr const char* draftUsage =
    "usage: quarryctl reply draft <post-id> [--move reply|quote] "
    "[--angle helpful|experience|soft-mention|question|expand] [--json]";
constexpr const char* commitUsage =
    "usage: quarryctl reply commit <post-id> --text <final text> [--move reply|quote] [--json]";
constexpr const char* undoUsage =
    "usage: quarryctl reply commit --action undo --contact-id <id> [--json]";

// The first positional wins over the named options: `reply draft 123 --post-id 456` drafts for
// 123.
std::optional<std::string> postIdOf(const Options& options) {
    if (!options.positionals.empty()) return options.positionals.front();
    return options.value({"post-id", "postId", "id"});
}

// Fills a request from the options, asks the backend for a draft and prints it for copying by
// hand. Nothing is committed here; that takes a separate `reply commit` with the final text.
int draft(const Options& options, const QuarryBackend& backend) {
    const auto postId = postIdOf(options);
    if (!postId) failUsage(draftUsage, options);
    ReplyDraftRequest request{};
    request.postId = *postId;
    // A move or angle word that matches nothing is dropped without an error.
    if (auto move = options.value("move")) request.move = LeadOptions::outreachMove(*move);
    if (auto angle = options.value("angle")) request.angle = LeadOptions::parseReplyAngle(*angle);
    request.instruction = options.value({"instruction", "tell-grok"});
    request.priorDraft = options.value({"prior-draft", "priorDraft"});
    request.model = options.value("model").value_or(std::string(GrokDefaults::defaultGrokModel));
    // The model goes onto the Grok command line as one word.
    if (auto refused = GrokModelId::refusal(request.model))
        failLead(refused->message, refused->code, options, 2);
    // Each draft starts fresh unless --resume is given.
    request.fresh = !options.flag("resume");

    const auto result = backend.replies().replyDraft(request);
    if (result.success) {
        printListing(result, "reply draft ready for manual copy", options,
                     [&](ListingText& out) { ReplyVoiceListings::draft(out, result); });
        return 0;
    }
    // A failure may come without an error of its own, so a general one stands in and the output
    // still has a code and a message.
    const auto error = result.error
                           ? *result.error
                           : ErrorEnvelope::plain("REPLY_DRAFT_FAILED", "Reply draft failed", true);
    // Grok's answer, the post or the voice failed the draft, not the words: status 1.
    failLead(error.message, error.code, options, 1);
}

// Requires both a post and a text, logs the contact through the backend, prints the result and
// then hands it to the desktop.
int commit(const Options& options, const QuarryBackend& backend) {
    const auto postId = postIdOf(options);
    const auto text = options.value({"text", "final-text", "finalText"});
    if (!postId || !text) failUsage(commitUsage, options);
    // Trimming serves this test only; the backend receives the text with its spaces and line
    // breaks as typed.
    if (Text::trimWhitespaceAndNewlines(*text).empty())
        failUsage("--text is empty: give the reply's final text", options);
    // Without --move the commit is a reply. An unknown word is refused here, whereas draft drops
    // it, so a contact is never logged with a move other than the one asked for.
    auto move = OutreachMove::reply;
    if (auto word = options.value("move")) {
        auto parsed = LeadOptions::outreachMove(*word);
        if (!parsed) failUsage("unknown reply move: " + *word, options);
        move = *parsed;
    }
    const auto result =
        backend.replies().replyCommit(ReplyCommitRequest{*postId, *text, move}, backend.now());
    if (!result.success) {
        // failLead does not come back, so the general message below is reached only when the
        // result carries no error.
        if (result.error) failLead(result.error->message, result.error->code, options, 1);
        failLead("Reply commit failed", "REPLY_COMMIT_FAILED", options, 1);
    }
    // Printed before the desktop step, so the result is out even while a slow helper is still
    // running.
    printLead(result, "handoff ready: copy text and open " + result.openURL.value_or("X"), options);
    // The contact is logged; the desktop part is best effort and says what it did.
    if (!options.flag("no-open")) {
        // The backend's copy text is preferred to the typed one. With --json the hand-off still
        // takes place and only its lines are withheld; --no-open is what skips it.
        const auto done = ReplyHandoff::handOff(result.copyText.value_or(*text), result.openURL,
                                                backend.environment());
        if (!options.json())
            for (const auto& line : done) CLIOutput::errorLine(line);
    }
    // The commit succeeded, so the status is 0 even if no helper worked.
    return 0;
}

// Finds the contact id and leaves the rest to the lead command that undoes contacts.
int undo(const Options& options, const QuarryBackend& backend) {
    auto id = options.value({"contact-id", "contactId"});
    // The named option wins. Otherwise, of two or more positionals the second is the contact, as
    // the first has the place of the post: `123 456` gives 456. A single positional is taken as
    // the contact itself.
    if (!id && !options.positionals.empty())
        id = options.positionals.size() >= 2 ? options.positionals[1] : options.positionals[0];
    if (!id) failUsage(undoUsage, options);
    return LeadCommands::undoContact(*id, options, backend);
}

} // namespace
} // namespace ReplyCommandsDetail

int QuarryCLI::runReplyDraft(const Words& words, const QuarryBackend& backend) {
    return ReplyCommandsDetail::draft(Options(words), backend);
}

// "--action undo" retracts the contact a commit logged.
int QuarryCLI::runReplyCommit(const Words& words, const QuarryBackend& backend) {
    namespace detail = ReplyCommandsDetail;
    const Options options(words);
    const auto action = options.value("action");
    // The word is compared in lower case, so "UNDO" works too. Any other action word is passed
    // over and the commit runs as usual.
    if (action && Text::lowercased(*action) == "undo") return detail::undo(options, backend);
    return detail::commit(options, backend);
}

// The "reply" words that no row of the command table runs: none at all, or an unknown word.
int QuarryCLI::runReply(const Words& words, const QuarryBackend&) {
    // Emptiness is tested first because front() on an empty list is undefined. Neither branch
    // returns a value, so both rely on failUsage not returning.
    if (words.empty()) failUsage("usage: quarryctl reply <draft|commit> ...", Options(words));
    // The unknown word is taken off before the options are parsed, so that it is not read as a
    // positional while a --json after it still counts.
    failUsage("unknown reply command: " + words.front(),
              Options(Words(words.begin() + 1, words.end())));
}

} // namespace quarry
