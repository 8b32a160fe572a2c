/*
 * Maps error codes to a line of advice that tells the user what to do next. The pairs of code and
 * line sit in one constant table, and the lookups walk it from the top with an exact comparison,
 * stopping at the first entry that matches. They differ in what a code outside the table gives:
 * false, none, or the general doctor line. The table is fixed at compile time, so the lookups need
 * no locking and no order of calls. A new code gets advice by one added pair, as the array takes
 * its length from its entries.
 */
#include "QuarryCore/Error/ErrorAdvice.h"

#include <utility>

namespace quarry::ErrorAdvice {

namespace {

// This line is the advice for GROK_ERROR and GROK_PROBE_FAILED as well as the fallback of
// forPeople, so a change of wording reaches all of them. It has to stand above the table, whose
// entries are initialised from it. Other entries that mention `quarryctl doctor`, such as
// VOICE_BOOTSTRAP_FAILED, spell the command in their own text and must be edited one by one if the
// command is ever renamed. Like the table's lines it ends without a full stop, so a caller that
// prints whole sentences has to add one.
constexpr std::string_view doctorStep = "run `quarryctl doctor` to see what is missing";

// In catalogue order.
constexpr std::pair<std::string_view, std::string_view> advice[] = {
    {"CLI_USAGE_ERROR", "run `quarryctl help <command>` for what a command takes"},
    {"STORAGE_NEEDS_RECOVERY",
     "nothing was written; run `quarryctl app status` and repair or restore the store file"},
    {"STORAGE_BACKUP_FAILED",
     "check the free disk space and permissions of the support folder, then try again"},
    {"STORAGE_LOCK_FAILED",
     "mend the path the error names; with none named, another Quarry process is writing: try "
     "again when it is done"},
    {"GROK_ERROR", doctorStep},
    {"GROK_NOT_INSTALLED", "install the Grok CLI, sign in by running `grok`, then run "
                           "`quarryctl doctor`"},
    {"GROK_SHIM_NEEDS_CONFIRM",
     "`grok` is an alias or a shell function; put the real program first on PATH, then run "
     "`quarryctl doctor`"},
    {"GROK_PROBE_FAILED", doctorStep},
    {"GROK_AUTH_REQUIRED", "sign in by running `grok` once, then run `quarryctl doctor`"},
    {"GROK_CANCELLED", "run the command again if you still want it"},
    {"GROK_TIMEOUT", "try again with less to search, or run `quarryctl doctor`"},
    {"GROK_RUN_FAILED", "run `quarryctl doctor --full` and read what Grok said"},
    {"GROK_QUOTA_EXCEEDED",
     "add credits in Grok's Settings, Usage, or wait for the limit to reset; runs are paused"},
    {"GROK_WARM_FAILED", "run `quarryctl grok warm --reset`, then `quarryctl doctor`"},
    {"X_SEARCH_ERROR", "run `quarryctl doctor --full` to check Grok's sign-in, then try again"},
    {"X_SEARCH_PARSE_FAILED", "try again once; Grok's answer was not the expected JSON"},
    {"MONITOR_NOT_FOUND", "run `quarryctl monitor list` for the monitors' ids"},
    {"MONITOR_MUTATION_CONFLICT",
     "give a new --client-mutation-id, or repeat exactly the same change"},
    {"MONITOR_FIND_REQUIRED", "give the monitor's search in words with --find"},
    {"MONITOR_NAME_REQUIRED", "give the monitor a name with --name"},
    {"MONITOR_NAME_INVALID", "give the name as one line without control characters"},
    {"MONITOR_NAME_TOO_LONG", "shorten the name to at most 100 characters"},
    {"MONITOR_LANGUAGE_INVALID", "give --language a two-letter ISO 639-1 code, as en or de"},
    {"MONITOR_ID_INVALID", "give an id of one line without slashes, or leave it out"},
    {"MONITOR_LIMIT_REACHED",
     "delete monitors you no longer need (`quarryctl monitor list` shows them), then try again"},
    {"MONITOR_VERSION_CONFLICT",
     "the monitor changed meanwhile; run `quarryctl monitor get <id>` and try again"},
    {"MONITOR_TEMPLATE_NOT_FOUND", "run `quarryctl monitor templates` for the templates' ids"},
    {"MONITOR_LAUNCH_AGENT_FAILED",
     "run `quarryctl monitor launchd status` to see the systemd units and their logs"},
    {"STORAGE_WRITE_FAILED",
     "make sure the support folder is a writable folder with free space, then try again"},
    {"SETTINGS_WRITE_FAILED",
     "make sure the Settings folder in the support folder is writable, then try again"},
    {"MONITOR_DRAFT_FAILED",
     "try again with a clearer description, or create the monitor with `quarryctl monitor "
     "create`"},
    {"MONITOR_OPERATORS_FAILED",
     "try again with a clearer --find, or give the search operators with --operators"},
    {"RELEVANCE_JUDGE_FAILED", "run the monitor again; if it repeats, run `quarryctl judge test`"},
    {"LEAD_NOT_FOUND", "run `quarryctl leads inbox` for the leads' ids"},
    {"LEAD_ACCOUNT_NOT_FOUND", "run `quarryctl leads inbox` for the accounts' handles"},
    {"POST_NOT_FOUND", "run `quarryctl monitor feed` for the posts' ids"},
    {"REPLY_DRAFT_FAILED",
     "the lead is unchanged; try again with a clearer --instruction, or write the reply yourself"},
    {"VOICE_BOOTSTRAP_FAILED", "run `quarryctl doctor`, then `quarryctl voice bootstrap <handle>`"},
    {"VOICE_NOT_CONFIGURED", "run `quarryctl voice bootstrap <your handle>` first"},
    {"LEAD_TEXT_INVALID", "give tags as single lines and notes without control characters"},
    {"IDENTITY_FILE_UNREADABLE",
     "repair or remove Settings/identity.json in the support folder, then run `quarryctl "
     "identity set`"},
    {"VOICE_FILE_UNREADABLE",
     "repair or remove Settings/voice.json in the support folder, then run `quarryctl voice "
     "bootstrap`"},
    {"CONTACTS_FILE_UNREADABLE",
     "repair the JSON of Contacts/contacts.json in the support folder (removing it forgets "
     "every recorded reply)"},
    {"CONTACT_NOT_FOUND", "run `quarryctl contact history <account>` for the contacts' ids"},
    {"RUNNER_NOT_FOUND", "use one of the surfaces `quarryctl help run start` lists"},
    {"RUN_NOT_FOUND", "start a new run with `quarryctl run start`"},
    {"RUN_TIMEOUT", "try again with a smaller scope or a longer --timeout"},
    {"RUN_CANCELLED", "start a new run if you still need fresh results"},
    {"CLI_NOT_CONFIRMED",
     "nothing was changed; run the command again and answer y, or give --yes to go on"},
    {"MONITOR_RUN_FAILED",
     "read the message above, run `quarryctl doctor`, then run the monitor again"},
    {"MONITOR_RUN_DUPLICATE", "wait for the run in progress to finish (`quarryctl monitor get "
                              "<id>` shows its last run), then try again"},
    {"RUN_FAILED", "start the run again with `quarryctl run start <surface>`; if it repeats, run "
                   "`quarryctl doctor`"},
    {"RUN_AUDIT_NOT_FOUND",
     "run the monitor once with `quarryctl monitor run <id>`, then replay its audit"},
    {"SEARCH_UNAVAILABLE",
     "try again in a few minutes; `quarryctl grok health` shows Grok's state"},
    {"JUDGE_NOT_CONFIGURED", "run `quarryctl judge backend` to see who judges posts, then choose "
                             "one with `quarryctl judge backend set`"},
    {"JUDGE_BAD_URL", "give the judge an http(s) address with `quarryctl judge backend set service "
                      "--base-url <url>`"},
    {"JUDGE_UNREACHABLE", "check that the judge service is running at the address `quarryctl judge "
                          "backend` shows, then try again"},
    {"JUDGE_NO_RESPONSE", "try again; if it repeats, check the judge with `quarryctl judge test`"},
    {"JUDGE_BAD_RESPONSE", "try again; if it repeats, check the judge with `quarryctl judge test`"},
    {"JUDGE_TIMEOUT", "try again; if it repeats, check the judge with `quarryctl judge test`"},
    {"JUDGE_DEGRADED",
     "run the monitor again; if it repeats, check the judge with `quarryctl judge test`"},
    {"JUDGE_CANCELLED", "run the command again if you still want the posts judged"},
    {"JUDGE_STATS_FAILED", "check that the judge service is running at the address `quarryctl "
                           "judge backend` shows, then try again"},
    {"X_API_KEY_MISSING", "save your X API Bearer Token: put it in QUARRY_X_API_KEY and run "
                          "`quarryctl credentials x-api set`"},
    {"X_API_AUTH_FAILED", "save a valid Bearer Token with `quarryctl credentials x-api set`"},
    {"X_API_VERIFY_FAILED", "check this computer's connection and the token, then run `quarryctl "
                            "credentials x-api set` again"},
    {"X_API_STORE_FAILED", "check that the Settings folder in the support folder is writable, then "
                           "run `quarryctl credentials x-api set` again"},
    {"X_API_SEARCH_FAILED",
     "check this computer's connection and `quarryctl grok health`, then try again"},
    {"X_API_RATE_LIMIT", "wait for X's rate limit to reset (about 15 minutes), then try again"},
    {"X_API_BILLING_REQUIRED", "give your X developer account search access, or stop using it with "
                               "`quarryctl grok x-api-mode disabled`"},
    {"GROQ_UNREACHABLE",
     "check this computer's connection and try again, or write the reply yourself"},
    {"GROQ_NO_RESPONSE", "try again in a moment, or write the reply yourself"},
    {"GROQ_BAD_RESPONSE", "try again in a moment, or write the reply yourself"},
    {"REPLY_COMMIT_FAILED", "nothing was recorded; check that the support folder is writable, then "
                            "run `quarryctl reply commit` again"},
    {"MAIL_NOT_SET_UP", "set up your mail server with `quarryctl email smtp set`"},
    {"MAIL_TEST_FAILED", "check the server `quarryctl email smtp` shows and QUARRY_SMTP_PASSWORD, "
                         "then run `quarryctl email test` again"},
    {"WEBHOOK_TEST_FAILED", "check the address `quarryctl webhook` shows and that its receiver is "
                            "running, then run `quarryctl webhook test` again"},
    {"HELP_TOPIC_NOT_FOUND", "run `quarryctl help search <words>` for the topics' ids"},
    {"MCP_HELLO_FAILED", "run `quarryctl doctor`, then try again"},
    {"REPLAY_FAILED",
     "give the replay a writable folder of its own with --root, then run it again"},
    {"CONTRACT_EXPORT_FAILED", "check that docs/generated/ in the repository is writable, then run "
                               "`quarryctl dev export-contracts` again"},
    {"CONTRACT_EXPORT_DRIFT",
     "run `quarryctl dev export-contracts` and commit the documents it writes"},
};

} // namespace

// Tells whether the table has an entry for the code, whatever that entry says. GROK_PROBE_FAILED
// gives true although its line is the same text as the fallback, so comparing the result of
// forPeople with the doctor line cannot replace this check. The answer is true exactly when own
// returns a line, because both scan the same table by the same rule. Letter case counts:
// GROK_TIMEOUT is found, grok_timeout is not.
bool hasOwnAdvice(std::string_view code) {
    for (const auto& [known, _] : advice)
        if (known == code) return true;
    return false;
}

// Returns none for a code without an entry, which leaves the choice of a fallback to the caller;
// forPeople is the variant that fills it in. The view points into a string literal, so it stays
// valid for the whole run and may be kept without a copy. If two entries had the same code, the
// compiler would accept them and the scan would return the upper one, so a second entry further
// down would have no effect. Search for a code in the table before adding it.
std::optional<std::string_view> own(std::string_view code) {
    for (const auto& [known, line] : advice)
        if (known == code) return line;
    return std::nullopt;
}

// Gives a line for any code: RUN_TIMEOUT yields its own entry, and a code the table does not hold
// yields the doctor line. The result is a copy that the caller may extend or change. Placeholders
// come back as written, so the advice for MONITOR_VERSION_CONFLICT still contains <id>, and a
// caller that knows the real id has to put it in. The loop matches codes in the same way as own
// and hasOwnAdvice but does not call them, so a change to the matching rule must be made in each
// of them.
std::string forPeople(std::string_view code) {
    for (const auto& [known, line] : advice)
        if (known == code) return std::string(line);
    return std::string(doctorStep);
}

} // namespace quarry::ErrorAdvice
