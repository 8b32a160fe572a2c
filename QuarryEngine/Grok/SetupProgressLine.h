#pragma once

#include <string>

#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// Where a progress line of the Grok set-up came from. The cases avoid the names of the C
// stream macros; their texts are "stdout", "stderr" and "status".
QY_ENUM(SetupProgressStream, (standardOutput, "stdout"), (standardError, "stderr"),
        (status, "status"))

// One line shown in the set-up screen's progress view.
struct SetupProgressLine {
    using Stream = SetupProgressStream;

    Stream stream = Stream::status;
    // The line, without its line break.
    std::string text;

    static SetupProgressLine status(std::string text) { return {Stream::status, std::move(text)}; }
    bool operator==(const SetupProgressLine&) const = default;
};

} // namespace quarry
