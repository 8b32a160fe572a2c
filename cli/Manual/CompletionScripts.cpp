#include "cli/Manual/CompletionScripts.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "cli/CommandCatalog.h"
#include "cli/Help/PeopleHelp.h"
#include "cli/Options.h"

namespace quarry {

namespace {

namespace fs = std::filesystem;

// The scripts hand every word back to the program and take its answer one word a line. No
// word of the answer is ever expanded or evaluated: monitor ids are outside data.
constexpr std::string_view bashScript = R"BASH(# bash completion for quarryctl
_quarryctl() {
    local line
    COMPREPLY=()
    while IFS= read -r line; do
        # A word with characters the shell would read specially is inserted quoted.
        if [[ $line == *[!A-Za-z0-9._:/@=+,-]* ]]; then
            printf -v line '%q' "$line"
        fi
        COMPREPLY+=("$line")
    done < <(quarryctl __complete "$COMP_CWORD" "${COMP_WORDS[@]:0:COMP_CWORD+1}" 2>/dev/null)
}
complete -o default -F _quarryctl quarryctl
)BASH";

constexpr std::string_view zshScript = R"ZSH(#compdef quarryctl
# zsh completion for quarryctl
_quarryctl() {
    local -a candidates
    candidates=("${(@f)$(quarryctl __complete $((CURRENT - 1)) "${(@)words[1,CURRENT]}" 2>/dev/null)}")
    candidates=(${candidates:#})
    if (( ${#candidates} )); then
        compadd -- "${candidates[@]}"
    else
        _files
    fi
}
if [[ $zsh_eval_context[-1] == loadautofunc ]]; then
    _quarryctl "$@"
else
    compdef _quarryctl quarryctl
fi
)ZSH";

constexpr std::string_view fishScript = R"FISH(# fish completion for quarryctl
function __quarryctl_complete
    set -l words (commandline -opc)
    set -l current (commandline -ct)
    quarryctl __complete (count $words) $words $current 2>/dev/null
end
complete -c quarryctl -f -a '(__quarryctl_complete)'
)FISH";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Words that could not travel one a line are left out.
bool isPlainWord(std::string_view word) {
    return !word.empty() && std::none_of(word.begin(), word.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

void addMatching(std::vector<std::string>& out, std::string_view word, std::string_view typed) {
    if (!startsWith(word, typed) || !isPlainWord(word)) return;
    if (std::find(out.begin(), out.end(), word) == out.end()) out.emplace_back(word);
}

// Options whose value is a monitor's id.
bool takesMonitorId(std::string_view option) {
    return option == "--monitor-id" || option == "--source-monitor";
}

// The bytes of `file`, read without taking any lock or writing anything.
std::optional<std::string> readOnly(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::optional<std::string> CompletionScripts::script(std::string_view shell) {
    if (shell == "bash") return std::string(bashScript);
    if (shell == "zsh") return std::string(zshScript);
    if (shell == "fish") return std::string(fishScript);
    return std::nullopt;
}

std::vector<std::string> CompletionScripts::monitorIds(const fs::path& support) {
    if (auto ids = LeadStoreDatabase::monitorIds(support / "Monitors" / "monitor-store.sqlite"))
        return *ids;
    // No database yet: the exchange file the store will import.
    const auto bytes = readOnly(support / "Monitors" / "monitor-store.json");
    if (!bytes || bytes->empty()) return {};
    // The store is written pretty-printed with its keys sorted: the monitors are one top-level
    // object, found without parsing the posts before it (the file can be large).
    std::string_view text = *bytes;
    constexpr std::string_view opening = "\n  \"monitors\": {";
    const auto begin = text.find(opening);
    std::string_view object = text;
    bool whole = true;
    if (begin != std::string_view::npos) {
        const auto start = begin + opening.size() - 1;
        const auto end = text.find("\n  }", start);
        if (end != std::string_view::npos) {
            object = text.substr(start, end + 4 - start);
            whole = false;
        }
    }
    boost::system::error_code ec;
    const auto value = boost::json::parse(object, ec);
    if (ec || !value.is_object()) return {};
    const boost::json::object* monitors = &value.as_object();
    if (whole) {
        const auto* inner = monitors->if_contains("monitors");
        if (!inner || !inner->is_object()) return {};
        monitors = &inner->as_object();
    }
    std::vector<std::string> out;
    for (const auto& [key, monitor] : *monitors) out.emplace_back(key);
    return out;
}

std::vector<std::string> CompletionScripts::candidates(const std::vector<std::string>& words,
                                                       std::size_t index, const fs::path& support) {
    std::vector<std::string> out;
    if (index == 0) return out;
    const std::string typed = index < words.size() ? words[index] : "";
    auto word = [&](std::size_t i) -> std::string_view {
        return i < words.size() && i < index ? std::string_view(words[i]) : std::string_view();
    };
    if (index == 1) {
        for (const auto command : CommandCatalog::commands()) addMatching(out, command, typed);
        addMatching(out, "--version", typed);
        addMatching(out, "--help", typed);
        return out;
    }
    const std::string first(word(1));
    if (first == "help") {
        if (index == 2 && !startsWith(typed, "-")) {
            // Whatever `help` answers: its own commands, every command and every topic.
            for (const auto sub : CommandCatalog::subcommands(first)) addMatching(out, sub, typed);
            for (const auto command : CommandCatalog::commands()) addMatching(out, command, typed);
            for (const auto& topic : PeopleHelp::topics()) addMatching(out, topic.id, typed);
            return out;
        }
        // "help monitor run <TAB>" completes as "monitor run <TAB>" would, without options.
        if (index > 2 && word(2) != "search" && word(2) != "get" && !startsWith(typed, "-")) {
            std::vector<std::string> asked(words);
            asked.erase(asked.begin() + 1);
            for (auto& candidate : candidates(asked, index - 1, support))
                if (!startsWith(candidate, "-")) addMatching(out, candidate, typed);
            return out;
        }
    }
    // A sub-command of several words is offered one word at a time ("run", then "list").
    const auto subcommands = CommandCatalog::subcommands(first);
    const CommandEntry* entry = nullptr;
    std::size_t freeStart = 2;
    if (index >= 3) entry = CommandCatalog::find(first + " " + std::string(word(2)));
    if (entry)
        freeStart = 3;
    else
        entry = CommandCatalog::find(first);
    if (index == 2 && !subcommands.empty() && !startsWith(typed, "-")) {
        for (const auto sub : subcommands) addMatching(out, sub.substr(0, sub.find(' ')), typed);
        if (!entry) return out;
    }
    if (index == 3 && !startsWith(typed, "-")) {
        const std::string prefix = std::string(word(2)) + " ";
        for (const auto sub : subcommands)
            if (startsWith(sub, prefix)) addMatching(out, sub.substr(prefix.size()), typed);
    }
    if (!entry) return out;
    if (startsWith(typed, "-")) {
        for (const auto option : CommandEntry::wordsOf(entry->options))
            addMatching(out, "--" + std::string(option), typed);
        return out;
    }
    const auto previous = word(index - 1);
    if (takesMonitorId(previous)) {
        for (const auto& id : monitorIds(support)) addMatching(out, id, typed);
        return out;
    }
    // The value of an option that takes one is the user's to type.
    if (startsWith(previous, "--") && Options::booleanFlags().count(previous.substr(2)) == 0)
        return out;
    // Only the first free word has a kind.
    for (std::size_t i = freeStart; i < index; ++i)
        if (!startsWith(word(i), "-") && !startsWith(word(i - 1), "--")) return out;
    switch (entry->argument) {
    case CommandEntry::Argument::monitorId:
        for (const auto& id : monitorIds(support)) addMatching(out, id, typed);
        break;
    case CommandEntry::Argument::choice:
        for (const auto choice : CommandEntry::wordsOf(entry->choices))
            addMatching(out, choice, typed);
        break;
    case CommandEntry::Argument::file:
    case CommandEntry::Argument::none:
        break;
    }
    return out;
}

} // namespace quarry
