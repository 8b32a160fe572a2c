/*
 * Holds the table of known error codes with their messages and recovery advice, and looks codes up
 * in it. The rows are assembled in one function, which runs on the first call to the public
 * accessor; later calls share that same vector. A lookup walks the rows in order and hands back a
 * copy of the match, or nothing for a code without a row. ErrorEnvelope::fromCatalog relies on
 * that empty answer to fall back to a bare message, so an unlisted code is an ordinary case and
 * not a failure.
 */
#include "QuarryCore/Error/ErrorCatalog.h"

#include "QuarryCore/Driver/GrokDefaults.h"

namespace quarry {

namespace {

// Builds the advice for the GROK_NOT_INSTALLED row, the one row whose text is computed and not a
// plain literal. The install address comes from GrokDefaults, so this text follows any change made
// there. The sentence about consent is part of what agents read as instructions; keep it when
// rewording, because the row's requiresManual flag carries no reason of its own.
std::string grokNotInstalledAction() {
    // The explicit std::string in the middle turns the chain into string concatenation, since two
    // character literals cannot be joined with +. The neighbouring literals before and after it
    // are merged by the compiler, so the spaces at their ends are what keeps the words apart.
    return "Quarry needs the local Grok Build CLI. Route the user to setup: have them install it "
           "with `curl -fsSL " +
           std::string(GrokDefaults::installScriptURL) +
           " | bash` (or paste the setup_grok agent prompt), then sign in by running `grok`. Do "
           "not fabricate a path or auto-run the installer without the user's consent.";
}

// Each row is filled by position in the field order of ErrorSpec: code, message, agent advice, fix
// command, requiresManual, retryable, help reference. The compiler cannot catch a swap of the
// message with the advice, or of the two flags, because their types match. For example,
// STORAGE_LOCK_FAILED ends its flags with false, true: no manual step is required and a retry may
// help. STORAGE_NEEDS_RECOVERY has true, false, in line with its advice not to retry the write. A
// new field in ErrorSpec has to be matched here and in ErrorEnvelope::fromCatalog, which copies
// the rows field by field.
std::vector<ErrorSpec> buildCatalog() {
    // No row sets both requiresManual and retryable. Rows with both false, such as
    // MONITOR_NOT_FOUND, mostly ask for changed input, so advice to retry with a valid id does not
    // contradict retryable being false. A fix command is not permission to run it unasked:
    // GROK_AUTH_REQUIRED names `grok`, yet its advice leaves the sign-in to the user. Limits
    // quoted in the texts, such as 1000 monitors or 100 characters, are plain words that enforce
    // nothing, so they must be edited whenever the real limits change. Codes must stay unique,
    // because a lookup stops at the first match.
    return {
        {"CLI_USAGE_ERROR", "Missing or invalid arguments.",
         "Fix args per tool schema; call help with topic for tool docs.", std::nullopt, true, false,
         std::nullopt},
        {"STORAGE_NEEDS_RECOVERY",
         "The saved monitor store could not be read or has an unsupported schema; mutations are "
         "blocked to protect local data.",
         "Do not retry the write. Run app status/doctor; restore from Backups/app-updates or "
         "repair the store file, then reload.",
         "quarryctl app status --json", true, false, "topic://agent_workflows"},
        {"STORAGE_BACKUP_FAILED",
         "A pre-write backup of the monitor store failed, so the write was not attempted.",
         "Check free disk space and permissions on the support folder, then retry "
         "the operation.",
         "quarryctl doctor --json", false, true, "topic://agent_workflows"},
        {"STORAGE_LOCK_FAILED",
         "The monitor store write lock could not be acquired, so the write was not attempted.",
         "Retry after the current app/agent write finishes. If it persists, run doctor and check "
         "permissions on the support folder.",
         "quarryctl doctor --json", false, true, "topic://agent_workflows"},
        {"GROK_ERROR", "Grok CLI failed.", "Call doctor; then error_explain.",
         "quarryctl doctor --json", false, true, "topic://setup_grok"},
        {"GROK_NOT_INSTALLED", "Grok Build CLI not found.", grokNotInstalledAction(),
         "quarryctl doctor --json", true, false, "topic://setup_grok"},
        {"GROK_SHIM_NEEDS_CONFIRM", "grok resolves to alias/function.",
         "Ask user to confirm real executable path.", "quarryctl doctor --json", true, false,
         "topic://setup_grok"},
        {"GROK_PROBE_FAILED", "Version/probe command failed.", "Run doctor; inspect stderr.",
         "quarryctl doctor --json", false, true, "topic://setup_grok"},
        {"GROK_AUTH_REQUIRED", "Grok Build is installed but not signed in.",
         "Route the user to setup sign-in: have them run `grok` once and finish the browser "
         "sign-in with their X/Grok account (the installed CLI may also support `grok login`), "
         "then verify with `quarryctl doctor --full --json`. Browser sign-in is the user's to "
         "complete; never auto-run grok auth.",
         "grok", true, false, "topic://setup_grok"},
        {"GROK_CANCELLED", "User/process cancelled Grok run.",
         "Retry only if user still wants the action.", std::nullopt, false, true, std::nullopt},
        {"GROK_TIMEOUT", "Grok command timed out.", "Run doctor; retry with smaller scope.",
         "quarryctl doctor --json", false, true, "topic://setup_grok"},
        {"GROK_RUN_FAILED", "Grok command failed after launch.",
         "Run doctor; check permission/auth text. If this came from guided setup install, surface "
         "the captured output and route back to the setup surface.",
         "quarryctl doctor --full --json", false, true, "topic://setup_grok"},
        {"GROK_QUOTA_EXCEEDED", "Grok credits or usage limit reached.",
         "Tell the user monitors are paused until they open Grok → Settings → Usage to add credits "
         "or wait for reset. Do not retry monitor runs in a loop.",
         std::nullopt, true, false, "topic://setup_grok"},
        {"GROK_WARM_FAILED", "Warm worker failed.",
         "Retry quarryctl grok warm --reset; if auth error, doctor.", "quarryctl grok warm --reset",
         false, true, "topic://warm_grok"},
        {"X_SEARCH_ERROR", "X search via Grok failed.",
         "Check Grok auth; retry with smaller limit.", "quarryctl doctor --full", false, true,
         std::nullopt},
        {"X_SEARCH_PARSE_FAILED", "Grok returned non-JSON search payload.",
         "Retry once; report persistent parse drift.", std::nullopt, false, true, std::nullopt},
        {"MONITOR_NOT_FOUND", "Monitor not found.",
         "Call monitor_get without id to list monitors, then retry with a valid id.", std::nullopt,
         false, false, "topic://agent_workflows"},
        {"MONITOR_MUTATION_CONFLICT", "clientMutationId was already used with a different payload.",
         "Use a fresh clientMutationId or retry with the exact same payload.", std::nullopt, false,
         false, "topic://schemas_errors"},
        {"MONITOR_FIND_REQUIRED", "Monitor find text is required.",
         "Provide non-empty find text on monitor_create.", std::nullopt, false, false,
         "topic://lead_workflows"},
        {"MONITOR_NAME_REQUIRED", "Monitor name is required.",
         "Provide non-empty name on monitor_create.", std::nullopt, false, false,
         "topic://lead_workflows"},
        {"MONITOR_NAME_INVALID", "Monitor name holds control characters or line breaks.",
         "Send the name as one line of plain text without control characters, then retry.",
         std::nullopt, false, false, "topic://schemas_errors"},
        {"MONITOR_NAME_TOO_LONG", "Monitor name is longer than 100 characters.",
         "Shorten the name to at most 100 characters (400 bytes), then retry.", std::nullopt, false,
         false, "topic://schemas_errors"},
        {"MONITOR_ID_INVALID",
         "Monitor id is empty, too long, or holds a control character, line break or slash.",
         "Send an id of one line of plain text without slashes, or none to derive it from the "
         "name, then retry.",
         std::nullopt, false, false, "topic://schemas_errors"},
        {"MONITOR_LIMIT_REACHED", "The store holds the most monitors it may (1000).",
         "Delete monitors that are no longer needed (monitor_get lists them), then retry.",
         std::nullopt, false, false, "topic://lead_workflows"},
        {"MONITOR_VERSION_CONFLICT", "Monitor revision does not match expectedRevision.",
         "Call monitor_get with id, read revision, then retry monitor_create PATCH with the "
         "current revision.",
         std::nullopt, false, false, "topic://schemas_errors"},
        {"MONITOR_TEMPLATE_NOT_FOUND", "Monitor template not found.",
         "Call monitor_draft without find to list templates, then retry monitor_create with a "
         "valid templateId.",
         std::nullopt, false, false, "topic://lead_workflows"},
        {"MONITOR_LAUNCH_AGENT_FAILED", "Background runner operation failed.",
         "Run quarryctl monitor launchd status, inspect the systemd user units and log paths, "
         "then retry the requested action.",
         std::nullopt, false, true, "topic://lead_workflows"},
        {"STORAGE_WRITE_FAILED", "Local store write failed.",
         "Run doctor, confirm the support folder is writable, then retry the monitor mutation.",
         "quarryctl doctor --json", false, true, "topic://lead_workflows"},
        {"SETTINGS_WRITE_FAILED", "A settings file could not be saved; the setting is unchanged.",
         "Check that the Settings folder in the support folder is writable (a folder or link "
         "where the file or its .lock file should be blocks it), then retry.",
         "quarryctl doctor --json", false, true, "topic://agent_workflows"},
        {"MONITOR_DRAFT_FAILED", "Monitor draft generation failed.",
         "Retry monitor_draft with clearer plain-language intent, or create a monitor manually "
         "with monitor_create.",
         std::nullopt, false, true, "topic://lead_workflows"},
        {"MONITOR_OPERATORS_FAILED", "Monitor operator composition failed.",
         "Retry monitor_draft with clearer find text or provide explicit operators on "
         "monitor_create.",
         std::nullopt, false, true, "topic://lead_workflows"},
        {"RELEVANCE_JUDGE_FAILED",
         "Monitor relevance judgment failed or returned ungrounded decisions.",
         "Retry the monitor run; if it repeats, inspect x_search output manually.", std::nullopt,
         false, true, "topic://lead_workflows"},
        {"LEAD_NOT_FOUND", "Lead not found.",
         "List leads with lead_inbox, then retry with a valid leadId.", std::nullopt, false, false,
         "topic://agent_workflows"},
        {"LEAD_ACCOUNT_NOT_FOUND", "Lead account not found.",
         "Call lead_account without id to list accounts, then retry with a valid id or handle.",
         std::nullopt, false, false, "topic://agent_workflows"},
        {"POST_NOT_FOUND", "Caught post not found.",
         "Call monitor_feed, then retry with a valid postId.", std::nullopt, false, false,
         "topic://lead_workflows"},
        {"REPLY_DRAFT_FAILED", "Reply draft generation failed.",
         "Keep the lead unchanged; retry reply_draft with clearer instruction or draft manually "
         "from lead_get.",
         std::nullopt, false, true, "topic://lead_workflows"},
        {"VOICE_BOOTSTRAP_FAILED", "Voice bootstrap failed.",
         "Check Grok auth with doctor, then retry voice_bootstrap with the user's handle.",
         std::nullopt, false, true, "topic://lead_workflows"},
        {"VOICE_NOT_CONFIGURED", "Voice profile is not configured.",
         "Run voice(handle:...) and voice_bootstrap before reply_draft.", std::nullopt, false,
         false, "topic://lead_workflows"},
        {"LEAD_TEXT_INVALID", "A tag or note holds control characters.",
         "Send tags as single lines and notes as plain text without control characters, then "
         "retry.",
         std::nullopt, false, false, "topic://lead_workflows"},
        {"IDENTITY_FILE_UNREADABLE",
         "Settings/identity.json could not be read; it is kept as it is and not overwritten.",
         "Leads and monitors are not affected. Repair or remove Settings/identity.json in the "
         "support folder, then set the handle again with quarryctl identity set.",
         "quarryctl doctor --json", true, false, "topic://lead_workflows"},
        {"VOICE_FILE_UNREADABLE",
         "Settings/voice.json could not be read; it is kept as it is and not overwritten.",
         "Leads and monitors are not affected. Repair or remove Settings/voice.json in the "
         "support folder, then learn the voice again with quarryctl voice bootstrap.",
         "quarryctl doctor --json", true, false, "topic://lead_workflows"},
        {"CONTACTS_FILE_UNREADABLE",
         "Contacts/contacts.json could not be read; it is kept as it is and not overwritten.",
         "Leads and monitors are not affected. The file holds the outreach history: repair its "
         "JSON in the support folder (removing it forgets every recorded reply), then retry.",
         "quarryctl doctor --json", true, false, "topic://lead_workflows"},
        {"CONTACT_NOT_FOUND", "Contact not found.",
         "Call lead_account with the person's id for contact history, then retry "
         "reply_commit(action:undo) with a valid contactId.",
         std::nullopt, false, false, "topic://lead_workflows"},
        {"RUNNER_NOT_FOUND", "No runner is registered for this surface.",
         "Use a supported surface or update the runner registry.", std::nullopt, false, false,
         "topic://agent_workflows"},
        {"RUN_NOT_FOUND", "Run job or cached surface result not found.",
         "Poll an active job id or start a new run.", std::nullopt, false, false,
         "topic://agent_workflows"},
        {"RUN_TIMEOUT", "Surface run timed out.", "Retry with a smaller scope or longer timeout.",
         std::nullopt, false, true, "topic://agent_workflows"},
        {"RUN_CANCELLED", "Surface run was cancelled.",
         "Start a new run if fresh data is still needed.", std::nullopt, false, true,
         "topic://agent_workflows"},
    };
}

} // namespace

// Callers receive a reference to the shared vector and not a copy, so they may keep pointers to
// its rows while the program runs. Nothing changes the vector after it is built, which is what
// keeps those pointers valid and lets several threads read it without a lock.
const std::vector<ErrorSpec>& ErrorCatalog::milestone1Errors() {
    // A function-local static is built on the first call, and the language makes other threads
    // wait until that is done. Building it here, and not as a global, also means that code running
    // during program start can already ask for the catalogue without depending on the order in
    // which source files are initialised. If building throws, for instance when memory runs out,
    // the next call tries again.
    static const std::vector<ErrorSpec> rows = buildCatalog();
    // The reference outlives this call because the vector has static storage; it ends only when
    // statics are destroyed at program exit.
    return rows;
}

// Returns a copy of the row, strings included, so the caller may change or move from it without
// touching the catalogue. The view in `code` is only read during the call and need not outlive it.
// An empty code matches no row, since each row has a non-empty one.
std::optional<ErrorSpec> ErrorCatalog::find(std::string_view code) {
    // A linear scan is enough for a table this small that is consulted when something has failed.
    // It also fixes what a duplicate would do: the earlier row wins and the later one is never
    // found.
    for (const auto& row : milestone1Errors())
        if (row.code == code) return row;
    // No match is reported as an empty optional, so callers must test the result before reading
    // it; fromCatalog does so in its if condition.
    return std::nullopt;
}

} // namespace quarry
