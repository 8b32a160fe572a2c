/*
 * Holds the help texts shown to agents and users and serves them as one constant table. Each body
 * is written by its own function, and a builder joins it with a title, related tools, related
 * topics and search keywords. The table is built on the first call that needs it; lookup, the id
 * and title list and the tool set then read that same table. Wording and order here have effects
 * elsewhere, since the search scores the words, quotes each body's first line and takes a topic's
 * first tool as its suggested next step.
 */
#include "QuarryCore/Help/HelpTopicRegistry.h"

#include "QuarryCore/Help/HelpSchemaSnippets.h"
#include "QuarryCore/Help/HelpTopicId.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::HelpTopicRegistry {

namespace {

// The bodies are written for agents and users alike. Words that the search weighs ("grok",
// "doctor", "warm") appear only where a topic is meant to be found by them.

std::string setupGrokBody() {
    // The compiler joins neighbouring literals, so a line of the body ends where `\n` is written,
    // not where the source wraps; a missing space at a wrap would run two words together.
    // Everything up to the first `\n` is what a search hit shows as its suggested answer, so that
    // line has to make sense alone. The fenced prompt has its own numbering and repeats the
    // install and sign-in steps because it is pasted elsewhere without the text around it.
    return "What Quarry needs: the local Grok Build CLI, signed in with your existing X/Grok "
           "access. Quarry reads X through Grok on this computer \u2014 no X API keys, no "
           "developer account. Your searches go to xAI through that CLI under your own sign-in; "
           "the posts found are kept on this computer. Browser sign-in stays with you; Quarry "
           "only detects readiness.\n"
           "\n"
           "1. Install Grok Build (xAI's official command):\n"
           "   `curl -fsSL https://x.ai/cli/install.sh | bash`\n"
           "2. Sign in: run `grok` once and finish the browser sign-in with your X/Grok account "
           "(`grok login` also works where your installed CLI supports it).\n"
           "3. Verify locally (no Grok call): `quarryctl doctor --json`\n"
           "4. Prove auth with one explicit smoke probe: `quarryctl doctor --full --json`\n"
           "\n"
           "Prefer to have your coding agent do it? Paste this prompt into Claude, Codex, Cursor, "
           "or your agent:\n"
           "```\n"
           "Please finish Quarry setup on this Linux computer.\n"
           "Goal: make the Grok Build CLI available locally so Quarry can use my existing "
           "Grok/X access. Never ask for or store my X password, Grok session, API key or any "
           "other credential; browser sign-in is mine to complete.\n"
           "Steps:\n"
           "1. Check: `command -v grok && grok --version`\n"
           "2. If `grok` is missing, install it with the official command: "
           "`curl -fsSL https://x.ai/cli/install.sh | bash`\n"
           "3. Verify again: `command -v grok && grok --version`\n"
           "4. Start `grok` so I can complete browser sign-in (`grok login` is also fine where "
           "supported).\n"
           "5. After sign-in, run the smoke check: `grok -p \"Reply with the single token "
           "QUARRY_READY\" -m grok-build --output-format plain`\n"
           "6. Report only whether setup is ready and, if not, the next exact command. Do not "
           "modify Quarry's saved monitors, leads, drafts or local data.\n"
           "```\n"
           "\n"
           "Grok CLI documentation: https://docs.x.ai/docs/grok-cli\n"
           "Low-level readiness probe: `doctor(scope: \"detect\")` or `quarryctl detect --json`.";
}

std::string mcpInstallBody() {
    // The config sample is JSON inside a C++ string: each inner quote needs its backslash, and the
    // three opening braces need their three closing ones, or the pasted text will not parse. In a
    // search for "install" this topic scores 19 (id 8, title 5, keyword 4, text 2), ahead of
    // setup_grok with 6 (keyword 4, text 2).
    return "Run `quarryctl mcp install --target cursor|codex|claude|openclaw|hermes` for a "
           "ready-to-paste config.\n"
           "\n"
           "Minimum config:\n"
           "`{ \"mcpServers\": { \"quarry\": { \"command\": \"/path/to/quarryctl\", \"args\": "
           "[\"mcp\"] } } }`\n"
           "\n"
           "Quarry never writes host config files automatically.";
}

std::string xApiFallbackBody() {
    // This body mentions Grok, so a search for "grok" also finds this topic, but with only the 2
    // points for text, well behind setup_grok at 19.
    return "When Grok quota is exhausted, Quarry can harvest via your own X API Bearer Token at "
           "X's direct rate ($0.005 per search result).\n"
           "\n"
           "- Save a token: `quarryctl credentials x-api set` with `QUARRY_X_API_KEY` in the "
           "environment, or in the app under Settings \u2192 Verify & Save.\n"
           "- Modes: `quarryctl grok x-api-mode disabled|fallback|always`.\n"
           "- Check posture: `quarryctl grok health --json` and `quarryctl doctor --json`.\n"
           "- Remove: `quarryctl credentials x-api forget`.\n"
           "\n"
           "The key is encrypted on this computer only. Quarry never uploads it. Relevance judging "
           "stays on the hosted GLM path \u2014 BYOK changes retrieval only.";
}

std::string warmGrokBody() {
    // The words "acp", "session" and "reset" are in neither id nor title, so each earns 6 here: 4
    // as a keyword and 2 as text. "warm" is in all of them and earns 19.
    return "The engine may start or reuse a resident ACP stdio worker for lower latency when "
           "Grok is called.\n"
           "\n"
           "Use `quarryctl grok warm --reset` after auth errors. Session bookkeeping is internal; "
           "`grok_ask` prefers a warm worker by default (`preferWarm: true`).";
}

std::string schemasErrorsBody() {
    // The literals before the `+` are joined first, and the `+` then works because its right side
    // is a std::string. The values block comes from the shared function, so this topic and
    // lead_workflows show the same text. It has no final newline, so neither does this body.
    return "MCP: `structuredContent` is authoritative; `content[0].text` is a human summary.\n"
           "\n"
           "Tool errors: `isError: true` + `structuredContent.error` (ErrorEnvelope).\n"
           "Recovery: `error_explain(code)` \u2192 `help(topic: helpRef)` \u2192 `doctor` when "
           "readiness unknown.\n"
           "\n"
           "Generated schemas: `docs/generated/qry/mcp-tools.json`, `error-codes.json`.\n"
           "\n" +
           HelpSchemaSnippets::canonicalMonitorValues();
}

std::string agentWorkflowsBody() {
    // Topic ids and tool names inside the text are plain words: renaming a constant in HelpTopicId
    // leaves `agent_workflows` here unchanged. In the hot path three calls come before
    // `reply_draft`, which matches the stated limit of three reads.
    return "Onboarding: `mcp_hello` \u2192 `context(mode: \"quickstart\")` \u2192 "
           "`help(topic: \"agent_workflows\")` \u2192 `doctor` \u2192 `context(mode: \"self\")` "
           "after errors.\n"
           "\n"
           "Lead capture hot path (\u22643 reads): `mcp_hello` \u2192 "
           "`context(mode: \"quickstart\")` \u2192 `lead_inbox(mode: \"triage\")` \u2192 "
           "`reply_draft` on a chosen postId. Prefer triage over raw `monitor_feed` for "
           "decisions.\n"
           "\n"
           "Search: `x_search` for a query.\n"
           "\n"
           "Routing: product questions \u2192 help; readiness \u2192 doctor; recovery \u2192 "
           "`context(mode: \"self\")`.";
}

std::string leadWorkflowsBody() {
    // The opening paragraph is a single line up to its `\n`, so a search hit quotes all of it.
    // That `\n` also starts the values block on a line of its own; of the two after the block, the
    // first ends its last line and the second leaves a blank one. Related tools are not searched
    // by themselves, so "voice" scores here only through this text, with 2 points.
    return "Fast setup lane: `context(mode: \"pack\")` collapses local monitor/template/unseen "
           "state; `monitor_draft` turns one natural-language intent into a ready "
           "`monitor_create` payload (omit find to list templates). Validate before write with "
           "`monitor_create(dryRun:true)`; preview readiness with `audit(mode: \"monitor\")` or "
           "`audit(mode: \"pipeline\")`. Persist with `monitor_create` (PATCH by id), then run "
           "only when the user wants a live harvest via `monitor_run`.\n" +
           HelpSchemaSnippets::canonicalMonitorValues() +
           "\n"
           "\n"
           "Headless loop: `voice(handle:...)` -> `voice_bootstrap` -> `monitor_draft` -> "
           "`monitor_create` -> `monitor_run` -> `lead_inbox(mode:triage)` -> `reply_draft` -> "
           "`lead_account` -> `reply_commit`.\n"
           "Scheduled loop: `monitor_schedule(action: \"fire_due\")` fires due monitors and "
           "returns count-based notification decisions.\n"
           "Background runner: `quarryctl monitor launchd print|status|install|uninstall` manages "
           "the "
           "systemd user timer that calls the scheduled loop.\n"
           "Monitor reading: `monitor_feed(match: \"strong\")` returns strong caught posts plus "
           "global unseen counts; `monitor_post` marks seen, stars, hides or unhides posts in "
           "bulk.\n"
           "Digest: `lead_inbox(mode:digest, sinceHours, modes)` returns strong matches grouped "
           "by monitor, the same shape the daily e-mail uses; `modes: [\"instant\"]` for only the "
           "fast-lane monitors or `[\"digest\"]` for the daily roll-up; each monitor's cadence is "
           "set through `emailDelivery` (digest, instant or off) on `monitor_create`; there is no "
           "ranking and relevance is always strong-match.\n"
           "Reply hand-offs are manual only: no MCP or command-line tool sends replies, opens "
           "browsers or touches the clipboard.\n"
           "Voice: `voice_bootstrap` saves a single local VoiceProfile; `voice` reads or edits "
           "voice, offer, style anchors and identity handle.\n"
           "Contacts: `reply_commit` logs a confirmed contact and returns "
           "`{openURL, copyText}` as data; `reply_commit(action:undo)` flips that contact to "
           "false and reverses the replied mark.\n"
           "\n"
           "Lead inbox: `lead_inbox` defaults to mode:list (all active leads, newest source post "
           "first); opt-in filters (query, state, reply, source monitor, tag, age) narrow it; "
           "`format:csv` exports locally; `mode:digest` returns monitor-grouped strong matches; "
           "`mode:triage` ranks fleet-wide reply candidates over the live caught-post feed "
           "(preferred for agent decisions); `lead_get` shows the source post plus the full "
           "account history.\n"
           "Triage: `lead_update(action:archive|unarchive|set_tags|record_reply)` with bulk "
           "leadId or filter for archive and tags.\n"
           "Account memory: `lead_account` without id lists summary rows; with id it returns the "
           "full history including contacts; `action:set_tags` or `action:set_note` mutates "
           "account memory.\n"
           "\n"
           "Monitor verbs live under `quarryctl monitor ...`; lead inbox, account and export "
           "verbs under `quarryctl leads ...`; reply, voice, identity and contact verbs under "
           "`quarryctl reply ...`, `quarryctl voice ...`, `quarryctl identity ...` and "
           "`quarryctl contact ...`; MCP tools and command-line verbs share the same local "
           "store.";
}

std::vector<HelpTopic> buildTopics() {
    // The std::string constructor that takes a string_view is explicit, so the braces below would
    // not compile with the bare constants.
    auto id = [](std::string_view v) { return std::string(v); };
    // Fields are given by position: id, title, body, related tools, related topics, keywords. The
    // last three have the same type, so swapping them compiles without a warning sign. Entry order
    // decides ties: "workflows" gives agent_workflows and lead_workflows 8 + 5 + 2 = 15 each, and
    // the earlier entry is listed first. Keywords can add words that a body lacks, such as
    // "sighting", which then scores 4 + 2 = 6. They may have capitals, as `structuredContent`
    // does, because scoring lowers them.
    return {
        {id(HelpTopicId::setupGrok),
         "Set up Grok for Quarry",
         setupGrokBody(),
         {"doctor", "error_explain"},
         {id(HelpTopicId::mcpInstall), id(HelpTopicId::agentWorkflows)},
         {"grok", "install", "login", "auth", "detect", "doctor", "setup", "agent", "prompt"}},
        {id(HelpTopicId::mcpInstall),
         "Install Quarry MCP for your agent",
         mcpInstallBody(),
         {"mcp_hello"},
         {id(HelpTopicId::setupGrok), id(HelpTopicId::agentWorkflows)},
         {"mcp", "cursor", "codex", "claude", "openclaw", "hermes", "install", "config"}},
        {id(HelpTopicId::xApiFallback),
         "X API harvest fallback (BYOK)",
         xApiFallbackBody(),
         {"doctor", "mcp_hello"},
         {id(HelpTopicId::setupGrok)},
         {"x api", "byok", "bearer", "fallback", "credentials", "quota", "harvest"}},
        {id(HelpTopicId::warmGrok),
         "Warm Grok worker",
         warmGrokBody(),
         {"grok_ask"},
         {id(HelpTopicId::setupGrok)},
         {"warm", "worker", "acp", "session", "reset"}},
        {id(HelpTopicId::schemasErrors),
         "Schemas and errors",
         schemasErrorsBody(),
         {"error_explain", "mcp_hello", "doctor"},
         {id(HelpTopicId::agentWorkflows)},
         {"schema", "error", "envelope", "structuredContent", "recovery"}},
        {id(HelpTopicId::agentWorkflows),
         "Recommended agent workflows",
         agentWorkflowsBody(),
         {"mcp_hello", "context", "help", "doctor", "x_search"},
         {id(HelpTopicId::setupGrok), id(HelpTopicId::schemasErrors),
          id(HelpTopicId::leadWorkflows)},
         {"workflow", "agent", "onboarding", "routing", "sequence"}},
        {id(HelpTopicId::leadWorkflows),
         "Monitor-backed lead workflows",
         leadWorkflowsBody(),
         {"context", "monitor_draft", "monitor_create", "monitor_get", "monitor_delete",
          "monitor_run", "monitor_schedule", "monitor_feed", "monitor_post", "audit", "lead_inbox",
          "lead_get", "lead_update", "reply_draft", "reply_commit", "lead_account", "voice",
          "voice_bootstrap"},
         {id(HelpTopicId::agentWorkflows), id(HelpTopicId::schemasErrors)},
         {"lead", "monitor", "inbox", "account", "sighting", "dedupe", "sales"}},
    };
}

} // namespace

const std::vector<HelpTopic>& topics() {
    // A function-local static: built once, safe against a race.
    static const std::vector<HelpTopic> table = buildTopics();
    // The reference stays valid until static objects are destroyed at exit, and readers need no
    // lock because the table is const. If building throws, the next call tries again.
    return table;
}

std::optional<HelpTopic> topic(std::string_view id) {
    for (const auto& t : topics())
        if (Text::canonicallyEqual(t.id, id)) return t;
    return std::nullopt;
}

std::vector<HelpTopicRef> topicRefs() {
    std::vector<HelpTopicRef> out;
    // Copies only these two strings, which spares a caller that just lists topics from copying the
    // long bodies.
    for (const auto& t : topics()) out.push_back({t.id, t.title});
    return out;
}

// The set merges repeats and sorts by name: `doctor` is listed by four topics but appears once,
// and `audit` comes first. Only the relatedTools lists are read, so a tool named just in a body
// does not count as covered.
std::set<std::string> toolsCovered() {
    std::set<std::string> out;
    for (const auto& t : topics()) out.insert(t.relatedTools.begin(), t.relatedTools.end());
    return out;
}

} // namespace quarry::HelpTopicRegistry
