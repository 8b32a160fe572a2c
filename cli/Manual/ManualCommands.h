#pragma once

#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The commands about the program itself, which open no store and load no library: the
// version, the shell completion scripts and their word lists, and the manual page.
struct ManualCommands {
    using Words = std::vector<std::string>;

    // Each takes the words after its command (and the program's environment) and gives the
    // exit status.
    static int printVersion(const Words& words, const QuarryEnvironment& environment);
    static int printCompletion(const Words& words);
    static int printCandidates(const Words& words, const QuarryEnvironment& environment);
    static int printManual(const Words& words);

    /// The judge backend a process in this environment would judge with.
    static std::string judgeBackendInEffect(const QuarryEnvironment& environment);
};

} // namespace quarry
