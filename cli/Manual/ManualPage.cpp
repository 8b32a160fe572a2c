#include "cli/Manual/ManualPage.h"

#include <string_view>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "cli/CommandCatalog.h"

namespace quarry {

namespace {

// Text as roff reads it literally: backslashes doubled, hyphens as minus signs where options
// are written, and no line starting with a control character.
std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

} // namespace

std::string ManualPage::roff() {
    std::string out;
    out += ".TH QUARRYCTL 1 \"\" \"quarryctl " + std::string(ContractRegistry::binaryVersion) +
           "\" \"User Commands\"\n";
    out += ".SH NAME\nquarryctl \\- find leads on X from the command line\n";
    out += ".SH SYNOPSIS\n.B quarryctl\n.I command\n.RI [ options ]\n";
    out += ".SH DESCRIPTION\n"
           "quarryctl runs saved monitors that search X for posts, judges them, and keeps the "
           "leads found in a local store that the Quarry desktop app shares. Every command "
           "prints a one-line summary first; listings print their items below it, clipped to "
           "the terminal's width on a terminal. With \\fB\\-\\-json\\fR a command prints one "
           "JSON record instead.\n";
    out += ".SH COMMANDS\n";
    for (const auto& entry : CommandCatalog::entries()) {
        out += ".TP\n.B " + escaped(entry.words);
        if (!entry.synopsis.empty()) out += "\n" + escaped(entry.synopsis);
        out += "\n" + escaped(entry.summary) + ".\n";
    }
    out += ".SH OPTIONS\n"
           ".TP\n.B \\-\\-json\nPrint the command's result as one JSON record.\n"
           ".TP\n.B \\-\\-version\nPrint the version, build, support folder and judge "
           "backend.\n";
    out += ".SH ENVIRONMENT\n"
           ".TP\n.B QUARRY_HOME\nThe support folder holding the stores (default "
           "\\fI$XDG_DATA_HOME/Quarry\\fR, else \\fI~/.local/share/Quarry\\fR).\n"
           ".TP\n.B COLUMNS\nThe width listings are clipped to when the terminal does not "
           "tell its own.\n"
           ".TP\n.B NO_COLOR\nWhen set, listings are never coloured.\n"
           ".TP\n.B QUARRY_JUDGE_ENDPOINT\nThe judge service to judge posts with.\n";
    out += ".SH EXIT STATUS\n0 when the command succeeded, 1 when an operation failed, 2 for a "
           "usage error or an unknown command.\n";
    out += ".SH FILES\n.TP\n.I share/bash-completion/completions/quarryctl\n"
           ".TQ\n.I share/zsh/site-functions/_quarryctl\n"
           ".TQ\n.I share/fish/vendor_completions.d/quarryctl.fish\n"
           "Shell completion, also printed by \\fBquarryctl completion\\fR "
           "\\fIbash\\fR|\\fIzsh\\fR|\\fIfish\\fR.\n";
    out += ".SH SEE ALSO\n.BR Quarry (1)\n";
    return out;
}

} // namespace quarry
