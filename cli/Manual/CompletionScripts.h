#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarry {

// Shell completion: the scripts for bash, zsh and fish, which ask the program itself for the
// words that may come next (`quarryctl __complete <index> <words...>`), and those words.
struct CompletionScripts {
    /// The script for `shell` ("bash", "zsh" or "fish"); absent for another shell.
    static std::optional<std::string> script(std::string_view shell);

    /// The candidates for the word at `index` of `words` (words[0] is the program), those
    /// starting with what is typed of it, one each; monitor ids are read from the store under
    /// `support` without writing anything.
    static std::vector<std::string> candidates(const std::vector<std::string>& words,
                                               std::size_t index,
                                               const std::filesystem::path& support);

    /// The ids of the monitors saved under `support`; empty when there is no readable store.
    static std::vector<std::string> monitorIds(const std::filesystem::path& support);
};

} // namespace quarry
