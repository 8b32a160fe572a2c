/*
 * Ties the command words of the lead inbox, identity, voice, reply and contact families to the
 * functions that run them, along with the options and texts their help shows. CommandCatalog.cpp
 * joins this constant array with those of the other areas, so the order here is the order in the
 * usage text. Dispatch looks for a row with a handler under the first two words, then under the
 * first word alone, which is how the hidden one-word rows get whatever their family's other rows
 * do not match. "leads pipeline audit" goes that way: "leads pipeline" is no row, so `runLeads`
 * receives "pipeline" and "audit".
 */
#pragma once

// The rows of the lead inbox, identity and voice, replies and contacts. Included by
// CommandCatalog.cpp only.

#include "cli/CommandCatalogRows.h"
#include "cli/Commands/LeadCommands.h"

// Options that most filters of the lead inbox share.
#define QUARRY_INBOX_FILTERS                                                                       \
    "query state reply source-monitor tag account-tag age posted-after posted-before sort limit"

namespace quarry::commandrows {

// Fields must follow the order in `CommandEntry`, as designated initializers require. A row that
// takes free words also needs an entry under the same words in `freeWordRows`
// (CommandGrammar.cpp), or its limit is zero. Text added after QUARRY_INBOX_FILTERS starts with a
// space, since adjacent literals join and "limit" would run into "cursor". A usage synopsis that
// starts with '|' is joined without a space: "voice get" and "|update ..." print as "voice
// get|update ...", so "voice update" has no usage of its own. `continued` carries its own
// indentation, because only a line feed is put before it.
inline constexpr CommandEntry leadRows[] = {
    // The "leads" words that no row below runs: none, "pipeline audit", or an unknown one.
    {.words = "leads", .hidden = true, .handler = Q::runLeads},
    // Run by the "leads" row; described here for its help and its options.
    {.words = "leads pipeline audit",
     .synopsis = "[--json]",
     .summary = "audit the lead pipeline",
     .options = "json",
     .example = "quarryctl leads pipeline audit"},
    {.words = "leads inbox",
     .synopsis = "[--mode list|triage] [--query t] [--state active|archived|all] [--sort "
                 "newest_post|oldest_post|newest_starred|views|likes|replies|reposts] [--limit n] "
                 "[--cursor c] [--json]",
     .summary = "list the lead inbox",
     .options = QUARRY_INBOX_FILTERS " cursor mode since-hours json",
     .usage =
         CommandUsage{
             .synopsis = "[--query t] [--state active|archived|all]",
             .summary = "list deduped lead inbox",
             .continued =
                 "              [--reply unreplied|replied|all] [--source-monitor id]\n        "
                 "      [--tag t] [--account-tag t] [--age 24h|7d|30d|any]\n              "
                 "[--posted-after iso] [--posted-before iso] [--limit 25] [--json]\n"
                 "              [--sort "
                 "newest_post|oldest_post|newest_starred|views|likes|replies|reposts]"},
     .handler = LeadCommands::runLeadInbox,
     .accepts = "filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor",
     .example = "quarryctl leads inbox --state active --limit 10"},
    {.words = "leads show",
     .synopsis = "<lead-id> [--json]",
     .summary = "a lead with its account's history",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<lead-id> [--json]",
                           .summary = "show lead detail + account history"},
     .handler = LeadCommands::runLeadShow,
     .accepts = "id",
     .example = "quarryctl leads show 1869000000000000001"},
    {.words = "leads update",
     .synopsis = "--action archive|unarchive|set_tags|record_reply <lead-id...> [--note t] "
                 "[--set tag,tag] [--json]",
     .summary = "change leads",
     .options = "action note set yes json",
     .handler = LeadCommands::runLeadUpdate,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit filter-query filter-state filter-reply filter-source-monitor "
                "filter-tag filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor id",
     .example = "quarryctl leads update --action archive 1869000000000000001"},
    {.words = "leads archive",
     .synopsis = "<lead-id...> [--note t] [--json]",
     .summary = "archive leads",
     .options = "note filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor yes json",
     .usage = CommandUsage{.synopsis = "<lead-id…> [--note t] [--json]",
                           .summary = "archive leads (or --filter-* bulk form)",
                           .continued =
                               "                           | --filter-* ... [--note t] [--json]"},
     .handler = LeadCommands::runLeadArchive,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit",
     .example = "quarryctl leads archive --filter-query designer --filter-age 7d"},
    {.words = "leads unarchive",
     .synopsis = "<lead-id...> | --filter-* ... [--json]",
     .summary = "restore archived leads",
     .options = "filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor json",
     .usage = CommandUsage{.synopsis = "<lead-id…> [--json]",
                           .summary = "restore archived leads (or --filter-* bulk form)",
                           .continued = "                           | --filter-* ... [--json]"},
     .handler = LeadCommands::runLeadUnarchive,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit",
     .example = "quarryctl leads unarchive --filter-query designer"},
    {.words = "leads tag",
     .synopsis = "<lead-id...> --set <tag,tag> [--json]",
     .summary = "set lead tags",
     .options = "set filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor yes json",
     .usage = CommandUsage{.synopsis = "<lead-id…> --set <tag,tag> [--json]",
                           .summary = "set lead tags (or --filter-* bulk form)",
                           .continued =
                               "                       | --filter-* ... --set <tag,tag> [--json]"},
     .handler = LeadCommands::runLeadTag,
     .accepts = "query state reply source-monitor tag account-tag age posted-after posted-before "
                "sort limit",
     .example = "quarryctl leads tag 1869000000000000001 --set hot,agency"},
    {.words = "leads replied",
     .synopsis = "<lead-id> [--note t] [--json]",
     .summary = "record a manual reply",
     .options = "note json",
     .usage = CommandUsage{.synopsis = "<lead-id> [--note t] [--json]",
                           .summary = "record a manual reply on a lead"},
     .handler = LeadCommands::runLeadReplied,
     .accepts = "id",
     .example = "quarryctl leads replied 1869000000000000001 --note \"sent a DM\""},
    {.words = "leads export",
     .synopsis = "[inbox filters] [--sort "
                 "newest_post|oldest_post|newest_starred|views|likes|replies|reposts] "
                 "[--format csv] [--limit 1000] [--cursor c] [--json]",
     .summary = "export lead records as CSV",
     .options = QUARRY_INBOX_FILTERS " cursor format json",
     .usage = CommandUsage{.synopsis = "[inbox filters incl. --query] [--format csv]",
                           .summary = "export local lead records as CSV",
                           .continued = "               [--limit 1000] [--json]"},
     .handler = LeadCommands::runLeadExport,
     .accepts = "filter-query filter-state filter-reply filter-source-monitor filter-tag "
                "filter-account-tag filter-age filter-posted-after filter-posted-before "
                "filter-sort filter-limit filter-cursor",
     .example = "quarryctl leads export --state all > leads.csv"},
    {.words = "leads account",
     .synopsis = "get|list|tag|note ... [--sort last_seen|last_starred|last_replied|handle] "
                 "[--json]",
     .summary = "inspect or edit account memory",
     .options = "set note tag has-active-leads reply sort limit json",
     .argument = A::choice,
     .choices = "get list tag note",
     .usage = CommandUsage{.synopsis = "get|list|tag|note ... [--json]",
                           .summary = "inspect or edit account memory"},
     .handler = LeadCommands::runLeadAccount,
     .accepts = "account",
     .example = "quarryctl leads account list --tag agency"},
    // The "identity" words that no row below runs: none, or an unknown one.
    {.words = "identity", .hidden = true, .handler = Q::runIdentity},
    {.words = "identity set",
     .synopsis = "<handle> [--json]",
     .summary = "save your X handle",
     .options = "json",
     .usage = CommandUsage{.synopsis = "<handle> [--json]", .summary = "save the user's X handle"},
     .handler = Q::runIdentitySet,
     .accepts = "handle",
     .example = "quarryctl identity set @you"},
    // The "voice" words that no row below runs: none, or an unknown one.
    {.words = "voice", .hidden = true, .handler = Q::runVoice},
    {.words = "voice bootstrap",
     .synopsis = "<handle> [--json]",
     .summary = "build the voice and offer profile",
     .options = "offer-hint model resume json",
     .usage = CommandUsage{.synopsis = "<handle> [--json]",
                           .summary = "build the local voice + offer profile"},
     .handler = Q::runVoiceBootstrap,
     .accepts = "handle",
     .example = "quarryctl voice bootstrap @you"},
    {.words = "voice get",
     .synopsis = "[--json]",
     .summary = "the voice profile",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|update ... [--json]",
                           .summary = "inspect or edit the local voice profile"},
     .handler = Q::runVoiceGet,
     .example = "quarryctl voice get"},
    {.words = "voice update",
     .synopsis = "[--voice t] [--offer t] [--json]",
     .summary = "edit the voice profile",
     .options = "voice offer style-anchors json",
     .handler = Q::runVoiceUpdate,
     .example = "quarryctl voice update --offer \"design sprints for early teams\""},
    // The "reply" words that no row below runs: none, or an unknown one.
    {.words = "reply", .hidden = true, .handler = Q::runReply},
    {.words = "reply draft",
     .synopsis = "<post-id> [--move reply|quote] [--json]",
     .summary = "draft a reply or quote",
     .options = "move angle instruction prior-draft model resume json",
     .usage = CommandUsage{.synopsis = "<post-id> [--move reply|quote] [--json]",
                           .summary = "draft a manual reply or quote"},
     .handler = Q::runReplyDraft,
     .accepts = "post-id id tell-grok",
     .example = "quarryctl reply draft 1869000000000000001 --move reply"},
    {.words = "reply commit",
     .synopsis = "<post-id> --text \"...\" [--move reply|quote] [--no-open] [--json]",
     .summary = "log the contact, copy the text and open X",
     .options = "text move no-open json",
     .usage = CommandUsage{.synopsis = "<post-id> --text \"...\" [--move reply|quote]",
                           .summary = "return copy/open handoff data and log contact"},
     .handler = Q::runReplyCommit,
     .accepts = "action final-text post-id id contact-id",
     .example =
         "quarryctl reply commit 1869000000000000001 --text \"Happy to help, sent you a DM\""},
    // The "contact" words that no row below runs: none, or an unknown one.
    {.words = "contact", .hidden = true, .handler = Q::runContact},
    {.words = "contact history",
     .synopsis = "<account> [--json]",
     .summary = "contacts with an account",
     .options = "json",
     .usage = CommandUsage{.synopsis = "|undo ... [--json]",
                           .summary = "inspect or undo local contact memory"},
     .handler = Q::runContactHistory,
     .accepts = "account-id account",
     .example = "quarryctl contact history @someone"},
    {.words = "contact undo",
     .synopsis = "<contact-id> [--json]",
     .summary = "undo a logged contact",
     .options = "json",
     .handler = Q::runContactUndo,
     .accepts = "contact-id id",
     .example = "quarryctl contact undo contact-1"},
};

} // namespace quarry::commandrows

#undef QUARRY_INBOX_FILTERS
