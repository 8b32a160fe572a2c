/*
 * Finds the program that a background agent's file starts and judges the agent by it. The path
 * builders give the unit files' places, and programPath reads either a service unit or a property
 * list, chosen by the file name's ending. status and needsRepair both check that the file exists
 * before asking programPath, so an absent agent is told apart from one that cannot be understood.
 */
#include "QuarryEngine/Support/LaunchAgentInspector.h"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Schedule/SystemdUserUnits.h"

namespace quarry {

namespace {

// A LaunchAgent property list is a few kilobytes; anything huge is not one.
constexpr std::size_t maxPlistBytes = 8 * 1024 * 1024;

std::string userUnits(const std::filesystem::path& home, const std::string& fileName) {
    return (home / ".config" / "systemd" / "user" / fileName).string();
}

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

} // namespace

std::string LaunchAgentInspector::backgroundHuntPlistPath(const std::filesystem::path& home) {
    return userUnits(home, "com.quarry.background-hunt.service");
}

std::string LaunchAgentInspector::monitorRunnerPlistPath(const std::filesystem::path& home) {
    return userUnits(home, "com.quarry.monitor-runner.service");
}

std::optional<std::string> LaunchAgentInspector::programPath(const std::string& plistPath) {
    // A service unit names its program first on its ExecStart= line.
    if (plistPath.ends_with(".service")) {
        auto installed = SystemdUserUnits::read(plistPath, {});
        if (!installed) return std::nullopt;
        return installed->programArguments.front();
    }
    auto read = Files::read(plistPath);
    // The size limit also keeps the length within the 32 bits that the plist parser takes.
    if (!read.ok() || read.bytes.empty() || read.bytes.size() > maxPlistBytes) return std::nullopt;
    plist_t parsed = nullptr;
    const auto length = static_cast<uint32_t>(read.bytes.size());
    if (plist_is_binary(read.bytes.data(), length))
        plist_from_bin(read.bytes.data(), length, &parsed);
    else
        plist_from_xml(read.bytes.data(), length, &parsed);
    // Owns the whole tree and frees it on every return below; the nodes fetched from it are
    // borrowed and must not be freed or outlive it.
    std::unique_ptr<void, PlistFree> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    plist_t arguments = plist_dict_get_item(root.get(), "ProgramArguments");
    if (!arguments || plist_get_node_type(arguments) != PLIST_ARRAY) return std::nullopt;
    const uint32_t count = plist_array_get_size(arguments);
    if (count == 0) return std::nullopt;
    std::optional<std::string> first;
    // Every entry is checked although only the first is returned: a list of a string followed by a
    // number gives none.
    for (uint32_t i = 0; i < count; ++i) {
        plist_t item = plist_array_get_item(arguments, i);
        if (!item || plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
        if (i == 0) {
            char* text = nullptr;
            plist_get_string_val(item, &text);
            if (!text) return std::nullopt;
            first = std::string(text);
            // plist_get_string_val hands over its own copy of the text, which the caller must
            // free.
            std::free(text);
        }
    }
    return first;
}

LaunchAgentStatus LaunchAgentInspector::status(const std::string& plistPath) {
    if (!Files::exists(plistPath)) return LaunchAgentStatus::notInstalled;
    auto program = programPath(plistPath);
    // The file is there but names no program that can be read, which says nothing about whether
    // the agent still works.
    if (!program) return LaunchAgentStatus::unknown;
    return Files::exists(*program) ? LaunchAgentStatus::current : LaunchAgentStatus::stale;
}

bool LaunchAgentInspector::needsRepair(const std::string& plistPath,
                                       const std::string& currentExecutable) {
    if (!Files::exists(plistPath)) return false;
    auto program = programPath(plistPath);
    // A file whose program cannot be read gives false, so an agent is reported for repair only
    // when a different program was actually found.
    return program && *program != currentExecutable;
}

} // namespace quarry
