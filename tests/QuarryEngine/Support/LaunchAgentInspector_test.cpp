#include <gtest/gtest.h>

#include <plist/plist.h>

#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Support/LaunchAgentInspector.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

enum class Format { xml, binary };

// A property list whose top level is a dictionary holding "ProgramArguments" as given by
// `fill` (which may leave it out), in either format.
std::string plistText(Format format, const std::function<void(plist_t)>& fill) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "Label", plist_new_string("com.quarry.monitor-runner"));
    fill(dict);
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::xml)
        plist_to_xml(dict, &out, &length);
    else
        plist_to_bin(dict, &out, &length);
    std::string text(out, length);
    std::free(out);
    plist_free(dict);
    return text;
}

std::function<void(plist_t)> arguments(std::vector<std::string> args) {
    return [args](plist_t dict) {
        plist_t array = plist_new_array();
        for (const auto& a : args) plist_array_append_item(array, plist_new_string(a.c_str()));
        plist_dict_set_item(dict, "ProgramArguments", array);
    };
}

TEST(LaunchAgentInspector, PathsAreTheServiceUnitsUnderTheHomeFolder) {
    testing::TemporaryHome temp;
    EXPECT_EQ(LaunchAgentInspector::backgroundHuntPlistPath(temp.home()),
              (temp.home() / ".config/systemd/user/com.quarry.background-hunt.service").string());
    EXPECT_EQ(LaunchAgentInspector::monitorRunnerPlistPath(temp.home()),
              (temp.home() / ".config/systemd/user/com.quarry.monitor-runner.service").string());
    EXPECT_EQ(
        LaunchAgentInspector::status(LaunchAgentInspector::monitorRunnerPlistPath(temp.home())),
        LaunchAgentStatus::notInstalled);
    EXPECT_FALSE(LaunchAgentInspector::needsRepair(
        LaunchAgentInspector::monitorRunnerPlistPath(temp.home()), "/usr/bin/quarryctl"));
}

TEST(LaunchAgentInspector, JudgesTheFirstProgramArgumentInEitherFormat) {
    testing::TemporaryHome temp;
    const std::string program = (temp.base() / "bin" / "quarryctl").string();
    fs::create_directories(temp.base() / "bin");
    ASSERT_TRUE(Files::writeAtomically(program, "#!/bin/sh\n", 0644)); // need not be executable
    fs::create_symlink(program, temp.base() / "link");
    const std::string plist = (temp.base() / "agent.plist").string();

    struct Case {
        const char* label;
        std::function<void(plist_t)> fill;
        LaunchAgentStatus status;
        std::optional<std::string> programPath;
    };
    const Case cases[] = {
        {"current", arguments({program, "monitor", "fire-due"}), LaunchAgentStatus::current,
         program},
        {"stale", arguments({"/Applications/Gone.app/quarryctl"}), LaunchAgentStatus::stale,
         "/Applications/Gone.app/quarryctl"},
        {"missing", [](plist_t) {}, LaunchAgentStatus::unknown, std::nullopt},
        {"empty", arguments({}), LaunchAgentStatus::unknown, std::nullopt},
        {"not a list",
         [&](plist_t d) { plist_dict_set_item(d, "ProgramArguments", plist_new_string("x")); },
         LaunchAgentStatus::unknown, std::nullopt},
        {"holds a number",
         [&](plist_t d) {
             plist_t array = plist_new_array();
             plist_array_append_item(array, plist_new_string(program.c_str()));
             plist_array_append_item(array, plist_new_uint(3));
             plist_dict_set_item(d, "ProgramArguments", array);
         },
         LaunchAgentStatus::unknown, std::nullopt},
    };
    for (Format format : {Format::xml, Format::binary}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (format == Format::xml ? " xml" : " binary"));
            ASSERT_TRUE(Files::writeAtomically(plist, plistText(format, c.fill)));
            EXPECT_EQ(LaunchAgentInspector::status(plist), c.status);
            EXPECT_EQ(LaunchAgentInspector::programPath(plist), c.programPath);
            EXPECT_EQ(LaunchAgentInspector::needsRepair(plist, program),
                      c.programPath && *c.programPath != program);
        }
    }
    // The same program reached another way still needs repair: texts are compared as given.
    ASSERT_TRUE(Files::writeAtomically(plist, plistText(Format::xml, arguments({program}))));
    EXPECT_TRUE(LaunchAgentInspector::needsRepair(plist, (temp.base() / "link").string()));
    std::string doubled = program;
    doubled.insert(doubled.rfind('/'), "/");
    EXPECT_TRUE(LaunchAgentInspector::needsRepair(plist, doubled));

    for (const char* junk :
         {"", "not a plist", "<?xml version=\"1.0\"?><plist><array/></plist>", "bplist00garbage"}) {
        ASSERT_TRUE(Files::writeAtomically(plist, junk));
        EXPECT_EQ(LaunchAgentInspector::status(plist), LaunchAgentStatus::unknown) << junk;
        EXPECT_FALSE(LaunchAgentInspector::needsRepair(plist, program));
    }
}

TEST(LaunchAgentInspector, JudgesTheProgramOfAServiceUnit) {
    testing::TemporaryHome temp;
    const std::string program = (temp.base() / "bin dir" / "quarryctl").string();
    fs::create_directories(temp.base() / "bin dir");
    ASSERT_TRUE(Files::writeAtomically(program, "#!/bin/sh\n", 0644));
    const std::string unit = (temp.base() / "runner.service").string();
    const std::vector<std::tuple<std::string, LaunchAgentStatus, std::optional<std::string>>> cases{
        {"[Service]\nExecStart=\"" + program + "\" \"monitor\"\n", LaunchAgentStatus::current,
         program},
        {"[Service]\nExecStart=/gone/quarryctl --fire-due\n", LaunchAgentStatus::stale,
         "/gone/quarryctl"},
        {"[Service]\nType=oneshot\n", LaunchAgentStatus::unknown, std::nullopt},
        {"[Service]\nExecStart=\"/open\n", LaunchAgentStatus::unknown, std::nullopt},
    };
    for (const auto& [text, status, path] : cases) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(Files::writeAtomically(unit, text));
        EXPECT_EQ(LaunchAgentInspector::status(unit), status);
        EXPECT_EQ(LaunchAgentInspector::programPath(unit), path);
        EXPECT_EQ(LaunchAgentInspector::needsRepair(unit, program), path && *path != program);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
