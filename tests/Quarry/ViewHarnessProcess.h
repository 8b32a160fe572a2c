#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

// One run of the real view harness over a QML file of the app's module, driven by a script.
struct ViewRun {
    int status = -1;
    bool timedOut = false;
    std::string out;
    std::string err;
    // What the script's `read` and `count` commands printed, in order.
    std::vector<boost::json::object> printed;
    // The warnings QML and Qt Quick printed while the view ran, as the harness listed them.
    std::vector<std::string> qmlWarnings;
};

// The module's copy of a kit file, as the app loads it.
inline std::string kitFile(const std::string& name) {
    return "qrc:/qt/qml/Quarry/Kit/" + name;
}

// The lines of `text` that start with `prefix`, without it.
inline std::vector<std::string> linesStartingWith(const std::string& text,
                                                  const std::string& prefix) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text.compare(start, prefix.size(), prefix) == 0)
            lines.push_back(text.substr(start + prefix.size(), end - start - prefix.size()));
        start = end + 1;
    }
    return lines;
}

// Runs the harness on `qml` with `fixture` as its root's properties and `script` as its input,
// in the home's base folder (where the script's dump files go, named relative to it), on the
// offscreen platform, with motion reduced unless `extra` says otherwise, given the environment of
// a program run whole in `home`. A harness that hangs is stopped at the deadline. The QML warnings
// it saw are in the result, not a failure: runViewHarness below is what view tests use.
inline ViewRun launchViewHarness(const TemporaryHome& home, const std::string& qml,
                                 const std::string& fixture, const std::string& script,
                                 const std::string& size = "480x360",
                                 const std::map<std::string, std::string>& extra = {}) {
    const auto& folder = home.base();
    const auto fixturePath = folder / "fixture.json";
    const auto scriptPath = folder / "script.txt";
    EXPECT_TRUE(Files::writeAtomically(fixturePath, fixture));
    EXPECT_TRUE(Files::writeAtomically(scriptPath, script));
    Subprocess::Options options;
    options.executable = QUARRY_VIEW_HARNESS_PATH;
    options.arguments = {qml,  "--properties", fixturePath.string(), "--size",
                         size, "--script",     scriptPath.string()};
    options.workingDirectory = folder;
    QuarryEnvironment::Variables variables = {{"QT_QPA_PLATFORM", "offscreen"},
                                              {"QUARRY_REDUCE_MOTION", "1"},
                                              {"XDG_RUNTIME_DIR", folder.string()}};
    for (const auto& [name, value] : extra) variables[name] = value;
    options.environment = childEnvironment(home.programEnvironment(variables));
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(90);
    auto result = Subprocess::run(options, run);
    ViewRun out;
    out.status = result.exit.exitCode.value_or(-1);
    out.timedOut = result.timedOut;
    out.out = std::move(result.standardOutput);
    out.err = std::move(result.standardError);
    std::size_t start = 0;
    while (start < out.out.size()) {
        auto end = out.out.find('\n', start);
        if (end == std::string::npos) end = out.out.size();
        const auto line = out.out.substr(start, end - start);
        if (line.starts_with("{")) out.printed.push_back(boost::json::parse(line).as_object());
        start = end + 1;
    }
    out.qmlWarnings = linesStartingWith(out.err, "qml warning: ");
    return out;
}

// As launchViewHarness, and a test failure listing every warning QML or Qt Quick printed while
// the view ran: a binding loop, a type error or a failed assignment is a fault of the view even
// when what the test reads looks right.
inline ViewRun runViewHarness(const TemporaryHome& home, const std::string& qml,
                              const std::string& fixture, const std::string& script,
                              const std::string& size = "480x360",
                              const std::map<std::string, std::string>& extra = {}) {
    auto run = launchViewHarness(home, qml, fixture, script, size, extra);
    if (!run.qmlWarnings.empty()) {
        std::string listed;
        for (const auto& warning : run.qmlWarnings) listed += "\n  " + warning;
        ADD_FAILURE() << run.qmlWarnings.size() << " QML warning(s) while " << qml
                      << " ran:" << listed;
    }
    return run;
}

// A dump the script wrote: its first window's items.
inline boost::json::array dumpItems(const std::filesystem::path& file) {
    const auto read = Files::read(file);
    if (!read.ok()) {
        ADD_FAILURE() << "no dump at " << file;
        return {};
    }
    // A screen's items nest deeper than the parser's default allows.
    boost::json::parse_options options;
    options.max_depth = json::maxParseDepth;
    const auto dump = boost::json::parse(read.bytes, {}, options).as_object();
    const auto& windows = dump.at("windows").as_array();
    if (windows.empty()) {
        ADD_FAILURE() << "no window in " << file;
        return {};
    }
    return windows[0].as_object().at("items").as_array();
}

// Every item of a tree, depth first, in dump order.
inline void eachItem(const boost::json::array& items,
                     const std::function<void(const boost::json::object&)>& visit) {
    for (const auto& item : items) {
        const auto& object = item.as_object();
        visit(object);
        if (const auto* children = object.if_contains("items"))
            eachItem(children->as_array(), visit);
    }
}

// The item named `name`, if the dump shows it.
inline std::optional<boost::json::object> findItem(const boost::json::array& items,
                                                   const std::string& name) {
    std::optional<boost::json::object> found;
    eachItem(items, [&](const boost::json::object& item) {
        const auto* objectName = item.if_contains("objectName");
        if (!found && objectName && objectName->as_string() == name) found = item;
    });
    return found;
}

// Whether the item named `name`, or one inside it (a list's current row), holds the focus.
inline bool focusWithin(const boost::json::array& items, const std::string& name) {
    const auto item = findItem(items, name);
    if (!item) return false;
    const auto focused = [](const boost::json::object& object) {
        const auto* at = object.if_contains("focused");
        return at && at->is_bool() && at->as_bool();
    };
    bool found = focused(*item);
    if (const auto* children = item->if_contains("items"))
        eachItem(children->as_array(),
                 [&](const boost::json::object& object) { found = found || focused(object); });
    return found;
}

// The texts an item and everything inside it show, in dump order.
inline std::vector<std::string> textsOf(const boost::json::object& item) {
    std::vector<std::string> texts;
    const auto take = [&](const boost::json::object& object) {
        if (const auto* type = object.if_contains("type");
            type && (type->as_string() == "Text" || type->as_string() == "TextEdit"))
            texts.emplace_back(object.at("text").as_string());
    };
    take(item);
    if (const auto* children = item.if_contains("items")) eachItem(children->as_array(), take);
    return texts;
}

// The texts an item shows, without the symbols' glyphs (the icon font's private-use
// characters); a missing item is a test failure.
inline std::vector<std::string> wordsOf(const boost::json::array& items, const std::string& name) {
    const auto item = findItem(items, name);
    if (!item) {
        ADD_FAILURE() << "no " << name;
        return {};
    }
    std::vector<std::string> words;
    for (auto& text : textsOf(*item))
        if (text.empty() || (static_cast<unsigned char>(text[0]) != 0xEE &&
                             static_cast<unsigned char>(text[0]) != 0xEF))
            words.push_back(std::move(text));
    return words;
}

inline double number(const boost::json::object& item, const char* key) {
    return item.at(key).to_number<double>();
}

// The value a `read` command printed for `name` and `property`.
inline boost::json::value readValue(const ViewRun& run, const std::string& name,
                                    const std::string& property, std::size_t nth = 0) {
    for (const auto& line : run.printed) {
        const auto* n = line.if_contains("name");
        const auto* p = line.if_contains("property");
        if (n && p && n->as_string() == name && p->as_string() == property && nth-- == 0)
            return line.at("value");
    }
    ADD_FAILURE() << "nothing read of " << name << " " << property;
    return nullptr;
}

// The count a `count` command printed for `name` and `signal`.
inline std::int64_t signalCount(const ViewRun& run, const std::string& name,
                                const std::string& signal) {
    for (const auto& line : run.printed) {
        const auto* n = line.if_contains("name");
        const auto* s = line.if_contains("signal");
        if (n && s && n->as_string() == name && s->as_string() == signal)
            return line.at("count").to_number<std::int64_t>();
    }
    ADD_FAILURE() << "no count of " << name << " " << signal;
    return -1;
}

// The items whose text holds `needle` and that reach past the right edge of the innermost of
// `panes` (items named so) around them, or of the window (`windowWidth`) when none is: each as
// "objectName-or-type: right edge > pane's right edge".
inline std::vector<std::string> textsOutsideTheirPane(const boost::json::array& items,
                                                      const std::string& needle,
                                                      const std::vector<std::string>& panes,
                                                      double windowWidth) {
    std::vector<std::string> outside;
    const std::function<void(const boost::json::array&, double)> walk =
        [&](const boost::json::array& level, double edge) {
            for (const auto& value : level) {
                const auto& item = value.as_object();
                double inner = edge;
                const auto* name = item.if_contains("objectName");
                const std::string named = name ? std::string(name->as_string()) : "";
                if (std::find(panes.begin(), panes.end(), named) != panes.end())
                    inner = std::min(edge, number(item, "x") + number(item, "width"));
                const auto* text = item.if_contains("text");
                const double right = number(item, "x") + number(item, "width");
                if (text && text->is_string() &&
                    std::string_view(text->as_string()).find(needle) != std::string_view::npos &&
                    right > inner + 0.5)
                    outside.push_back(
                        (named.empty() ? std::string(item.at("type").as_string()) : named) + ": " +
                        std::to_string(right) + " > " + std::to_string(inner));
                if (const auto* children = item.if_contains("items"))
                    walk(children->as_array(), inner);
            }
        };
    walk(items, windowWidth);
    return outside;
}

} // namespace quarry::testing
