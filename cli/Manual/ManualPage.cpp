/*
 * Builds the quarryctl manual page as one string of roff source, section by section in reading
 * order. The command section is generated from CommandCatalog and the environment section from the
 * table here, while the other sections are fixed text. Plain text passes through escaped() as it
 * is written. Fixed text and the meanings in the table already contain roff markup and are added
 * untouched, so the two kinds must not be mixed up.
 */
#include "cli/Manual/ManualPage.h"

#include <string_view>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Version/ProjectVersion.h"
#include "cli/CommandCatalog.h"

namespace quarry {

namespace {

// Text as roff reads it literally: backslashes doubled, hyphens as minus signs where options
// are written, and no line starting with a control character.
std::string escaped(std::string_view text) {
    std::string out;
    // Works a byte at a time and changes only backslash and hyphen, so other bytes pass through as
    // they are. "--json" becomes "\-\-json", and a backslash becomes \e, which roff prints as its
    // escape character.
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A line opening with a dot or an apostrophe would be read as a roff request and vanish from
    // the page. The zero-width \& in front prevents that, so ".json" becomes "\&.json". Only the
    // start of the whole text is checked, so callers pass text that is a single line.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

} // namespace

// Pairs of a plain variable name and a meaning written in roff. roff() escapes the name but not
// the meaning, so a new row must carry its own markup: \\fB and \\fI to change font, \\fR to go
// back, and \\- for a hyphen within a command's words. The page keeps the order of the rows.
const std::vector<std::pair<std::string, std::string>>& ManualPage::environmentVariables() {
    // Built once, on the first call, and kept until the program ends, so the returned reference
    // stays valid for callers.
    static const std::vector<std::pair<std::string, std::string>> variables = {
        {"QUARRY_HOME", "The support folder holding the stores (default "
                        "\\fI$XDG_DATA_HOME/Quarry\\fR, else \\fI~/.local/share/Quarry\\fR)."},
        {"QUARRY_DEBUG", "Set to 1, the log also holds debug lines."},
        {"QUARRY_X_API_KEY", "The X API v2 Bearer Token that \\fBcredentials x\\-api set\\fR "
                             "checks and stores; searches go to the X API with it."},
        {"QUARRY_X_API_BASE_URL", "The X API's address (https; http only to this machine)."},
        {"QUARRY_LLM_BASE_URL", "The base address of an OpenAI-compatible judge, overriding "
                                "\\fISettings/judge.json\\fR for one process."},
        {"QUARRY_LLM_MODEL", "The judge model, likewise."},
        {"QUARRY_LLM_API_KEY", "The judge's key, which \\fBcredentials llm set\\fR checks and "
                               "stores sealed."},
        {"QUARRY_JUDGE_ENDPOINT", "The judge service to judge posts with; it is used first when "
                                  "set."},
        {"QUARRY_JUDGE_TOKEN", "The judge service's token."},
        {"QUARRY_JUDGE_MODEL", "The model the judge service is asked to use."},
        {"QUARRY_REPLY_ENDPOINT", "The fast reply service that drafts monitors and replies."},
        {"QUARRY_REPLY_TOKEN", "The reply service's token."},
        {"QUARRY_EMAIL_ENDPOINT", "The address of the e-mail and support service."},
        {"QUARRY_SMTP_PASSWORD", "The mail server's password, read by \\fBemail smtp set\\fR "
                                 "(never a word of the command) and stored sealed."},
        {"QUARRY_SMTP_CA_FILE", "A PEM file of the certificate authorities the mail server's "
                                "certificate is checked against, in place of the system's."},
        {"QUARRY_GROK_INSTALL_URL", "The address of the Grok CLI's install script (https; http "
                                    "only to this machine)."},
        {"QUARRY_INSTALL_ID", "The identifier this installation gives the hosted services, in "
                              "place of the one it keeps."},
        {"QUARRY_UPDATE_FEED", "The desktop app's update feed (https, or http only to this "
                               "machine); not read where a package manager installed Quarry."},
        {"QUARRY_UPDATE_KEY", "The Base64 of the Ed25519 public key the updates are signed with."},
        {"QUARRY_REDUCE_MOTION", "Set to 1, the desktop app shows no animation."},
        {"TZ", "The time zone schedules and times are shown in."},
        {"COLUMNS", "The width listings are clipped to when the terminal does not tell its own."},
        {"NO_COLOR", "When set, listings are never coloured."},
        {"TERM", "Set to dumb, listings are never coloured either."},
    };
    return variables;
}

std::string ManualPage::roff() {
    // roff recognises a request only at the start of a line, so each block appended below ends
    // with a newline before the next one begins.
    std::string out;
    // The title line takes the page name, section, date, source and manual name. The last three
    // are quoted because an argument with spaces would otherwise be split.
    out += ".TH QUARRYCTL 1 \"" + std::string(QUARRY_RELEASE_DATE) + "\" \"quarryctl " +
           std::string(ContractRegistry::binaryVersion) + "\" \"User Commands\"\n";
    // The "name \- description" form is what whatis and apropos index, so it should stay on one
    // line with the escaped hyphen.
    out += ".SH NAME\nquarryctl \\- find leads on X from the command line\n";
    // .RI alternates roman and italic and joins its arguments without spaces, giving [options]
    // with only the word in italics.
    out += ".SH SYNOPSIS\n.B quarryctl\n.I command\n.RI [ options ]\n";
    out += ".SH DESCRIPTION\n"
           "quarryctl runs saved monitors that search X for posts, judges them, and keeps the "
           "leads found in a local store that the Quarry desktop app shares. Every command "
           "prints a one-line summary first; listings print their items below it, clipped to "
           "the terminal's width on a terminal. With \\fB\\-\\-json\\fR a command prints one "
           "JSON record instead.\n";
    out += ".SH COMMANDS\n";
    // Commands appear in the catalogue's order. Only words, synopsis and summary are used here, so
    // an entry's option list reaches the page only as far as its synopsis mentions it.
    for (const auto& entry : CommandCatalog::entries()) {
        // .TP makes the next line the hanging label, here the command words in bold. The synopsis
        // and summary that follow become the indented body, and a command without a synopsis must
        // not leave a blank line there.
        out += ".TP\n.B " + escaped(entry.words);
        if (!entry.synopsis.empty()) out += "\n" + escaped(entry.synopsis);
        // The full stop is added here, so a catalogue summary is written without one.
        out += "\n" + escaped(entry.summary) + ".\n";
    }
    // These options are described by hand and not drawn from the catalogue, so a change to one of
    // them has to be repeated here.
    out += ".SH OPTIONS\n"
           ".TP\n.B \\-\\-json\nPrint the command's result as one JSON record.\n"
           ".TP\n.B \\-\\-quiet\nPrint only results and errors: no progress line, no notes "
           "and no log lines.\n"
           ".TP\n.B \\-\\-verbose\nCopy the log lines to standard error on a terminal too.\n"
           ".TP\n.B \\-\\-version\nPrint the version, build, support folder and judge "
           "backend.\n";
    out += ".SH ENVIRONMENT\n";
    // The meaning is added raw because escaping it would print its font changes as visible text.
    for (const auto& [name, meaning] : environmentVariables())
        out += ".TP\n.B " + escaped(name) + "\n" + meaning + "\n";
    // Fixed text, tied to no constant in the code: if the exit statuses or the error format
    // change, this paragraph must be edited too.
    out += ".SH EXIT STATUS\n0 when the command succeeded, 1 when an operation failed (a record "
           "not found included), 2 for a usage error or an unknown command. A failed operation "
           "prints nothing on standard output; standard error gets \\fBerror: CODE: message\\fR "
           "and what to do about it on the next line.\n";
    // .TQ adds another label to the entry opened by .TP, so the three completion paths share the
    // one description after them.
    out += ".SH FILES\n"
           ".TP\n.I ~/.local/share/Quarry\n"
           "The support folder when neither \\fBQUARRY_HOME\\fR nor \\fBXDG_DATA_HOME\\fR is "
           "set: the stores, \\fISettings/\\fR and the log \\fILogs/quarry.log\\fR.\n"
           ".TP\n.I /usr/share/bash\\-completion/completions/quarryctl\n"
           ".TQ\n.I /usr/share/zsh/vendor\\-completions/_quarryctl\n"
           ".TQ\n.I /usr/share/fish/vendor_completions.d/quarryctl.fish\n"
           "Shell completion, also printed by \\fBquarryctl completion\\fR "
           "\\fIbash\\fR|\\fIzsh\\fR|\\fIfish\\fR.\n"
           ".TP\n.I /usr/lib/quarry/modules/libquarry\\-zones.so\n"
           "The time-zone module the programs load on first use.\n";
    // .BR alternates bold and roman, so the page name is bold and its section number is not.
    out += ".SH SEE ALSO\n.BR Quarry (1)\n";
    return out;
}

} // namespace quarry
