/*
 * Looks up command names by running one generated shell script and reading its output back.
 * resolve() first enters each distinct name as unresolved, runs the loop built by script(), then
 * fills in the answers that parseMarkers() picks out of whatever else the shell printed. The
 * marker text is spelled out in both script() and parseMarkers(), so the two must change together.
 */
#include "QuarryEngine/Grok/ShellResolver.h"

#include "QuarryCore/Driver/ShellWords.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

ShellResolver::ShellResolver(std::shared_ptr<CommandRunner> commandRunner, std::string shellPath,
                             std::chrono::milliseconds timeout,
                             std::optional<std::string> workingDirectory, bool interactive)
    : commandRunner_(std::move(commandRunner)), shellPath_(std::move(shellPath)), timeout_(timeout),
      workingDirectory_(std::move(workingDirectory)), interactive_(interactive) {}

std::string ShellResolver::script(const std::vector<std::string>& names) {
    std::string s = "for b in ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) s += ' ';
        // A plain command name stays as it is; anything else is quoted, so that no name can
        // become shell code.
        s += ShellWords::quote(names[i]);
    }
    // The name reaches printf as an argument, not inside the format, so a percent sign in it is
    // printed unchanged. A name the shell does not know yields an empty answer, as in
    // <<<QYR:foo|>>>.
    s += "; do printf '<<<QYR:%s|%s>>>\\n' \"$b\" \"$(command -v \"$b\" 2>/dev/null)\"; done";
    return s;
}

std::map<std::string, std::string> ShellResolver::parseMarkers(const std::string& output) {
    // The marker pattern "<<<QYR:([^|]*)\|(.*?)>>>", read by hand: the name runs to the first
    // bar; the answer is the shortest run up to ">>>" that holds no line break.
    constexpr std::string_view open = "<<<QYR:";
    std::map<std::string, std::string> found;
    std::size_t at = output.find(open);
    while (at != std::string::npos) {
        auto bar = output.find('|', at + open.size());
        if (bar == std::string::npos) break;
        auto close = output.find(">>>", bar + 1);
        auto newline = output.find('\n', bar + 1);
        if (close == std::string::npos) break;
        // With "<<<QYR:a|x", a line break, then "<<<QYR:b|/bin/b>>>", the close found is b's: a is
        // dropped and the search resumes one character on, so b is still read.
        if (newline != std::string::npos && newline < close) {
            at = output.find(open, at + 1);
            continue;
        }
        found[output.substr(at + open.size(), bar - at - open.size())] =
            Text::trimWhitespaceAndNewlines(
                std::string_view(output).substr(bar + 1, close - bar - 1));
        at = output.find(open, close + 3);
    }
    return found;
}

std::map<std::string, ShellResolver::Resolution>
ShellResolver::resolve(const std::vector<std::string>& names) const {
    std::map<std::string, Resolution> result;
    std::vector<std::string> distinct;
    // emplace refuses a repeated name, so ["git", "git"] is asked once.
    for (const auto& n : names)
        if (result.emplace(n, Resolution{n, ""}).second) distinct.push_back(n);
    if (distinct.empty()) return result;
    CommandRequest request;
    request.command = shellPath_;
    request.args = {interactive_ ? "-lic" : "-lc", script(distinct)};
    request.workingDirectory = workingDirectory_;
    request.timeout = timeout_;
    auto ran = commandRunner_->run(request);
    // A marker for a name that was not asked for adds no entry.
    for (auto& [name, answer] : parseMarkers(ran.standardOutput))
        if (auto it = result.find(name); it != result.end()) it->second.raw = answer;
    return result;
}

} // namespace quarry
