#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarry {

// The commands about the program itself, which open no store and load no library: the
// version, the shell completion scripts and their word lists, and the manual page.
struct ManualCommands {
    using Words = std::vector<std::string>;

    /// The exit status when `arguments` name one of these commands; absent otherwise.
    static std::optional<int> run(const Words& arguments);

    /// The judge backend this process would judge with.
    static std::string judgeBackendInEffect();
};

} // namespace quarry
