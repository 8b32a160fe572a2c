#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// What the program's standard streams are attached to, read once: whether each is a terminal,
// how many columns the output terminal has, and whether colour may be used on it.
struct TerminalInfo {
    bool outputIsTerminal = false;
    bool errorIsTerminal = false;
    // The terminal's width in cells (its own size, else COLUMNS, else 100).
    std::size_t width = fallbackWidth;
    bool colour = false;
    // TERM=dumb: no colour and no line redrawn in place.
    bool dumb = false;

    static constexpr std::size_t fallbackWidth = 100;

    /// The streams of this process, read once, by the first call of either: `start` where the
    /// program starts, with its environment's COLUMNS and NO_COLOR; `current` answers what was
    /// read, or reads the streams alone (no COLUMNS, colour allowed) in a program never started.
    static const TerminalInfo& start(const QuarryEnvironment& environment);
    static const TerminalInfo& current();

    /// The description of the two descriptors given `columns` (COLUMNS) and whether NO_COLOR
    /// is set.
    static TerminalInfo of(int outputFd, int errorFd, const std::optional<std::string>& columns,
                           bool noColour);

    /// Text clipped to the width on a terminal; through a pipe or into a file, nothing is cut.
    std::optional<std::size_t> clipWidth() const {
        return outputIsTerminal ? std::optional(width) : std::nullopt;
    }
};

} // namespace quarry
