/*
 * Finds out what the output and error streams are attached to and derives the width and colour
 * from it. of does the probing, start adds the environment and keeps the result in a static, and
 * current goes through start. The first call therefore fixes the answer, so start has to run
 * before current for the program's environment to count.
 */
#include "cli/Terminal/TerminalInfo.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quarry {

namespace {

// An empty text, more than five characters, a non-digit or zero gives no value, and the fallback
// width applies.
std::optional<std::size_t> columnsValue(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 5) return std::nullopt;
    std::size_t value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    if (value == 0) return std::nullopt;
    return value;
}

} // namespace

TerminalInfo TerminalInfo::of(int outputFd, int errorFd, const std::optional<std::string>& columns,
                              bool noColour) {
    TerminalInfo info;
    info.outputIsTerminal = ::isatty(outputFd) == 1;
    info.errorIsTerminal = ::isatty(errorFd) == 1;
    winsize size{};
    // A terminal that reports 0 columns counts as one of unknown size.
    if (info.outputIsTerminal && ::ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        info.width = size.ws_col;
    else
        info.width = columnsValue(columns).value_or(fallbackWidth);
    info.colour = info.outputIsTerminal && !noColour;
    return info;
}

const TerminalInfo& TerminalInfo::start(const QuarryEnvironment& environment) {
    // One terminal per process: its answers are read once.
    // A dumb terminal shows escape sequences as they are: it gets none, as with NO_COLOR.
    static const TerminalInfo info = [&] {
        const bool dumb = environment.value("TERM") == std::optional<std::string>("dumb");
        auto out = of(STDOUT_FILENO, STDERR_FILENO, environment.value("COLUMNS"),
                      environment.has("NO_COLOR") || dumb);
        out.dumb = dumb;
        return out;
    }();
    return info;
}

const TerminalInfo& TerminalInfo::current() {
    return start(QuarryEnvironment());
}

} // namespace quarry
