/*
 * Keeps one table of the command line's options, each with the value it takes and its meaning, and
 * looks rows up by name. Commands name their options elsewhere and share these words, so a changed
 * row changes the help of each command that shows the option. The lookup is a binary search and
 * works only while the rows are sorted by name, which a check at compile time enforces. The table
 * is constant and lives as long as the program, so the pointers and spans handed out stay valid
 * and nobody frees them.
 */
#include "cli/Help/OptionHelp.h"

#include <algorithm>

namespace quarry {

namespace {

// Kept in name order: `find` halves it.
constexpr OptionHelp table[] = {
    {"account-tag", "<tag>", "only leads whose account has this tag"},
    {"action", "<action>", "what to do (see the synopsis for the words)"},
    {"adaptive", "", "run sooner while strong posts come, later while none (no --hour)"},
    {"age", "24h|7d|30d|any", "only leads posted within this window"},
    {"all", "", "every command with its synopsis"},
    {"angle", "<angle>", "the angle the draft takes"},
    {"apply", "", "make the safe fixes (without it, only show them)"},
    {"at", "<HH:mm>", "the local time of day to run at"},
    {"auto-fix", "", "make the fixes that need no decision"},
    {"backend", "<backend>", "who judges the replayed posts"},
    {"base-url", "<url>", "the chat-completions server's address"},
    {"batch", "<n>", "posts judged per request"},
    {"breadth", "tight|balanced|broad", "how wide the drafted query reaches"},
    {"check", "", "only compare with the files on disk, write nothing"},
    {"clear-operators", "", "remove the monitor's search operators"},
    {"client-mutation-id", "<id>", "an id that makes a repeated change happen once"},
    {"cold", "", "start a new Grok process instead of a warm one"},
    {"compare", "", "compare the backends side by side"},
    {"context", "<text>", "text given to Grok before the prompt"},
    {"context-id", "<id>", "the conversation to continue"},
    {"cursor", "<cursor>", "continue from the page a listing's header names"},
    {"cwd", "<path>", "the folder Grok works in"},
    {"depth", "quick|deep", "how thorough the refresh is"},
    {"disabled", "", "save the schedule switched off"},
    {"dry-run", "", "check everything, save nothing"},
    {"email-delivery", "digest|instant|off", "how new leads are e-mailed"},
    {"exclude-words", "<word,word>", "leave out posts with these words"},
    {"expected-revision", "<n>", "refuse the change unless the monitor is at this revision"},
    {"filter-account-tag", "<tag>", "act on leads whose account has this tag"},
    {"filter-age", "24h|7d|30d|any", "act on leads posted within this window"},
    {"filter-cursor", "<cursor>", "continue from this page of leads"},
    {"filter-limit", "<n>", "act on at most this many leads"},
    {"filter-posted-after", "<iso-date>", "act on leads posted after this time"},
    {"filter-posted-before", "<iso-date>", "act on leads posted before this time"},
    {"filter-query", "<text>", "act on leads whose text has these words"},
    {"filter-reply", "unreplied|replied|all", "act on leads by whether you replied"},
    {"filter-sort", "<order>", "the order leads are taken in"},
    {"filter-source-monitor", "<monitor-id>", "act on leads this monitor found"},
    {"filter-state", "active|archived|all", "act on leads in this state"},
    {"filter-tag", "<tag>", "act on leads with this tag"},
    {"find", "<text>", "what to look for, in plain words"},
    {"fire-due", "", "run what is due now"},
    {"format", "csv", "the export format"},
    {"fresh", "", "start a new Grok session"},
    {"from", "<address>", "the sender address"},
    {"from-draft", "", "make the monitor the last monitor draft showed"},
    {"from-name", "<name>", "the sender's name"},
    {"full", "", "also run the slower checks (they may call Grok)"},
    {"has-active-leads", "true|false", "only accounts with (or without) active leads"},
    {"host", "<host>", "the mail server's host name"},
    {"hour", "0-23", "the hour of a daily run"},
    {"hours", "<n>", "the window in hours"},
    {"id", "<id>", "the id to give or use"},
    {"include-hidden", "", "also show hidden posts"},
    {"instruction", "<text>", "what to tell Grok about the draft"},
    {"interval-seconds", "<n>", "seconds between background runs"},
    {"issue-code", "<code,code>", "only fix these findings"},
    {"json", "", "print the result as JSON"},
    {"label", "<label>", "the name of the background unit"},
    {"language", "<code>", "the posts' language (en, de, ...)"},
    {"launch-agents-dir", "<path>", "where the unit files are written"},
    {"limit", "<n>", "the most items to show"},
    {"list", "", "list what is scheduled"},
    {"live", "true|false", "whether the monitor runs on its schedule"},
    {"log-dir", "<path>", "where the background runs log"},
    {"match", "strong|all", "only strong matches, or every post"},
    {"min-likes", "<n>", "only posts with at least this many likes"},
    {"min-replies", "<n>", "only posts with at least this many replies"},
    {"min-reposts", "<n>", "only posts with at least this many reposts"},
    {"min-views", "<n>", "only posts with at least this many views"},
    {"minute", "0-59", "the minute of a daily run"},
    {"mode", "<mode>", "which form of the command (see the synopsis)"},
    {"model", "<model>", "the Grok model to use"},
    {"monitor-id", "<monitor-id>", "the monitor to read"},
    {"move", "reply|quote", "reply to the post or quote it"},
    {"name", "<name>", "the monitor's name"},
    {"no-open", "", "do not copy the text or open X"},
    {"no-prewarm", "", "do not start Grok ahead of the run"},
    {"note", "<text>", "a note kept with the change"},
    {"notify", "true|false", "whether new leads notify you"},
    {"offer", "<text>", "what you offer, in your words"},
    {"offer-hint", "<text>", "a hint about what you offer"},
    {"operators", "<query>", "X search operators added to the query"},
    {"output", "<file>", "the file to write instead of standard output"},
    {"port", "<port>", "the mail server's port"},
    {"post-id", "<post-id>",
     "the post to act on (several, comma-separated, where the synopsis shows <post-id...>)"},
    {"posted-after", "<iso-date>", "only leads posted after this time (2026-12-01T00:00:00Z)"},
    {"posted-before", "<iso-date>", "only leads posted before this time"},
    {"prior-draft", "<text>", "the draft to improve"},
    {"qry-path", "<path>", "the quarryctl the unit runs"},
    {"quarry-home", "<path>", "the support folder the unit uses"},
    {"query", "<text>", "only items whose text has these words"},
    {"reply", "unreplied|replied|all", "only leads by whether you replied"},
    {"reset", "", "stop the warm worker and start a new one"},
    {"resume", "", "continue the last Grok session instead of a new one"},
    {"root", "<path>", "the folder to replay in"},
    {"schedule", "manual|every_3_hours|every_6_hours|twice_daily|daily", "when the monitor runs"},
    {"security", "starttls|tls|none", "how the mail connection is secured"},
    {"set", "<tag,tag>", "the tags to set (replacing the old ones)"},
    {"since", "<cursor>", "only steps after this cursor"},
    {"since-hours", "<hours>", "only leads from the last this many hours"},
    {"sort", "<order>", "the order of the items (see the synopsis)"},
    {"source-monitor", "<monitor-id>", "only leads this monitor found"},
    {"stagger-seconds", "<seconds>", "the pause between monitors run together"},
    {"state", "active|archived|all", "only leads in this state"},
    {"style-anchors", "<text,text>", "example replies in your voice"},
    {"supersede", "", "replace a running job of the same surface"},
    {"tag", "<tag>", "only items with this tag"},
    {"target", "codex|claude|cursor|openclaw|hermes", "the agent to configure"},
    {"template", "<template-id>", "start from this template"},
    {"text", "<text>", "the final text"},
    {"timeout", "<seconds>", "how long to wait at most"},
    {"timezone", "<zone>", "an IANA time zone (Europe/Berlin)"},
    {"to", "<address>", "the address lead e-mails go to"},
    {"topic", "<topic-id>", "the help topic"},
    {"tweet-type", "original|with_replies|all", "which kinds of post count"},
    {"unseen-only", "", "only posts not yet seen"},
    {"username", "<name>", "the mail server login"},
    {"voice", "<text>", "how you write, in your words"},
    {"wait", "", "wait until the job ends"},
    {"workflow", "lead_capture|research|setup", "the workflow the context is for"},
    {"yes", "", "go on without asking first (needed off a terminal)"},
};

// Compares each name with the one before it by plain character value. A dash sorts before the
// letters, so "post-id" comes before "posted-after" and "min-views" before "minute"; a name that
// begins another comes first, as "hour" before "hours". A new row has to be placed by the same
// rule, not by how a dictionary would treat the dash.
constexpr bool inNameOrder() {
    // Starts at the second row because each step looks back at i - 1. The test asks for strictly
    // less, so two rows with the same name fail it as well; without that, the lookup would reach
    // just the first of them.
    for (std::size_t i = 1; i < std::size(table); ++i)
        if (!(table[i - 1].name < table[i].name)) return false;
    // Neighbours in strict order put the whole table in strict order, so no other pairs need
    // comparing.
    return true;
}
// Evaluated by the compiler: a misplaced or doubled row stops the build instead of making some
// options quietly impossible to find, and nothing is checked at run time.
static_assert(inNameOrder(), "the option table must stay in name order");

} // namespace

// Gives a view of the table itself, not a copy, so the rows come in the sorted order and the call
// costs nothing that grows with the table.
std::span<const OptionHelp> OptionHelp::all() {
    return table;
}

// The name is matched whole, with its case and without dashes: "json" finds its row, while
// "--json" and "JSON" give null. Callers have to test for null before reading the row; the command
// help does so twice for each option, once for the value and once for the meaning.
const OptionHelp* OptionHelp::find(std::string_view name) {
    // Finds the first row whose name is not less than the one asked for, halving the range at each
    // step. That row is the match if there is one, otherwise merely the place where the name would
    // stand: "lim" lands on "limit". The comparison takes a row on the left and the bare name on
    // the right, so no row has to be made up for the search.
    const auto it = std::lower_bound(
        std::begin(table), std::end(table), name,
        [](const OptionHelp& row, std::string_view key) { return row.name < key; });
    // The end is tested first because a name after the last row, such as "zone" after "yes",
    // leaves nothing to read. The equality test then turns a near miss into null, so "lim" does
    // not pass for "limit".
    return it != std::end(table) && it->name == name ? it : nullptr;
}

} // namespace quarry
