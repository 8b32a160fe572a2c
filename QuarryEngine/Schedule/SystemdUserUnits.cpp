/*
 * Renders, reads back and patches the text of a service and timer pair; nothing here writes a file
 * or calls systemd. render and withServiceLines share the lines made by serviceLines, one for new
 * units and the other for an installed service. quotedWord and commandWords undo each other when
 * given the same dollar flag, as do the escaping in appendTarget and appendedPath, so a change to
 * one side needs its match in the other. read also depends on the wording of the timer that render
 * writes.
 */
#include "QuarryEngine/Schedule/SystemdUserUnits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace fs = std::filesystem;

namespace quarry {

namespace {

// A path after "append:" is taken to the end of the line, unquoted: only specifiers need
// escaping, and nothing can stand for a control character.
std::optional<std::string> appendTarget(const std::string& path) {
    // A relative path is resolved against the current directory, and ".." is removed by text
    // alone, without following links: "/var/log/../50%.log" becomes "/var/50%%.log".
    const fs::path absolute = fs::absolute(fs::path(path)).lexically_normal();
    std::string out;
    for (unsigned char c : absolute.string()) {
        if (c < 0x20 || c == 0x7f) return std::nullopt;
        if (c == '%') out += '%';
        out += static_cast<char>(c);
    }
    return out;
}

// A unit file of the agent is a few hundred bytes; anything huge is not one.
constexpr std::size_t maxUnitBytes = 1024 * 1024;

// The lines of a unit file, each without its line break.
std::optional<std::vector<std::string>> unitLines(const fs::path& path) {
    auto read = Files::read(path);
    // An unreadable file and an oversized one get the same answer.
    if (!read.ok() || read.bytes.size() > maxUnitBytes) return std::nullopt;
    std::vector<std::string> lines;
    std::string_view rest(read.bytes);
    // Blank lines are kept, but a final line break adds no empty line: "a\n\nb\n" gives "a", ""
    // and "b".
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        lines.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// The key must start the line and be followed directly by "=", which keeps "ExecStartPre=" from
// matching "ExecStart" and "EnvironmentFile=" from matching "Environment". An empty value is
// returned as an empty string, not as none.
std::optional<std::string> valueOf(const std::string& line, std::string_view key) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
        return std::nullopt;
    return line.substr(key.size() + 1);
}

// A path after "append:" with its doubled "%" made single.
std::string appendedPath(std::string_view value) {
    // Pairs are taken from left to right, so "%%%%" becomes "%%", and a single "%" stays.
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        out += value[i];
        if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
    }
    return out;
}

} // namespace

// Splits at spaces and tabs outside quotes. The value "a b" c\x41 $$HOME, with its first word in
// quotes, gives the words a b, cA and $HOME; with dollarsDoubled off the last one stays $$HOME.
std::optional<std::vector<std::string>> SystemdUserUnits::commandWords(std::string_view value,
                                                                       bool dollarsDoubled) {
    std::vector<std::string> words;
    std::size_t i = 0;
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    while (i < value.size()) {
        while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
        if (i >= value.size()) break;
        std::string word;
        bool quoted = false;
        // A quote has meaning only at the start of a word; further on in an unquoted word it is an
        // ordinary character.
        if (value[i] == '"') {
            quoted = true;
            ++i;
        }
        // An unquoted word may run to the end of the value, a quoted one must meet its closing
        // quote or the whole value is refused. An empty pair of quotes still counts as a word.
        bool closed = !quoted;
        for (; i < value.size(); ++i) {
            const char c = value[i];
            if (quoted && c == '"') {
                closed = true;
                ++i;
                break;
            }
            if (!quoted && (c == ' ' || c == '\t')) break;
            // A backslash at the very end has nothing to escape and is kept.
            if (c == '\\' && i + 1 < value.size()) {
                const char next = value[++i];
                switch (next) {
                case 'n':
                    word += '\n';
                    break;
                case 't':
                    word += '\t';
                    break;
                case 'r':
                    word += '\r';
                    break;
                case 'x':
                    // Here i stands on the "x", and both digits must lie inside the value: \x41
                    // gives 4 * 16 + 1 = 65, the letter A. With fewer digits the "x" is kept and
                    // reading goes on behind it.
                    if (i + 2 < value.size() && hex(value[i + 1]) >= 0 && hex(value[i + 2]) >= 0) {
                        word += static_cast<char>(hex(value[i + 1]) * 16 + hex(value[i + 2]));
                        i += 2;
                    } else {
                        word += 'x';
                    }
                    break;
                default:
                    word += next;
                }
                continue;
            }
            // Skips the first of a doubled pair so that the second is added below. Characters made
            // by an escape never get here, so they are not paired.
            if ((c == '%' || (dollarsDoubled && c == '$')) && i + 1 < value.size() &&
                value[i + 1] == c)
                ++i;
            word += c;
        }
        if (!closed) return std::nullopt;
        words.push_back(std::move(word));
    }
    return words;
}

// Lines are matched by key, whatever section they stand in. A later ExecStart= replaces an earlier
// one, and an empty one clears it, but one with an open quote is passed over.
std::optional<SystemdUserUnits::Installed> SystemdUserUnits::read(const fs::path& service,
                                                                  const fs::path& timer) {
    const auto lines = unitLines(service);
    if (!lines) return std::nullopt;
    Installed out;
    for (const auto& line : *lines) {
        if (auto value = valueOf(line, "ExecStart")) {
            if (auto words = commandWords(*value)) out.programArguments = std::move(*words);
        } else if (auto assignment = valueOf(line, "Environment")) {
            const auto words = commandWords(*assignment, false);
            if (!words) continue;
            // The first "=" splits name from value, so A=b=c sets A to b=c. A word without a name
            // is ignored, and a later assignment of the same name wins.
            for (const auto& word : *words)
                if (const auto equals = word.find('='); equals != std::string::npos && equals > 0)
                    out.environment[word.substr(0, equals)] = word.substr(equals + 1);
        } else if (auto output = valueOf(line, "StandardOutput");
                   output && output->starts_with("append:")) {
            // 7 is the length of "append:". Other targets, such as the journal, leave the path
            // unset.
            out.standardOutPath = appendedPath(std::string_view(*output).substr(7));
        } else if (auto error = valueOf(line, "StandardError");
                   error && error->starts_with("append:")) {
            out.standardErrorPath = appendedPath(std::string_view(*error).substr(7));
        }
    }
    if (out.programArguments.empty()) return std::nullopt;
    // A missing timer is no failure: the interval stays unset and runAtLoad false.
    for (const auto& line : unitLines(timer).value_or(std::vector<std::string>{})) {
        if (valueOf(line, "OnActiveSec")) out.runAtLoad = true;
        // The timer's description says the interval its calendar was made from.
        if (auto description = valueOf(line, "Description")) {
            // The last " every " is used because the unit label before it could hold the same
            // word.
            const auto every = description->rfind(" every ");
            if (every == std::string::npos) continue;
            try {
                std::size_t used = 0;
                // For " every 900 seconds" stoll reads 900 and sets used to 3, and what follows
                // must be exactly " seconds". It throws when there is no number or one too large,
                // which leaves the interval unset.
                const auto seconds = std::stoll(description->substr(every + 7), &used);
                if (description->substr(every + 7 + used) == " seconds" && seconds > 0)
                    out.intervalSeconds = seconds;
            } catch (const std::exception&) {
            }
        }
    }
    return out;
}

fs::path SystemdUserUnits::userDirectory(const QuarryEnvironment& environment) {
    if (auto config = environment.configHome(); config && config->starts_with('/'))
        return fs::path(*config) / "systemd" / "user";
    return QuarryPaths::homeDirectory(environment) / ".config" / "systemd" / "user";
}

fs::path SystemdUserUnits::servicePath(const std::string& label,
                                       const QuarryEnvironment& environment) {
    return userDirectory(environment) / (label + ".service");
}

fs::path SystemdUserUnits::timerPath(const std::string& label,
                                     const QuarryEnvironment& environment) {
    return userDirectory(environment) / (label + ".timer");
}

// Division rounds down to whole units, so 90 gives "*:0/1" and 5400 gives "0/1:00". Steps count
// from the start of the minute, hour or day: "*:*:0/45" matches seconds 0 and 45. Zero and
// negative values count as 1.
std::string SystemdUserUnits::calendarFor(std::int64_t seconds) {
    seconds = std::max<std::int64_t>(seconds, 1);
    if (seconds < 60) return "*:*:0/" + std::to_string(seconds);
    if (seconds < 3600) return "*:0/" + std::to_string(seconds / 60);
    if (seconds == 3600) return "hourly";
    if (seconds < 86400) return "0/" + std::to_string(seconds / 3600) + ":00";
    return "daily";
}

// 60 gives 15, 900 gives 225 and is cut to 180, and 2 gives 0 and is raised to 1.
std::int64_t SystemdUserUnits::randomizedDelayFor(std::int64_t seconds) {
    return std::clamp<std::int64_t>(seconds / 4, 1, 180);
}

std::string SystemdUserUnits::listing(const fs::path& folder, const std::string& unitLabel) const {
    return "# " + (folder / (unitLabel + ".service")).string() + "\n" + service + "\n# " +
           (folder / (unitLabel + ".timer")).string() + "\n" + timer;
}

std::string SystemdUserUnits::enableCommand(const std::string& label) {
    return "systemctl --user enable --now " + label + ".timer";
}

// Quotes are put around every word, so an empty one survives as a pair of quotes and one with
// spaces stays whole. The word 5% $x is written as "5%% $$x", or as "5%% $x" when doubleDollar is
// off.
std::string SystemdUserUnits::quotedWord(std::string_view word, bool doubleDollar) {
    std::string out = "\"";
    // Unsigned, so that the bytes of UTF-8 text are above 0x7f and pass unchanged instead of being
    // taken for control characters.
    for (unsigned char c : word) {
        switch (c) {
        case '%':
            out += "%%";
            break;
        case '$':
            out += doubleDollar ? "$$" : "$";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                // Room for the backslash, the "x", two hex digits and the closing null; c is at
                // most 0x7f here, so two digits are enough.
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

std::variant<SystemdUserUnits::ServiceLines, std::string>
SystemdUserUnits::serviceLines(const MonitorLaunchAgentStatus& agent) {
    if (agent.programArguments.empty())
        return std::string("the background runner has no program to run");
    ServiceLines lines;
    for (const auto& argument : agent.programArguments) {
        // execStart is empty only before the first argument, because even an empty argument adds
        // its quotes.
        lines.execStart += lines.execStart.empty() ? "ExecStart=" : " ";
        lines.execStart += quotedWord(argument);
    }
    // A condition's path is taken to the end of the line, unquoted, like a log path.
    const auto& program = agent.programArguments.front();
    // systemd wants an absolute path in this condition, so a bare program name goes without one.
    // The condition holds the normalised path, while ExecStart= keeps the spelling of the
    // argument.
    if (program.starts_with('/')) {
        const auto path = appendTarget(program);
        if (!path) return std::string("the program path holds a control character");
        lines.condition = "ConditionFileIsExecutable=" + *path;
    }
    // Name and value are quoted together as one word, which keeps a value with spaces in a single
    // assignment.
    for (const auto& [name, value] : agent.environment)
        lines.environment.push_back("Environment=" + quotedWord(name + "=" + value, false));
    return lines;
}

// Works in two steps: the loop copies the lines and swaps those it replaces, then whatever found
// no place is inserted. afterExec and unitEnd are positions in `out`, not in `in`, so an insertion
// in front of one of them has to move it.
std::string SystemdUserUnits::withServiceLines(std::string_view installed,
                                               const ServiceLines& lines,
                                               bool (*owned)(std::string_view name)) {
    std::vector<std::string> in;
    for (std::string_view rest = installed; !rest.empty();) {
        const auto end = rest.find('\n');
        in.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    std::vector<std::string> out;
    // Without a new condition this starts as done, so an old condition line is dropped and none
    // takes its place.
    bool execDone = false, conditionDone = !lines.condition, environmentDone = false;
    std::optional<std::size_t> afterExec;
    // Where [Unit] ends: after its last line that is not blank.
    std::optional<std::size_t> unitEnd;
    bool inUnit = false;
    for (const auto& line : in) {
        if (line.starts_with('[')) inUnit = line == "[Unit]";
        if (line.starts_with("ExecStart=")) {
            // The first ExecStart= line becomes the new one and further ones are dropped, so a
            // single command remains.
            if (!execDone) out.push_back(lines.execStart);
            execDone = true;
            afterExec = out.size();
        } else if (line.starts_with("ConditionFileIsExecutable=")) {
            if (!conditionDone) out.push_back(*lines.condition);
            conditionDone = true;
        } else if (auto assignment = valueOf(line, "Environment")) {
            const auto words = commandWords(*assignment, false);
            std::vector<std::string> kept;
            bool ours = false;
            for (const auto& word : words.value_or(std::vector<std::string>{})) {
                const auto equals = word.find('=');
                // Without an "=" the whole word is taken as the name.
                if (owned(std::string_view(word).substr(0, equals)))
                    ours = true;
                else
                    kept.push_back(word);
            }
            // A line that cannot be split, or that holds no owned name, is copied untouched, so
            // its own quoting survives; just the mixed lines are written anew.
            if (!words || !ours) {
                out.push_back(line);
            } else {
                // With A owned, a line setting A=1 and B=2 turns into the new assignments followed
                // by a line for B=2 alone. Later lines with owned names lose these and add
                // nothing.
                if (!environmentDone)
                    out.insert(out.end(), lines.environment.begin(), lines.environment.end());
                environmentDone = true;
                std::string rest;
                for (const auto& word : kept)
                    rest += (rest.empty() ? "" : " ") + quotedWord(word, false);
                if (!rest.empty()) out.push_back("Environment=" + rest);
            }
        } else {
            out.push_back(line);
        }
        // For "[Unit]", "Description=x", "" and "[Service]" this ends at 2, so a condition goes in
        // ahead of the blank line. The header itself counts, which covers a section without
        // entries.
        if (inUnit && !line.empty()) unitEnd = out.size();
    }
    // No owned assignment was found, so the new ones go right behind ExecStart=, or to the end
    // when there was none.
    if (!environmentDone && !lines.environment.empty()) {
        const auto at = afterExec.value_or(out.size());
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), lines.environment.begin(),
                   lines.environment.end());
        // Without this shift the condition would land too early when [Unit] stands below the
        // inserted lines.
        if (unitEnd && *unitEnd > at) *unitEnd += lines.environment.size();
    }
    if (!execDone) out.push_back(lines.execStart);
    if (!conditionDone) {
        if (unitEnd)
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(*unitEnd), *lines.condition);
        else
            out.insert(out.begin(), {"[Unit]", *lines.condition, ""});
    }
    std::string text;
    for (std::size_t i = 0; i < out.size(); ++i) text += out[i] + (i + 1 < out.size() ? "\n" : "");
    // Keeps the ending of the installed text, with or without a line break; an empty text gets
    // one.
    if (installed.empty() || installed.ends_with('\n')) text += '\n';
    return text;
}

std::variant<SystemdUserUnits, std::string>
SystemdUserUnits::render(const MonitorLaunchAgentStatus& agent, const std::string& unitLabel) {
    // The first value that cannot be written ends the rendering with its error text, so no
    // half-made pair is returned.
    auto made = serviceLines(agent);
    if (auto* problem = std::get_if<std::string>(&made)) return *problem;
    const auto& lines = std::get<ServiceLines>(made);
    const auto out = appendTarget(agent.standardOutPath);
    const auto err = appendTarget(agent.standardErrorPath);
    if (!out || !err) return std::string("a log path holds a control character");

    SystemdUserUnits units;
    units.service = "[Unit]\nDescription=Quarry monitor runner " + unitLabel + "\n";
    if (lines.condition) units.service += *lines.condition + "\n";
    // A oneshot service counts as starting until its program exits, so a timer that elapses
    // meanwhile starts no second copy.
    units.service += "\n[Service]\nType=oneshot\n" + lines.execStart + "\n";
    for (const auto& line : lines.environment) units.service += line + "\n";
    units.service += "StandardOutput=append:" + *out + "\nStandardError=append:" + *err + "\n";

    // A calendar timer with Persistent= runs a start missed while the machine slept or was off
    // as soon as it is back, which a monotonic timer never does; the random delay keeps many
    // machines (and the two runners) from starting on the same second.
    const std::int64_t interval = std::max<std::int64_t>(agent.startInterval, 1);
    // read parses this wording to get the interval back. The calendar may be rounded, the
    // description is not: 5400 is described as "every 5400 seconds" but scheduled as "0/1:00".
    units.timer = "[Unit]\nDescription=Starts the Quarry background runner " + unitLabel +
                  " every " + std::to_string(interval) + " seconds\n\n[Timer]\n";
    // Elapses one second after the timer is activated; read takes the presence of this line as
    // runAtLoad.
    if (agent.runAtLoad) units.timer += "OnActiveSec=1s\n";
    units.timer +=
        "OnCalendar=" + calendarFor(interval) +
        "\nPersistent=true\nRandomizedDelaySec=" + std::to_string(randomizedDelayFor(interval)) +
        "s\nUnit=" + unitLabel + ".service\n\n[Install]\nWantedBy=timers.target\n";
    return units;
}

} // namespace quarry
