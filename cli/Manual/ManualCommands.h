#pragma once

#include <string>
#include <vector>

namespace quarry {

// The commands about the program itself, which open no store and load no library: the
// version, the shell completion scripts and their word lists, and the manual page.
struct ManualCommands {
    using Words = std::vector<std::string>;

    // Each takes the words after its command and gives the exit status.
    static int printVersion(const Words& words);
    static int printCompletion(const Words& words);
    static int printCandidates(const Words& words);
    static int printManual(const Words& words);

    /// The judge backend this process would judge with.
    static std::string judgeBackendInEffect();
};

} // namespace quarry
