#include "QuarryEngine/Schedule/MonitorLaunchAgentController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include <plist/plist.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Schedule/SystemdUserManager.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"

namespace fs = std::filesystem;

namespace quarry {

namespace {

// A property list of a few kilobytes is expected; anything huge is not one.
constexpr std::size_t maxPlistBytes = 8 * 1024 * 1024;
constexpr double longestStagger = 86400;

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

// The root dictionary of the file at `path`, in any property-list format; none when it cannot
// be read or parsed, or its root is not a dictionary.
Plist readDictionary(const fs::path& path) {
    auto read = Files::read(path);
    if (!read.ok() || read.bytes.empty() || read.bytes.size() > maxPlistBytes) return nullptr;
    plist_t parsed = nullptr;
    const auto length = static_cast<uint32_t>(read.bytes.size());
    if (plist_is_binary(read.bytes.data(), length))
        plist_from_bin(read.bytes.data(), length, &parsed);
    else
        plist_from_xml(read.bytes.data(), length, &parsed);
    Plist root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return nullptr;
    return root;
}

std::optional<std::string> stringValue(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (!text) return std::nullopt;
    std::string out(text);
    std::free(text);
    return out;
}

std::optional<std::vector<std::string>> stringArray(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_ARRAY) return std::nullopt;
    std::vector<std::string> out;
    const uint32_t count = plist_array_get_size(node);
    for (uint32_t i = 0; i < count; ++i) {
        auto item = stringValue(plist_array_get_item(node, i));
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
    }
    return out;
}

std::optional<std::map<std::string, std::string>> stringDictionary(plist_t node) {
    if (!node || plist_get_node_type(node) != PLIST_DICT) return std::nullopt;
    std::map<std::string, std::string> out;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(node, &iter);
    bool ok = true;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, iter, &key, &value);
        if (!key) break;
        auto text = stringValue(value);
        if (text)
            out.emplace(key, std::move(*text));
        else
            ok = false;
        std::free(key);
    }
    std::free(iter);
    if (!ok) return std::nullopt;
    return out;
}

// XML 1.0 carries no C0 control character but tab, line feed and carriage return, and only
// valid UTF-8 text.
bool xmlCarries(std::string_view text) {
    if (!Text::isValidUTF8(text)) return false;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f) return false;
    return text.find("\xEF\xBF\xBE") == std::string_view::npos &&
           text.find("\xEF\xBF\xBF") == std::string_view::npos;
}

// The envelope every failure of the agent's files reaches the caller as.
ErrorEnvelope agentFailed(const std::string& message) {
    return ErrorEnvelope::fromCatalog("MONITOR_LAUNCH_AGENT_FAILED", message);
}

Result<std::string> serialise(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml) return agentFailed("the property list writer failed");
    std::string out(xml, length);
    plist_to_xml_free(xml);
    return out;
}

std::optional<std::string> runningProgramArgument() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (all.empty()) return std::nullopt;
    return all.substr(0, all.find('\0'));
}

std::optional<std::string> ownExecutable() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    std::string path(buffer, static_cast<std::size_t>(n));
    // A replaced binary reads "<path> (deleted)"; launchd could not start that.
    if (!Files::isExecutableFile(path)) return std::nullopt;
    return path;
}

std::optional<std::string> searchPath(const std::string& name,
                                      const QuarryEnvironment& environment) {
    const auto path = environment.searchPath();
    if (!path || name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::string_view rest(*path);
    while (true) {
        const auto colon = rest.find(':');
        const std::string folder(rest.substr(0, colon));
        if (!folder.empty() && folder.front() == '/') {
            const fs::path candidate = fs::path(folder) / name;
            if (Files::isExecutableFile(candidate)) {
                char resolved[PATH_MAX];
                if (::realpath(candidate.c_str(), resolved)) return std::string(resolved);
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

MonitorLaunchAgentResult failure(MonitorLaunchAgentAction action,
                                 const MonitorLaunchAgentStatus& status,
                                 const std::string& message) {
    return MonitorLaunchAgentResult{false,        action,  status,
                                    std::nullopt, message, agentFailed(message)};
}

// A variable of the environment that installs the agent which its passes read too: the
// services, models and mail authority the product is set to, and the XDG folders that decide
// where the support folder and the user defaults are. Secrets (keys, tokens, the mail password)
// are never among them: they stay in the vault.
bool carriedSetting(std::string_view name) {
    static constexpr std::string_view carried[] = {
        "QUARRY_SMTP_CA_FILE",   "QUARRY_EMAIL_ENDPOINT", "QUARRY_JUDGE_ENDPOINT",
        "QUARRY_JUDGE_MODEL",    "QUARRY_LLM_BASE_URL",   "QUARRY_LLM_MODEL",
        "QUARRY_REPLY_ENDPOINT", "QUARRY_X_API_BASE_URL", "QUARRY_DEBUG",
        "XDG_DATA_HOME",         "XDG_CONFIG_HOME"};
    return std::find(std::begin(carried), std::end(carried), name) != std::end(carried);
}

// The status with what the user's systemd manager says of the timer, when its units are there.
MonitorLaunchAgentStatus withSystemdState(MonitorLaunchAgentStatus status,
                                          const QuarryEnvironment& environment) {
    if (!Files::exists(SystemdUserUnits::timerPath(status.label, environment))) return status;
    const SystemdUserManager manager(environment);
    const auto word = [](const SystemdUserManager::Answer& answer) -> std::optional<std::string> {
        // is-enabled and is-active print their word with a failing status too ("disabled").
        if (answer.output.empty() || answer.output.find('\n') != std::string::npos)
            return std::nullopt;
        return answer.output;
    };
    status.timerEnabled = word(manager.run({"is-enabled", status.label + ".timer"}));
    status.timerActive = word(manager.run({"is-active", status.label + ".timer"}));
    status.lastResult =
        word(manager.run({"show", "--property=Result", "--value", status.label + ".service"}));
    return status;
}

// Writes the agent's two units; the reason when one cannot be written.
std::optional<std::string> writeUnits(const MonitorLaunchAgentStatus& agent,
                                      const std::string& label,
                                      const QuarryEnvironment& environment) {
    auto rendered = SystemdUserUnits::render(agent, label);
    if (auto* problem = std::get_if<std::string>(&rendered)) return *problem;
    const auto& units = std::get<SystemdUserUnits>(rendered);
    std::error_code ec;
    fs::create_directories(SystemdUserUnits::userDirectory(environment), ec);
    if (ec) return ec.message();
    if (auto written = Files::writeAtomically(SystemdUserUnits::servicePath(label, environment),
                                              units.service);
        !written)
        return written.error().message;
    if (auto written =
            Files::writeAtomically(SystemdUserUnits::timerPath(label, environment), units.timer);
        !written)
        return written.error().message;
    return std::nullopt;
}

} // namespace

std::map<std::string, std::string>
MonitorLaunchAgentController::carriedSettings(const QuarryEnvironment& environment) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : environment.variables())
        if (carriedSetting(name)) out.emplace(name, value);
    return out;
}

std::string MonitorLaunchAgentController::sanitizedLabel(std::string_view label) {
    const std::string text = Text::trimWhitespaceAndNewlines(label);
    if (text.empty()) return std::string(defaultLabel);
    std::string out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        out += kept ? static_cast<char>(c) : '-';
    }
    return out;
}

std::optional<std::string>
MonitorLaunchAgentController::trimmed(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out = Text::trimWhitespaceAndNewlines(*text);
    if (out.empty()) return std::nullopt;
    return out;
}

std::string MonitorLaunchAgentController::formatSeconds(double seconds) {
    if (std::isnan(seconds)) seconds = 0;
    seconds = std::clamp(seconds, -longestStagger, longestStagger);
    if (seconds == std::round(seconds))
        return std::to_string(static_cast<long long>(std::round(seconds)));
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

LaunchAgentSpec MonitorLaunchAgentController::spec(const MonitorLaunchAgentRequest& request,
                                                   const QuarryEnvironment& environment) {
    LaunchAgentSpec spec;
    spec.label = sanitizedLabel(request.label);
    if (auto folder = trimmed(request.launchAgentsDirectory))
        spec.launchAgentsDirectory = *folder;
    else
        spec.launchAgentsDirectory =
            QuarryPaths::homeDirectory(environment) / "Library" / "LaunchAgents";
    if (auto folder = trimmed(request.logDirectory))
        spec.logDirectory = *folder;
    else
        spec.logDirectory = QuarryPaths::support(environment) / "Logs";
    std::string program = "quarryctl";
    if (auto given = trimmed(request.qryPath))
        program = *given;
    else if (auto argument = runningProgramArgument())
        program = *argument;
    const auto home = environment.quarryHome();
    auto override = trimmed(request.quarryHome);
    if (!override && home) override = trimmed(*home);

    spec.programArguments = {program,  "monitor", "schedule",   "fire-due",
                             "--json", "--model", request.model};
    if (!request.fresh) spec.programArguments.push_back("--resume");
    spec.programArguments.push_back("--stagger-seconds");
    spec.programArguments.push_back(formatSeconds(request.staggerSeconds));
    if (override) spec.environment.emplace("QUARRY_HOME", *override);
    // What a pass reads must not live only in the environment of the process that installed
    // it: the product's settings in effect go along, secrets never (they stay in the vault).
    spec.environment.merge(carriedSettings(environment));
    spec.intervalSeconds = std::max<std::int64_t>(request.intervalSeconds, 60);
    return spec;
}

Result<std::string>
MonitorLaunchAgentController::installableProgram(const std::optional<std::string>& requested,
                                                 const QuarryEnvironment& environment) {
    if (auto given = trimmed(requested)) {
        const fs::path absolute = fs::absolute(fs::path(*given)).lexically_normal();
        if (!Files::isExecutableFile(absolute))
            return agentFailed(absolute.string() + " is not an executable file");
        return absolute.string();
    }
    if (auto own = ownExecutable()) return *own;
    const auto argument = runningProgramArgument();
    const std::string name =
        argument && !argument->empty() ? fs::path(*argument).filename().string() : "quarryctl";
    if (auto found = searchPath(name, environment)) return *found;
    return agentFailed("no executable program path was found");
}

MonitorLaunchAgentStatus MonitorLaunchAgentController::status(const LaunchAgentSpec& spec) {
    if (!Files::exists(spec.plistPath())) return spec.status(false);
    Plist root = readDictionary(spec.plistPath());
    if (!root) return spec.status(false);
    MonitorLaunchAgentStatus out = spec.status(true);
    plist_t dict = root.get();
    if (auto label = stringValue(plist_dict_get_item(dict, "Label"))) out.label = *label;
    if (plist_t node = plist_dict_get_item(dict, "StartInterval");
        node && plist_get_node_type(node) == PLIST_UINT) {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out.startInterval = static_cast<std::int64_t>(value);
    }
    if (plist_t node = plist_dict_get_item(dict, "RunAtLoad");
        node && plist_get_node_type(node) == PLIST_BOOLEAN) {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out.runAtLoad = value != 0;
    }
    if (auto arguments = stringArray(plist_dict_get_item(dict, "ProgramArguments")))
        out.programArguments = std::move(*arguments);
    if (auto environment = stringDictionary(plist_dict_get_item(dict, "EnvironmentVariables")))
        out.environment = std::move(*environment);
    if (auto path = stringValue(plist_dict_get_item(dict, "StandardOutPath")))
        out.standardOutPath = *path;
    if (auto path = stringValue(plist_dict_get_item(dict, "StandardErrorPath")))
        out.standardErrorPath = *path;
    return out;
}

Result<std::string> MonitorLaunchAgentController::renderPlist(const LaunchAgentSpec& spec) {
    auto refuse = [](const std::string& key) -> Result<std::string> {
        return agentFailed("the value of " + key +
                           " holds a character an XML property list cannot carry");
    };
    if (!xmlCarries(spec.label)) return refuse("Label");
    for (const auto& argument : spec.programArguments)
        if (!xmlCarries(argument)) return refuse("ProgramArguments");
    if (!xmlCarries(spec.standardOutPath().string())) return refuse("StandardOutPath");
    if (!xmlCarries(spec.standardErrorPath().string())) return refuse("StandardErrorPath");
    for (const auto& [name, value] : spec.environment)
        if (!xmlCarries(name) || !xmlCarries(value)) return refuse("EnvironmentVariables");

    Plist root(plist_new_dict());
    plist_dict_set_item(root.get(), "Label", plist_new_string(spec.label.c_str()));
    plist_t arguments = plist_new_array();
    for (const auto& argument : spec.programArguments)
        plist_array_append_item(arguments, plist_new_string(argument.c_str()));
    plist_dict_set_item(root.get(), "ProgramArguments", arguments);
    plist_dict_set_item(root.get(), "RunAtLoad", plist_new_bool(1));
    plist_dict_set_item(root.get(), "StartInterval",
                        plist_new_uint(static_cast<uint64_t>(spec.intervalSeconds)));
    plist_dict_set_item(root.get(), "StandardOutPath",
                        plist_new_string(spec.standardOutPath().c_str()));
    plist_dict_set_item(root.get(), "StandardErrorPath",
                        plist_new_string(spec.standardErrorPath().c_str()));
    if (!spec.environment.empty()) {
        plist_t environment = plist_new_dict();
        for (const auto& [name, value] : spec.environment)
            plist_dict_set_item(environment, name.c_str(), plist_new_string(value.c_str()));
        plist_dict_set_item(root.get(), "EnvironmentVariables", environment);
    }
    return serialise(root.get());
}

MonitorLaunchAgentResult
MonitorLaunchAgentController::apply(const MonitorLaunchAgentRequest& request) const {
    const auto action = request.action;
    LaunchAgentSpec agent = spec(request, environment_);
    std::optional<std::string> programProblem;
    // Install and repair write a path launchd can start, never the bare first argument.
    if (action == MonitorLaunchAgentAction::install || action == MonitorLaunchAgentAction::repair) {
        auto program = installableProgram(request.qryPath, environment_);
        if (program.ok())
            agent.programArguments.front() = program.value();
        else
            programProblem = program.error().message;
    }
    const MonitorLaunchAgentStatus current = status(agent);
    auto rendered = renderPlist(agent);
    if (!rendered.ok())
        return failure(action, current,
                       "Could not render LaunchAgent plist: " + rendered.error().message);
    const std::string& plistText = rendered.value();
    const std::string plistPath = agent.plistPath().string();

    switch (action) {
    case MonitorLaunchAgentAction::render:
        return {true, action, current, plistText, "launchd plist rendered", std::nullopt};
    case MonitorLaunchAgentAction::status:
        return {true,
                action,
                withSystemdState(current, environment_),
                std::nullopt,
                current.installed ? "launchd monitor runner installed"
                                  : "launchd monitor runner not installed",
                std::nullopt};
    case MonitorLaunchAgentAction::install: {
        if (programProblem)
            return failure(action, current,
                           "Could not install LaunchAgent plist: " + *programProblem);
        std::error_code ec;
        fs::create_directories(agent.launchAgentsDirectory, ec);
        if (!ec) fs::create_directories(agent.logDirectory, ec);
        if (ec)
            return failure(action, current, "Could not install LaunchAgent plist: " + ec.message());
        if (auto written = Files::writeAtomically(agent.plistPath(), plistText);
            !written && !written.error().targetReplaced)
            return failure(action, current,
                           "Could not install LaunchAgent plist: " + written.error().message);
        auto installed = status(agent);
        if (auto problem = writeUnits(installed, agent.label, environment_))
            return failure(action, current, "Could not install systemd user units: " + *problem);
        const auto timer = agent.label + ".timer";
        const auto enabled = SystemdUserManager(environment_).enableTimer(timer);
        return {true, action, withSystemdState(installed, environment_), plistText,
                // Callers read this text: what systemd did is said apart.
                "installed LaunchAgent plist at " + plistPath, std::nullopt,
                enabled.ok ? "enabled and started " + timer +
                                 " (systemctl --user daemon-reload; "
                                 "systemctl --user enable --now " +
                                 timer + ")"
                           : "wrote " + agent.label + ".service and " + timer +
                                 " but systemd could not start the timer: " +
                                 enabled.error.value_or("unknown error") + "; start it with: " +
                                 SystemdUserUnits::enableCommand(agent.label)};
    }
    case MonitorLaunchAgentAction::uninstall: {
        std::error_code ec;
        if (Files::exists(agent.plistPath())) fs::remove(agent.plistPath(), ec);
        if (ec)
            return failure(action, current, "Could not remove LaunchAgent plist: " + ec.message());
        const auto timer = agent.label + ".timer";
        const SystemdUserManager manager(environment_);
        // Stopped while systemd still knows the unit; forgotten once its files are gone.
        std::optional<SystemdUserManager::Answer> disabled;
        if (Files::exists(SystemdUserUnits::timerPath(agent.label, environment_)))
            disabled = manager.run({"disable", "--now", timer});
        const fs::path enabled = SystemdUserUnits::userDirectory(environment_) /
                                 "timers.target.wants" / (agent.label + ".timer");
        for (const auto& unit : {SystemdUserUnits::servicePath(agent.label, environment_),
                                 SystemdUserUnits::timerPath(agent.label, environment_), enabled}) {
            if (Files::exists(unit) || Files::isSymlink(unit)) fs::remove(unit, ec);
            if (ec)
                return failure(action, current,
                               "Could not remove systemd user units: " + ec.message());
        }
        std::string note = "removed systemd user units " + agent.label + ".service and " + timer;
        if (disabled && !disabled->ok)
            note +=
                "; systemd could not stop the timer: " + disabled->error.value_or("unknown error");
        else if (disabled)
            note += "; stopped and disabled " + timer;
        if (const auto reloaded = manager.reload(); !reloaded.ok)
            note += "; run systemctl --user daemon-reload so that systemd forgets them (" +
                    reloaded.error.value_or("unknown error") + ")";
        return {true,
                action,
                status(agent),
                std::nullopt,
                "removed LaunchAgent plist at " + plistPath,
                std::nullopt,
                note};
    }
    case MonitorLaunchAgentAction::repair:
        break;
    }

    // Repair.
    Plist root = current.installed ? readDictionary(agent.plistPath()) : nullptr;
    if (!root)
        return {true,
                action,
                current,
                std::nullopt,
                "no monitor launchd agent installed \u2014 nothing to repair",
                std::nullopt};
    plist_t arguments = plist_dict_get_item(root.get(), "ProgramArguments");
    const auto fileArguments = stringArray(arguments);
    if (fileArguments && !fileArguments->empty() && Files::exists(fileArguments->front()))
        return {true,
                action,
                current,
                std::nullopt,
                "monitor launchd agent already points at a present executable",
                std::nullopt};
    if (programProblem || agent.programArguments.empty() || agent.programArguments.front().empty())
        return failure(action, current,
                       std::string("current quarryctl path is unknown; cannot repair") +
                           (programProblem ? ": " + *programProblem : ""));
    const std::string& program = agent.programArguments.front();
    if (arguments && plist_get_node_type(arguments) == PLIST_ARRAY &&
        plist_array_get_size(arguments) > 0) {
        plist_array_set_item(arguments, plist_new_string(program.c_str()), 0);
    } else {
        plist_t fresh = plist_new_array();
        for (const auto& argument : agent.programArguments)
            plist_array_append_item(fresh, plist_new_string(argument.c_str()));
        plist_dict_set_item(root.get(), "ProgramArguments", fresh);
    }
    auto repaired = serialise(root.get());
    if (!repaired.ok())
        return failure(action, current,
                       "Could not write repaired plist: " + repaired.error().message);
    if (auto written = Files::writeAtomically(agent.plistPath(), repaired.value());
        !written && !written.error().targetReplaced)
        return failure(action, current,
                       "Could not write repaired plist: " + written.error().message);
    auto after = status(agent);
    if (auto problem = writeUnits(after, agent.label, environment_))
        return failure(action, current, "Could not write repaired systemd user units: " + *problem);
    const auto reloaded = SystemdUserManager(environment_).reload();
    return {true, action, withSystemdState(after, environment_), repaired.value(),
            // Callers read this text: the note on the units is the front end's to give.
            "repaired monitor launchd agent executable -> " + program, std::nullopt,
            reloaded.ok ? "rewrote " + agent.label + ".service and " + agent.label +
                              ".timer; systemd reloaded them"
                        : "rewrote " + agent.label + ".service and " + agent.label +
                              ".timer; systemd could not reload them: " +
                              reloaded.error.value_or("unknown error")};
}

} // namespace quarry
