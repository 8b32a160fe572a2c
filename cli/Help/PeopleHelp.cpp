/*
 * Gives a person at the command line the help topics, a next step for an error code, and commands
 * rewritten the way a person types them. The topics are built once, on first use, and partly from
 * other sources: the install address comes from GrokDefaults and the prompt for an agent is cut
 * out of the help registry's own setup topic. Error codes are looked up in a fixed table first and
 * in ErrorAdvice after that. The two command helpers only rework text; they don't check that the
 * command or the topic exists.
 */
#include "cli/Help/PeopleHelp.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Error/ErrorAdvice.h"
#include "QuarryCore/Help/HelpTopicId.h"
#include "QuarryCore/Help/HelpTopicRegistry.h"

namespace quarry {

namespace {

// The prompt a person pastes into an AI agent to have it set Grok up: the one the agents' page
// quotes, so that both say the same.
std::string setupPrompt() {
    // The prompt is cut from the registry's text at run time, so an edit there shows here without
    // a second copy to keep in step.
    const auto topic = HelpTopicRegistry::topic(HelpTopicId::setupGrok);
    // An empty result is a valid answer at each early return: the setup topic then simply goes
    // without the paragraph about agents.
    if (!topic) return "";
    const auto& body = topic->bodyMarkdown;
    // The prompt is the first fenced block in the topic. The line break is part of the search, so
    // an opening fence with a language name after its backticks does not match here; a code block
    // placed before the prompt would be taken in its stead.
    const auto start = body.find("```\n");
    // If no opening fence was found, its "not found" value is passed on as the end, so the single
    // check below covers both fences. The search for the closing fence starts after the four
    // characters of the opening one, which keeps it from matching the opening fence itself.
    const auto end = start == std::string::npos ? start : body.find("\n```", start + 4);
    if (end == std::string::npos) return "";
    // Cuts out the text between the fences without the line breaks next to them. For "Hi\n```\nDo
    // it\n```" the start is 3 and the end 12, so 5 characters are taken from position 7: "Do it".
    // The line breaks around the result leave one blank line before and after the paragraph in the
    // setup topic, and when the result is empty the topic still has just one blank line there.
    return "\nTo have an AI agent (Claude, Codex, Cursor...) do it, paste it this prompt:\n\n" +
           body.substr(start + 4, end - start - 4) + "\n";
}

// Writes out the topics in the order that topics() hands them on, so a new one goes where the help
// registry has it. The id comes from HelpTopicId, while title and text are written here for
// people. The id and title are only views, so they need text that outlives the table, such as a
// literal; the body is an owned string because the setup topic is put together at run time.
std::vector<PeopleHelp::Topic> buildTopics() {
    // Built from the shared address constant so that the command shown follows it when it changes.
    // It has to be a std::string: the setup text joins literals with +, which needs a string on
    // one side.
    const std::string install =
        "curl -fsSL " + std::string(GrokDefaults::installScriptURL) + " | bash";
    return {
        {HelpTopicId::setupGrok, "Set up Grok for Quarry",
         "Quarry searches X through the Grok Build command line on this computer, signed in with "
         "your own X/Grok account: no X API key, no developer account.\n"
         "\n"
         "1. Install Grok Build with xAI's official command:\n"
         "     " +
             install +
             "\n"
             "2. Sign in: run `grok` once and finish the sign-in in your browser (`grok login` "
             "also works where your Grok supports it).\n"
             "3. Check what Quarry sees, without calling Grok: quarryctl doctor\n"
             "4. Check the sign-in with one real call: quarryctl doctor --full\n"
             "\n"
             "Quarry never asks for your password or stores your Grok session.\n" +
             setupPrompt() + "\nGrok's documentation: https://docs.x.ai/docs/grok-cli"},
        {HelpTopicId::mcpInstall, "Connect an AI agent to Quarry",
         "An AI agent (Claude, Codex, Cursor and others) can use Quarry through `quarryctl mcp`.\n"
         "\n"
         "Print the settings to paste into your agent's configuration:\n"
         "  quarryctl mcp install --target cursor|codex|claude|openclaw|hermes\n"
         "\n"
         "Quarry never writes your agent's configuration files itself."},
        {HelpTopicId::xApiFallback, "Search through your own X API key",
         "When Grok's credits run out, Quarry can search through your own X API bearer token, "
         "at X's price ($0.005 per post found).\n"
         "\n"
         "  Save the key:   QUARRY_X_API_KEY=... quarryctl credentials x-api set\n"
         "                  (or in the app: Settings, Verify & Save)\n"
         "  When to use it: quarryctl grok x-api-mode disabled|fallback|always\n"
         "  See the state:  quarryctl grok health\n"
         "  Remove the key: quarryctl credentials x-api forget\n"
         "\n"
         "The key is kept encrypted on this computer and never uploaded. Judging which posts are "
         "leads works as before; the key changes only where posts are searched."},
        {HelpTopicId::warmGrok, "Keep Grok warm",
         "Quarry may keep one Grok process running between calls, so that searches and drafts "
         "start faster.\n"
         "\n"
         "After a sign-in problem, start it afresh: quarryctl grok warm --reset"},
        {HelpTopicId::schemasErrors, "Errors and what to do about them",
         "A command that fails prints `error: CODE: message` on standard error and exits 1 (2 "
         "for a mistake in the command's words).\n"
         "\n"
         "  What a code means and what to do: quarryctl doctor explain <CODE>\n"
         "  What is ready and what is missing: quarryctl doctor\n"
         "\n"
         "The values a monitor takes:\n"
         "  --schedule        manual, every_3_hours, every_6_hours, twice_daily, daily\n"
         "  --tweet-type      original, with_replies, all\n"
         "  --email-delivery  digest, instant, off\n"
         "  --breadth         tight, balanced, broad (monitor draft)\n"
         "  --match           strong, all (monitor feed)\n"
         "  --sort            newest, views, reposts, likes, replies (monitor feed)\n"
         "\n"
         "With --json a failure is the JSON error envelope the MCP tools answer too."},
        {HelpTopicId::agentWorkflows, "How an AI agent works with Quarry",
         "This topic is written for AI agents connected through `quarryctl mcp`; `quarryctl help "
         "get --topic agent_workflows --json` gives their text.\n"
         "\n"
         "At the command line the same work is:\n"
         "  quarryctl doctor                 what is ready\n"
         "  quarryctl leads inbox            your leads\n"
         "  quarryctl leads inbox --mode triage   the posts most worth a reply now\n"
         "  quarryctl reply draft <post-id>  a reply in your voice\n"
         "  quarryctl search \"<query>\"       search X once"},
        {HelpTopicId::leadWorkflows, "From a monitor to a reply",
         "A monitor is a saved X search with a schedule; the posts it finds are judged, the "
         "strong ones kept; a post you star becomes a lead.\n"
         "\n"
         "  quarryctl monitor draft \"founders hiring designers\"   a monitor from plain words\n"
         "  quarryctl monitor create --from-draft                 save the draft shown last\n"
         "  quarryctl monitor run <monitor-id>                    search now\n"
         "  quarryctl monitor feed <monitor-id>                   the posts it kept\n"
         "  quarryctl monitor star <post-id>                      a post becomes a lead\n"
         "  quarryctl leads inbox                                 your leads\n"
         "  quarryctl voice bootstrap <your-x-handle>             once: learn how you write\n"
         "  quarryctl reply draft <post-id>                       a reply in your voice\n"
         "  quarryctl reply commit <post-id> --text \"...\"         copy it, open X, remember it\n"
         "  quarryctl leads archive <post-id>                     done with a lead\n"
         "\n"
         "On a schedule: quarryctl monitor launchd install sets up the systemd user timer that "
         "runs due monitors.\n"
         "E-mail: each monitor's --email-delivery is digest (once a day), instant or off.\n"
         "Quarry never sends a reply itself: you post it on X."},
    };
}

// The catalogue's codes, each with the step a person takes.
constexpr std::pair<std::string_view, std::string_view> actions[] = {
    {"CLI_USAGE_ERROR", "Check the command's words: quarryctl help <command> shows its options."},
    {"STORAGE_NEEDS_RECOVERY",
     "Do not retry the change. See what quarryctl app status and quarryctl doctor say; restore "
     "the store from the Backups folder in the support folder or repair the store file."},
    {"STORAGE_BACKUP_FAILED",
     "Check the free disk space and the support folder's permissions, then try again."},
    {"STORAGE_LOCK_FAILED",
     "Another Quarry program is writing: try again when it is done. If it keeps failing, run "
     "quarryctl doctor and check the support folder's permissions."},
    {"GROK_ERROR", "Run quarryctl doctor to see what Grok needs."},
    {"GROK_NOT_INSTALLED",
     "Install Grok Build and sign in: quarryctl help setup_grok shows the steps."},
    {"GROK_SHIM_NEEDS_CONFIRM",
     "`grok` is an alias or shell function: check which program it runs (command -v grok) and "
     "put the real Grok Build first on your PATH."},
    {"GROK_PROBE_FAILED",
     "Run quarryctl doctor and read what Grok printed; try `grok --version` yourself."},
    {"GROK_AUTH_REQUIRED",
     "Run `grok` once and finish the sign-in in your browser, then check with quarryctl doctor "
     "--full."},
    {"GROK_CANCELLED", "The Grok call was stopped; run the command again if you still want it."},
    {"GROK_TIMEOUT",
     "Run quarryctl doctor; then try again with less to do (a smaller --limit or a narrower "
     "search)."},
    {"GROK_RUN_FAILED",
     "Run quarryctl doctor --full and read what Grok printed: a sign-in or a permission is "
     "usually missing."},
    {"GROK_QUOTA_EXCEEDED",
     "Grok's credits are used up: monitors wait until you add credits in Grok (Settings, "
     "Usage) or the limit resets. quarryctl help x_api_fallback shows how to search through "
     "your own X API key meanwhile."},
    {"GROK_WARM_FAILED",
     "Run quarryctl grok warm --reset; after a sign-in problem, run quarryctl doctor."},
    {"X_SEARCH_ERROR",
     "Check Grok's sign-in with quarryctl doctor --full, then try again with a smaller --limit."},
    {"X_SEARCH_PARSE_FAILED", "Try once more; if it keeps failing, report it."},
    {"MONITOR_NOT_FOUND",
     "quarryctl monitor list shows your monitors and their ids; try again with one of them."},
    {"MONITOR_MUTATION_CONFLICT",
     "That --client-mutation-id was used for another change: use a new one, or repeat the "
     "first change exactly."},
    {"MONITOR_FIND_REQUIRED", "Give the monitor's search in plain words with --find."},
    {"MONITOR_NAME_REQUIRED", "Give the monitor a name with --name."},
    {"MONITOR_NAME_INVALID",
     "Give the name as one line of plain text, without control characters."},
    {"MONITOR_NAME_TOO_LONG", "Shorten the name to at most 100 characters."},
    {"MONITOR_LANGUAGE_INVALID", "Give --language a two-letter ISO 639-1 code, as en or de."},
    {"MONITOR_ID_INVALID",
     "Give an id of one line of plain text without slashes, or leave --id out to derive it "
     "from the name."},
    {"MONITOR_LIMIT_REACHED",
     "A store holds at most 1,000 monitors: delete the ones you no longer need (quarryctl "
     "monitor list shows them), then try again."},
    {"MONITOR_VERSION_CONFLICT",
     "The monitor changed meanwhile: read its revision with quarryctl monitor get <id> --json "
     "and give that as --expected-revision."},
    {"MONITOR_TEMPLATE_NOT_FOUND",
     "quarryctl monitor templates lists the templates; try again with one of their ids."},
    {"MONITOR_LAUNCH_AGENT_FAILED",
     "Run quarryctl monitor launchd status to see the systemd user timer and its log, then try "
     "again."},
    {"STORAGE_WRITE_FAILED",
     "Run quarryctl doctor and check that the support folder is writable, then try again."},
    {"SETTINGS_WRITE_FAILED",
     "Check that the Settings folder in the support folder is writable (a folder or link where "
     "the file or its .lock file should be blocks it), then try again."},
    {"MONITOR_DRAFT_FAILED",
     "Describe the people you look for more plainly and draft again, or make the monitor with "
     "quarryctl monitor create --name <name> --find <words>."},
    {"MONITOR_OPERATORS_FAILED",
     "Draft again with plainer --find words, or give the X search yourself with --operators."},
    {"RELEVANCE_JUDGE_FAILED",
     "Run the monitor again; if it keeps failing, look at the posts with quarryctl search."},
    {"LEAD_NOT_FOUND",
     "quarryctl leads inbox --state all lists your leads; try again with one of their ids."},
    {"LEAD_ACCOUNT_NOT_FOUND",
     "quarryctl leads account list shows the accounts; try again with one of their handles."},
    {"POST_NOT_FOUND",
     "quarryctl monitor feed --match all lists the posts your monitors kept; try again with one "
     "of their ids."},
    {"REPLY_DRAFT_FAILED",
     "Nothing was changed. Draft again with a clearer --angle, or write the reply yourself and "
     "record it with quarryctl reply commit."},
    {"VOICE_BOOTSTRAP_FAILED",
     "Check Grok's sign-in with quarryctl doctor --full, then run quarryctl voice bootstrap "
     "<your-x-handle> again."},
    {"VOICE_NOT_CONFIGURED",
     "Learn how you write first: quarryctl voice bootstrap <your-x-handle>."},
    {"LEAD_TEXT_INVALID",
     "Give tags as single lines and notes as plain text, without control characters."},
    {"IDENTITY_FILE_UNREADABLE",
     "Leads and monitors are not affected. Repair or remove Settings/identity.json in the "
     "support folder, then set your handle again with quarryctl identity set."},
    {"VOICE_FILE_UNREADABLE",
     "Leads and monitors are not affected. Repair or remove Settings/voice.json in the support "
     "folder, then learn your voice again with quarryctl voice bootstrap."},
    {"CONTACTS_FILE_UNREADABLE",
     "Leads and monitors are not affected. The file holds your outreach history: repair its "
     "JSON in the support folder (removing it forgets every recorded reply), then try again."},
    {"CONTACT_NOT_FOUND",
     "quarryctl contact history <account> lists the contacts; undo with one of their ids."},
    {"RUNNER_NOT_FOUND", "Run one of the surfaces quarryctl run start lists."},
    {"RUN_NOT_FOUND",
     "The run has finished and is gone, or never existed: start a new one with quarryctl run "
     "start."},
    {"RUN_TIMEOUT", "Try again with less to do, or a longer --timeout."},
    {"RUN_CANCELLED", "Start a new run if you still want fresh posts."},
};

} // namespace

// Hands out a view of the one shared table. The vector is constant and is not rebuilt, so the
// span, and pointers to its topics, stay good until the program shuts down.
std::span<const PeopleHelp::Topic> PeopleHelp::topics() {
    // Built on the first call, not at program start, because the setup topic reads the help
    // registry and should not depend on which file's globals are set up first. The language makes
    // this first build happen once even if several threads call together.
    static const std::vector<Topic> table = buildTopics();
    return table;
}

const PeopleHelp::Topic* PeopleHelp::topic(std::string_view id) {
    // The loop variable has to be a reference: the address returned is that of the table's own
    // element, and a copy would be gone when the loop ends.
    for (const auto& topic : topics())
        if (topic.id == id) return &topic;
    return nullptr;
}

// The table in this file wins over ErrorAdvice, so a code known to both gets the words written
// here: "GROK_TIMEOUT" is answered from the table and the second lookup is not reached. A code in
// neither place gives whatever ErrorAdvice returns for it.
std::optional<std::string_view> PeopleHelp::errorAction(std::string_view code) {
    // The first row with the code is used, so a second row for the same code would have no effect.
    // The rows need no order. The advice returned is a view of a literal and stays valid after the
    // call.
    for (const auto& [name, action] : actions)
        if (name == code) return action;
    // The codes written for people once, with the fix a failure prints.
    return ErrorAdvice::own(code);
}

// Works on a copy and removes the flag wherever it stands as a whole word, not only at the end.
// "quarryctl monitor get m1 --json --limit 5" becomes "quarryctl monitor get m1 --limit 5", and a
// text without the flag comes back unchanged.
std::string PeopleHelp::command(std::string_view fixCommand) {
    std::string out(fixCommand);
    // The leading space belongs to the search text, so removing it leaves no double space or
    // trailing space behind. It also means that a flag at the very start of the text, with no
    // space before it, is not matched.
    constexpr std::string_view json = " --json";
    // A match counts only if the text ends after it or a space follows, so a longer option such as
    // "--jsonl" stays whole. In "quarryctl doctor --json" the match is at 16, and 16 + 7 is the
    // length, 23, so it is removed. After a removal the search goes on from the same position,
    // because the rest has moved up and may begin with the flag again; after a longer option it
    // steps past the match, without which the loop would find it forever.
    for (auto at = out.find(json); at != std::string::npos; at = out.find(json, at))
        if (at + json.size() == out.size() || out[at + json.size()] == ' ')
            out.erase(at, json.size());
        else
            at += json.size();
    return out;
}

std::string PeopleHelp::helpCommand(std::string_view helpRef) {
    // The prefix is removed only when it is there, so a bare id such as "setup_grok" gives the
    // same command as its full reference. Cutting without this test could take letters from the id
    // or reach past the end of a short text. The parameter is a view passed by value, so the
    // caller's own text is untouched.
    if (helpRef.starts_with(HelpTopicId::referencePrefix))
        helpRef.remove_prefix(HelpTopicId::referencePrefix.size());
    // The id goes in as it came and is not looked up among the topics, so an unknown one still
    // gives a command, and an empty one gives "quarryctl help " with its trailing space.
    return "quarryctl help " + std::string(helpRef);
}

} // namespace quarry
