/*
 * Runs the commands for the identity, the contact log and the reply voice through
 * backend.replies(). The QuarryCLI methods parse the words into Options and mostly pass them to a
 * function of the detail namespace, which checks the input, calls the service and prints. Refusals
 * end the command inside failUsage, failLead or failStorage, so the code after them takes its
 * values as present. Bad words are refused before the service is called, and the handlers for a
 * bare family word do nothing but refuse. Undoing a contact is a LeadCommands method, which keeps
 * it callable from outside these commands.
 */
#include <string>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokModelId.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/CLIOutput.h"
#include "cli/Commands/LeadCommands.h"
#include "cli/Commands/LeadOptions.h"
#include "cli/Listings/LeadListings.h"
#include "cli/Listings/ListingOutput.h"
#include "cli/Listings/ReplyVoiceListings.h"
#include "cli/QuarryCLI.h"
#include "cli/Terminal/ProgressLine.h"

namespace quarry {

namespace IdentityVoiceCommandsDetail {
namespace {

using Words = QuarryCLI::Words;

constexpr const char* identityUsage = "usage: quarryctl identity set <handle> [--json]";
constexpr const char* contactUsage = "usage: quarryctl contact <history|undo> ...";
constexpr const char* historyUsage = "usage: quarryctl contact history <account-id> [--json]";
constexpr const char* contactUndoUsage = "usage: quarryctl contact undo <contact-id> [--json]";
constexpr const char* voiceUsage = "usage: quarryctl voice <bootstrap|get|update> ...";
constexpr const char* bootstrapUsage =
    "usage: quarryctl voice bootstrap <handle> [--offer-hint text] [--json]";
constexpr const char* voiceUpdateUsage =
    "usage: quarryctl voice update [--voice text] [--offer text] [--style-anchors a|b] [--json]";

// A handle that stores as nothing would erase the identity: refused before anything is saved.
void refuseBlankHandle(const std::string& handle, const Options& options) {
    // Judges the normalised handle, not the typed one, because input can look filled in and still
    // normalise to nothing. Both callers run it before the service sees the handle.
    if (Text::isBlank(VoiceStore::normalizedHandle(handle))) failUsage("handle required", options);
}

// A storage failure of the voice store, with the catalogue's words for its code and, for a
// write, the path that kept it from being saved.
[[noreturn]] void failStorage(const std::string& code, const Options& options,
                              const QuarryBackend& backend) {
    // Starts from the catalogue's message and lengthens it for a failed write alone: the problem
    // found with the Settings folder, or else that folder's path followed by "was not written".
    // Other codes keep the catalogue's words.
    auto envelope = ErrorEnvelope::fromCatalog(code);
    const auto settings = QuarryPaths::support(backend.environment()) / "Settings";
    if (code == "STORAGE_WRITE_FAILED")
        envelope.message +=
            " " + Files::folderProblem(settings).value_or(settings.string() + " was not written");
    failLead(envelope.message, envelope.code, options, 1);
}

// Needs at least one word, as stepping past the start of an empty list is undefined. The two
// callers test for empty words first.
Words after(const Words& words) {
    return Words(words.begin() + 1, words.end());
}

int contactHistory(const Options& options, const QuarryBackend& backend) {
    // The first positional wins; without one, three spellings of the option are accepted. Wrapping
    // the positional in an optional gives both arms of the choice the same type.
    auto account = options.positionals.empty()
                       ? options.value({"account-id", "accountId", "account"})
                       : std::optional(options.positionals.front());
    if (!account) failUsage(historyUsage, options);
    const auto result = backend.replies().contactHistory(*account);
    // The count and the account id are taken from the result. The callback refers to locals by
    // reference, so it has to be used before this function returns.
    printListing(result, "contacts for " + result.accountId + ": " + std::to_string(result.count),
                 options,
                 [&](ListingText& out) { LeadListings::contacts(out, result, backend.now()); });
    return 0;
}

// Finds the id in the same way as contactHistory, then leaves the undoing and all its messages to
// LeadCommands::undoContact.
int contactUndo(const Options& options, const QuarryBackend& backend) {
    auto id = options.positionals.empty() ? options.value({"contact-id", "contactId", "id"})
                                          : std::optional(options.positionals.front());
    if (!id) failUsage(contactUndoUsage, options);
    return LeadCommands::undoContact(*id, options, backend);
}

int voiceBootstrap(const Options& options, const QuarryBackend& backend) {
    const auto handle = options.positionalOr("handle");
    if (!handle) failUsage(bootstrapUsage, options);
    refuseBlankHandle(*handle, options);
    // The default model passes through the same check as a typed one. A refused model ends with
    // status 2, as it is a slip in the words, while a failed bootstrap below ends with status 1.
    const auto model = options.value("model").value_or(std::string(GrokDefaults::defaultGrokModel));
    // The model goes onto the Grok command line as one word.
    if (auto refused = GrokModelId::refusal(model))
        failLead(refused->message, refused->code, options, 2);
    // The last argument is true unless --resume is given.
    const auto request = VoiceBootstrapRequest::make(
        *handle, options.value({"offer-hint", "offerHint"}), model, !options.flag("resume"));
    // Declared outside the inner block so that it outlives the progress line. The block's end
    // destroys that line before the failure or the success is printed, which keeps the two from
    // mixing on the terminal.
    VoiceBootstrapResult result;
    {
        // The bootstrap reports no activity: its phase stands while Grok reads.
        const ProgressLine progress("voice bootstrap @" + request.handle,
                                    ProgressLine::wanted(options), ProgressLine::Counts::none,
                                    "Grok reads the posts");
        result = backend.replies().voiceBootstrap(request, backend.now());
    }
    if (!result.success) {
        // Grok or the posts failed the bootstrap, not the words: status 1.
        if (result.error) failLead(result.error->message, result.error->code, options, 1);
        failLead("Voice bootstrap failed", "VOICE_BOOTSTRAP_FAILED", options, 1);
    }
    // Prefers the handle of the returned identity and falls back to the typed one when the result
    // has no identity.
    printLead(result,
              "voice bootstrapped for @" + (result.identity ? result.identity->handle : *handle),
              options);
    return 0;
}

int voiceGet(const Options& options, const QuarryBackend& backend) {
    const auto result = backend.replies().voiceGet();
    // A voice that was not set up is an ordinary answer here, with its own sentence and status 0;
    // voiceUpdate treats the same state as a failure.
    printListing(result,
                 result.profile ? "voice version " + std::to_string(result.profile->version)
                                : std::string("voice not configured"),
                 options,
                 [&](ListingText& out) { ReplyVoiceListings::voice(out, result, backend.now()); });
    return 0;
}

int voiceUpdate(const Options& options, const QuarryBackend& backend) {
    VoiceUpdateRequest request{};
    // An option that was not given leaves its field absent, which is different from an empty text.
    // The usage test below depends on that difference.
    request.voice = options.value("voice");
    request.offer = options.value("offer");
    // Present even when empty: an empty list clears the anchors.
    if (auto anchors = options.value({"style-anchors", "styleAnchors"}))
        request.styleAnchors = LeadOptions::parseExamples(anchors);
    // Without any of the three fields there is nothing to change, so the service is not called.
    if (!request.voice && !request.offer && !request.styleAnchors)
        failUsage(voiceUpdateUsage, options);
    // Three outcomes come back: an error, which is a storage code; success without a value, which
    // means that no voice exists yet; and success with the updated voice. The tests must keep this
    // order, because the inner value may be read only after both have passed.
    const auto written = backend.replies().voiceUpdate(request, backend.now());
    if (!written.ok()) failStorage(written.error(), options, backend);
    if (!written.value())
        failLead("Voice is not configured. Run `quarryctl voice bootstrap <handle>` first.",
                 "VOICE_NOT_CONFIGURED", options, 1);
    // Version 0 stands in when the returned voice has no profile.
    const auto version = written.value()->profile ? written.value()->profile->version : 0;
    printLead(*written.value(), "voice updated to version " + std::to_string(version), options);
    return 0;
}

} // namespace
} // namespace IdentityVoiceCommandsDetail

int QuarryCLI::runIdentitySet(const Words& words, const QuarryBackend& backend) {
    namespace detail = IdentityVoiceCommandsDetail;
    const Options options(words);
    const auto handle = options.positionalOr("handle");
    if (!handle) failUsage(detail::identityUsage, options);
    detail::refuseBlankHandle(*handle, options);
    const auto written = backend.replies().identitySet(*handle);
    // The error is an object with a code here, while voiceUpdate gets the bare code; both end in
    // failStorage for the same wording.
    if (!written) detail::failStorage(written.error().code, options, backend);
    // Shows the handle as the service returned it, which can differ from the typed one after
    // normalising.
    printLead(written.value(), "identity @" + written.value().identity.handle, options);
    return 0;
}

// The temporary Options lives until the call has finished, so the function may take it by
// reference. The voice wrappers below rely on the same rule.
int QuarryCLI::runContactHistory(const Words& words, const QuarryBackend& backend) {
    return IdentityVoiceCommandsDetail::contactHistory(Options(words), backend);
}

int QuarryCLI::runContactUndo(const Words& words, const QuarryBackend& backend) {
    return IdentityVoiceCommandsDetail::contactUndo(Options(words), backend);
}

int QuarryCLI::runVoiceBootstrap(const Words& words, const QuarryBackend& backend) {
    return IdentityVoiceCommandsDetail::voiceBootstrap(Options(words), backend);
}

int QuarryCLI::runVoiceGet(const Words& words, const QuarryBackend& backend) {
    return IdentityVoiceCommandsDetail::voiceGet(Options(words), backend);
}

int QuarryCLI::runVoiceUpdate(const Words& words, const QuarryBackend& backend) {
    return IdentityVoiceCommandsDetail::voiceUpdate(Options(words), backend);
}

// The words of these families that no row of the command table runs: none at all, or an
// unknown word.
int QuarryCLI::runIdentity(const Words& words, const QuarryBackend&) {
    failUsage(IdentityVoiceCommandsDetail::identityUsage, Options(words));
}

int QuarryCLI::runContact(const Words& words, const QuarryBackend&) {
    namespace detail = IdentityVoiceCommandsDetail;
    // An option is no sub-command word: "contact --json" lacks its command.
    if (words.empty() || words.front().starts_with("-"))
        failUsage(detail::contactUsage, Options(words));
    // The unknown word is taken off before parsing, so the options behind it still count: in
    // "contact foo --json" the refusal names "foo" and is formed with --json in force.
    failUsage("unknown contact command: " + words.front(), Options(detail::after(words)));
}

int QuarryCLI::runVoice(const Words& words, const QuarryBackend&) {
    namespace detail = IdentityVoiceCommandsDetail;
    // The test for empty words comes first, since front() on an empty list is undefined.
    if (words.empty() || words.front().starts_with("-"))
        failUsage(detail::voiceUsage, Options(words));
    failUsage("unknown voice command: " + words.front(), Options(detail::after(words)));
}

int LeadCommands::undoContact(const std::string& id, const Options& options,
                              const QuarryBackend& backend) {
    // A failure with an error of its own is reported with that error; one without is taken as an
    // id that matched no contact. Both end with status 1.
    const auto result = backend.replies().contactUndo(id, backend.now());
    if (!result.success) {
        if (result.error) failLead(result.error->message, result.error->code, options, 1);
        failLead("Contact not found: " + id, "CONTACT_NOT_FOUND", options, 1);
    }
    printLead(result, "contact undone: " + id, options);
    return 0;
}

} // namespace quarry
