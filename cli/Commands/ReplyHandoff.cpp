/*
 * Puts a reply's text on the clipboard and opens its address, by running whichever desktop helpers
 * the session has. Clipboard tools are tried in a fixed order until one succeeds, and the address
 * is opened only if it passes the host test. Each step reports a line for a person instead of an
 * error, so the caller gets advice on what to do by hand when a helper is missing or fails.
 */
#include "cli/Commands/ReplyHandoff.h"

#include <chrono>

#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::ReplyHandoff {

namespace {

// The views point at string literals in the table below, so they stay valid for as long as the
// program runs.
struct Tool {
    std::string_view name;
    std::vector<std::string> arguments;
    std::string_view needs; // the variable that says the display it serves is there
};

// A desktop helper run with its words as they stand, its input from `input`, within seconds.
bool runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::optional<std::string>& input, const QuarryEnvironment& environment) {
    Subprocess::Options options;
    options.executable = program.string();
    options.arguments = arguments;
    // Held in one variable because begin and end must come from the same container.
    const auto variables = environment.variables();
    options.environment = std::map<std::string, std::string>(variables.begin(), variables.end());
    Subprocess::RunOptions run;
    run.input = input;
    // Keeps a helper that hangs from holding up the command.
    run.timeout = std::chrono::seconds(5);
    const auto result = Subprocess::run(options, run);
    // A helper that did not start and one that exited with another status both count as failed.
    return !result.launchError && result.exit.exitCode == 0;
}

} // namespace

// The slash that ends each prefix makes the host match as a whole, so a longer host name that
// merely begins the same way is refused. Plain http and capital letters do not match either.
bool isXAddress(std::string_view url) {
    for (const std::string_view host : {"https://x.com/", "https://twitter.com/"})
        if (url.starts_with(host)) return true;
    return false;
}

std::vector<std::string> handOff(const std::string& text, const std::optional<std::string>& url,
                                 const QuarryEnvironment& environment) {
    std::vector<std::string> out;
    const auto path = environment.searchPath().value_or("");
    // The order is the preference. A Wayland session that also sets DISPLAY falls back to the X
    // tools when wl-copy is missing or fails.
    const Tool tools[] = {
        {"wl-copy", {}, "WAYLAND_DISPLAY"},
        {"xclip", {"-selection", "clipboard"}, "DISPLAY"},
        {"xsel", {"--clipboard", "--input"}, "DISPLAY"},
    };
    bool copied = false;
    for (const auto& tool : tools) {
        const auto display = environment.value(tool.needs);
        // A variable that is set but empty counts as no display.
        if (!display || display->empty()) continue;
        const auto program = Subprocess::findExecutable(tool.name, path);
        if (!program) continue;
        // Only a success ends the loop; after a failure the next tool gets its turn.
        if (runTool(*program, tool.arguments, text, environment)) {
            out.push_back("copied the text with " + std::string(tool.name));
            copied = true;
            break;
        }
    }
    if (!copied) out.push_back("no clipboard tool answered: copy the text yourself");
    // A missing address, or one on another host, is passed over without a line.
    if (url && isXAddress(*url)) {
        const auto opener = Subprocess::findExecutable("xdg-open", path);
        if (opener && runTool(*opener, {*url}, std::nullopt, environment))
            out.push_back("opened " + *url);
        else
            out.push_back("open " + *url + " yourself (xdg-open did not)");
    }
    return out;
}

} // namespace quarry::ReplyHandoff
