#include "QuarryCore/Error/ErrorCatalog.h"

#include "QuarryCore/Driver/GrokDefaults.h"

namespace quarry {

namespace {

std::string grokNotInstalledAction() {
    return "Quarry needs the local Grok Build CLI. Route the user to setup: have them install it "
           "with `curl -fsSL " +
           std::string(GrokDefaults::installScriptURL) +
           " | bash` (or paste the setup_grok agent prompt), then sign in by running `grok`. Do "
           "not fabricate a path or auto-run the installer without the user's consent.";
}

std::vector<ErrorSpec> buildCatalog() {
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
        // Codes the commands and services raise beside the first ones.
        {"CLI_NOT_CONFIRMED", "The change was not confirmed; nothing was changed.",
         "Ask the user whether to go on; repeat the command with --yes only once they agree.",
         std::nullopt, true, false, std::nullopt},
        {"MONITOR_RUN_FAILED", "A monitor run failed.",
         "Read the message, call doctor, then retry monitor_run once.", "quarryctl doctor --json",
         false, true, std::nullopt},
        {"MONITOR_RUN_DUPLICATE", "A run of this monitor is already in progress.",
         "Do not start another run: wait for the run in flight to finish, then read its result "
         "with monitor_get.",
         std::nullopt, false, true, std::nullopt},
        {"RUN_FAILED", "A surface run failed.",
         "Read the message, then start the run again with run_start; call doctor if it repeats.",
         std::nullopt, false, true, std::nullopt},
        {"RUN_AUDIT_NOT_FOUND", "No run audit was found for the monitor.",
         "Run the monitor once with monitor_run, then replay its audit.", std::nullopt, false,
         false, std::nullopt},
        {"SEARCH_UNAVAILABLE", "Search on X via Grok is temporarily unavailable.",
         "Retry later; do not retry in a loop.", std::nullopt, false, true, std::nullopt},
        {"JUDGE_NOT_CONFIGURED", "The relevance judge is not set up.",
         "Ask the user to choose a judge backend and give its key or address, then retry.",
         "quarryctl judge backend --json", true, false, std::nullopt},
        {"JUDGE_BAD_URL", "The judge service's address is not a valid URL.",
         "Ask the user for the judge service's http(s) address and set it with judge backend set.",
         "quarryctl judge backend --json", true, false, std::nullopt},
        {"JUDGE_UNREACHABLE", "The judge service could not be reached.",
         "Check that the judge service runs at its configured address, then retry.",
         "quarryctl judge backend --json", false, true, std::nullopt},
        {"JUDGE_NO_RESPONSE", "The judge service gave no response.",
         "Retry once; if it repeats, check the judge with judge_test.", std::nullopt, false, true,
         std::nullopt},
        {"JUDGE_BAD_RESPONSE", "The judge service answered with something other than a judgment.",
         "Retry once; if it repeats, check the judge with judge_test.", std::nullopt, false, true,
         std::nullopt},
        {"JUDGE_TIMEOUT", "The judge did not answer in time.",
         "Retry once; if it repeats, check the judge with judge_test.", std::nullopt, false, true,
         std::nullopt},
        {"JUDGE_DEGRADED", "The judge answered for only part of the posts.",
         "Retry the monitor run; if it repeats, check the judge with judge_test.", std::nullopt,
         false, true, std::nullopt},
        {"JUDGE_CANCELLED", "Judging was cancelled.", "Retry only if the user still wants the run.",
         std::nullopt, false, true, std::nullopt},
        {"JUDGE_STATS_FAILED", "The judge service's statistics could not be read.",
         "Check that the judge service runs at its configured address, then retry.",
         "quarryctl judge backend --json", false, true, std::nullopt},
        {"X_API_KEY_MISSING", "No X API Bearer Token is saved.",
         "Ask the user to save their X API Bearer Token with credentials x-api set.", std::nullopt,
         true, false, std::nullopt},
        {"X_API_AUTH_FAILED", "X refused the X API Bearer Token.",
         "Ask the user for a valid X API Bearer Token and save it with credentials x-api set.",
         std::nullopt, true, false, std::nullopt},
        {"X_API_VERIFY_FAILED", "The X API Bearer Token could not be verified.",
         "Check the network and the token, then have the user save it again.", std::nullopt, false,
         true, std::nullopt},
        {"X_API_STORE_FAILED", "The X API Bearer Token could not be saved.",
         "Check that the support folder is writable, then retry credentials x-api set.",
         "quarryctl doctor --json", false, true, std::nullopt},
        {"X_API_SEARCH_FAILED", "The X API search failed.",
         "Retry later; check grok health for the X API fallback's state.",
         "quarryctl grok health --json", false, true, std::nullopt},
        {"X_API_RATE_LIMIT", "The X API rate limit was reached.",
         "Wait for X's rate limit window to reset before retrying; do not retry in a loop.",
         std::nullopt, false, true, std::nullopt},
        {"X_API_BILLING_REQUIRED", "The X API account has no access to search.",
         "Tell the user their X developer account needs search access, or turn the X API road off.",
         std::nullopt, true, false, std::nullopt},
        {"GROQ_UNREACHABLE", "The reply service could not be reached.",
         "Retry later, or draft the reply by hand from lead_get.", std::nullopt, false, true,
         std::nullopt},
        {"GROQ_NO_RESPONSE", "The reply service gave no response.",
         "Retry later, or draft the reply by hand from lead_get.", std::nullopt, false, true,
         std::nullopt},
        {"GROQ_BAD_RESPONSE", "The reply service returned no answer.",
         "Retry once, or draft the reply by hand from lead_get.", std::nullopt, false, true,
         std::nullopt},
        {"REPLY_COMMIT_FAILED", "The reply could not be recorded.",
         "Nothing was recorded; check the support folder is writable, then retry reply_commit.",
         "quarryctl doctor --json", false, true, std::nullopt},
        {"MAIL_NOT_SET_UP", "No mail server is set up.",
         "Ask the user for their mail server and set it up with email smtp set.", std::nullopt,
         true, false, std::nullopt},
        {"MAIL_TEST_FAILED", "The test e-mail could not be sent.",
         "Check the mail server settings and its password, then retry the test.", std::nullopt,
         true, false, std::nullopt},
        {"WEBHOOK_TEST_FAILED", "The webhook did not accept the test post.",
         "Check the webhook address and that its receiver runs, then retry the test.", std::nullopt,
         true, false, std::nullopt},
        {"HELP_TOPIC_NOT_FOUND", "No help topic has that id.",
         "Call help with a query to list topic ids, then retry with one of them.", std::nullopt,
         false, false, std::nullopt},
        {"MCP_HELLO_FAILED", "The backend's hello could not be read.",
         "Call doctor, then retry hello.", "quarryctl doctor --json", false, true, std::nullopt},
        {"REPLAY_FAILED", "A replay could not run.",
         "Give the replay a writable root folder of its own, then retry.", std::nullopt, false,
         true, std::nullopt},
        {"CONTRACT_EXPORT_FAILED", "The contract documents could not be written.",
         "Check that docs/generated/ is writable, then export again.", std::nullopt, false, true,
         std::nullopt},
        {"CONTRACT_EXPORT_DRIFT", "The contract documents differ from what this program exports.",
         "Export the contracts again and commit the documents it writes.", std::nullopt, false,
         false, std::nullopt},
    };
}

} // namespace

const std::vector<ErrorSpec>& ErrorCatalog::milestone1Errors() {
    static const std::vector<ErrorSpec> rows = buildCatalog();
    return rows;
}

std::optional<ErrorSpec> ErrorCatalog::find(std::string_view code) {
    for (const auto& row : milestone1Errors())
        if (row.code == code) return row;
    return std::nullopt;
}

} // namespace quarry
