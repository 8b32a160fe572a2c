/*
 * Asks a yes-or-no question before a change and ends the command unless the answer is yes. With
 * --yes nothing is asked; without a terminal for both input and error output the command fails at
 * once instead of waiting.
 */
#include "cli/Confirmation.h"

#include <poll.h>
#include <unistd.h>

#include "QuarryCore/Text/Text.h"
#include "cli/CLIOutput.h"

namespace quarry::Confirmation {

namespace {

// Long enough for a person to read the question, never a wait without end.
constexpr int answerSeconds = 600;

} // namespace

bool canAsk() {
    return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
}

bool readYes(int seconds) {
    std::string line;
    for (;;) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        // The wait starts afresh for each byte, and running out of time or a failed poll counts as
        // no.
        if (::poll(&fd, 1, seconds * 1000) <= 0) return false;
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n') break;
        if (line.size() < 16) line += c;
    }
    const auto word = Text::lowercased(Text::trimWhitespaceAndNewlines(line));
    return word == "y" || word == "yes";
}

void require(const std::string& question, const Options& options) {
    if (options.flag("yes")) return;
    if (!canAsk())
        failUsageWithFix(question + " No one is at a terminal to answer, so nothing was changed.",
                         "give --yes to go on without the question", options);
    CLIOutput::errorText(question + " [y/N] ");
    if (readYes(answerSeconds)) return;
    failLead("Not confirmed; nothing was changed.", "CLI_NOT_CONFIRMED", options, 1);
}

} // namespace quarry::Confirmation
