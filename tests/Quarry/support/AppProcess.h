#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

// What one run of the real app gave.
struct AppRun {
    int status = -1;
    std::string out;
    std::string err;
};

// `environment` as the whole environment of a child.
inline std::map<std::string, std::string> childEnvironment(const QuarryEnvironment& environment) {
    const auto variables = environment.variables();
    return {variables.begin(), variables.end()};
}

// The same without a display or a session bus, for the app run whole.
inline std::map<std::string, std::string> headless(const QuarryEnvironment& environment) {
    auto variables = childEnvironment(environment);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
        variables.erase(name);
    return variables;
}

// The lines of an app's output that are QML warnings: placed at a QML file ("….qml:12:5: …") or
// in QML's categories ("qml: …", "qt.quick.…: …").
inline std::vector<std::string> qmlWarningLines(const std::string& output) {
    static const std::regex warning(
        R"(\.qml:[0-9]+(:[0-9]+)?: |^(qml|js|qt\.qml[.a-z]*|qt\.quick[.a-z]*): )");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        auto line = output.substr(start, end - start);
        if (std::regex_search(line, warning)) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// A test failure listing the QML warnings in the app's output: a fault of a screen even where
// what the test reads looks right.
inline void expectNoQmlWarnings(const std::string& output) {
    const auto lines = qmlWarningLines(output);
    if (lines.empty()) return;
    std::string listed;
    for (const auto& line : lines) listed += "\n  " + line;
    ADD_FAILURE() << lines.size() << " QML warning(s) from the app:" << listed;
}

// Runs the real app with `words`, given `environment` (a program's, as a TemporaryHome makes it)
// without DISPLAY or a session bus.
inline AppRun runQuarryApp(const QuarryEnvironment& environment,
                           const std::vector<std::string>& words,
                           std::chrono::seconds timeout = std::chrono::seconds(120)) {
    Subprocess::Options options;
    options.executable = QUARRY_APP_PATH;
    options.arguments = words;
    options.environment = headless(environment);
    Subprocess::RunOptions run;
    run.timeout = timeout;
    auto result = Subprocess::run(options, run);
    expectNoQmlWarnings(result.standardError);
    return {result.exit.exitCode.value_or(-1), std::move(result.standardOutput),
            std::move(result.standardError)};
}

// Starts the real app's window on the offscreen platform, given `environment` as runQuarryApp
// does, with its UI dump at `dump`, waits for the first dump (at most a minute), then stops the
// app; the dump's text, empty when none came. `app` is the program to start: the build's, or an
// installed copy.
inline std::string firstWindowDump(const QuarryEnvironment& environment,
                                   const std::vector<std::string>& words,
                                   const std::filesystem::path& dump,
                                   const std::string& app = QUARRY_APP_PATH) {
    std::stop_source stop;
    std::jthread watcher([&stop, dump](std::stop_token done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done.stop_requested() && std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(dump)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop.request_stop();
    });
    Subprocess::Options options;
    options.executable = app;
    options.arguments = words;
    options.environment = headless(
        environment.with("QT_QPA_PLATFORM", "offscreen").with("QUARRY_UI_DUMP", dump.string()));
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(90);
    run.stopToken = stop.get_token();
    expectNoQmlWarnings(Subprocess::run(options, run).standardError);
    watcher.request_stop();
    std::ifstream in(dump);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a text file; none when it is missing.
inline std::vector<std::string> fileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// The message of each line of the product's log ("<stamp> [category] message").
inline std::vector<std::string> logMessages(const std::filesystem::path& root,
                                            const std::string& category) {
    std::vector<std::string> out;
    const std::string marker = " [" + category + "] ";
    for (const auto& line : fileLines(root / "Logs" / "quarry.log")) {
        const auto at = line.find(marker);
        if (at != std::string::npos) out.push_back(line.substr(at + marker.size()));
    }
    return out;
}

// A TZ value whose local hour is `hour` at this moment: a whole-hour zone of the database, which
// the C library and ICU read alike ("Etc/GMT-5" is five hours east of UTC).
inline std::string zoneWhereItIsNow(int hour) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    int east = ((hour - utc.tm_hour) % 24 + 24) % 24;
    if (east > 12) east -= 24;
    if (east == 0) return "Etc/GMT";
    return std::string("Etc/GMT") + (east > 0 ? "-" : "+") +
           std::to_string(east > 0 ? east : -east);
}

// The text of the first item named `name` in the app's UI dump at `path`; none while it shows
// none.
inline std::optional<std::string> shownText(const std::filesystem::path& path,
                                            const std::string& name) {
    const auto read = Files::read(path);
    if (!read.ok()) return std::nullopt;
    boost::json::error_code error;
    boost::json::parse_options options;
    // The window's items nest deeper than a parser allows by default.
    options.max_depth = json::maxParseDepth;
    const auto value = boost::json::parse(read.bytes, error, {}, options);
    if (error || !value.is_object() || !value.as_object().contains("windows")) return std::nullopt;
    std::function<std::optional<std::string>(const boost::json::value&)> find =
        [&](const boost::json::value& node) -> std::optional<std::string> {
        if (!node.is_object()) return std::nullopt;
        const auto& object = node.as_object();
        if (const auto* n = object.if_contains("objectName"); n && *n == name.c_str()) {
            const auto* text = object.if_contains("text");
            return text && text->is_string() ? std::string(text->as_string()) : std::string();
        }
        if (const auto* items = object.if_contains("items"))
            for (const auto& item : items->as_array())
                if (auto found = find(item)) return found;
        return std::nullopt;
    };
    for (const auto& window : value.at("windows").as_array())
        if (auto found = find(window)) return found;
    return std::nullopt;
}

// A D-Bus service file in `folder` made from the template that is installed, starting the
// build's app.
inline void writeServiceFile(const std::filesystem::path& folder, const std::string& name) {
    auto text = Files::read(std::filesystem::path(QUARRY_SOURCE_DIR) / "Quarry" / "Install" /
                            (name + ".service.in"))
                    .bytes;
    const std::string placeholder = "@QUARRY_INSTALLED_APP@";
    ASSERT_NE(text.find(placeholder), std::string::npos) << name;
    text.replace(text.find(placeholder), placeholder.size(), QUARRY_APP_PATH);
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(Files::writeAtomically(folder / (name + ".service"), text));
}

} // namespace quarry::testing
