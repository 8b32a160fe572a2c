#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Platform/ProcessVariables.h"

namespace quarry::testing {

// The fake Grok CLI of tests/fakes: installed under a name in a folder, driven by a scenario
// file and read back through its log. Its files live in `folder`, at paths fixed when it is made:
// variables() names them for the environment a test hands in. A scenario is a change of the
// file, so no variable changes after that.
class FakeGrok {
public:
    explicit FakeGrok(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        std::filesystem::remove(scenarioFile());
    }

    static std::filesystem::path executable() {
        if (const char* dir = quarry::ProcessVariables::find("QUARRY_FAKES_DIR"); dir && *dir)
            return std::filesystem::path(dir) / "fake-grok";
        return std::filesystem::path(QUARRY_TEST_BINARY_DIR) / "fakes" / "fake-grok";
    }

    // A copy of the fake at folder/name, executable.
    static std::filesystem::path install(const std::filesystem::path& folder,
                                         const std::string& name = "grok") {
        std::filesystem::create_directories(folder);
        auto target = folder / name;
        std::filesystem::copy_file(executable(), target,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(target, std::filesystem::perms(0755));
        return target;
    }

    // The scenario of every start from now on; without one the fake is a signed-in CLI with
    // default answers.
    void scenario(const std::string& json) {
        std::ofstream(scenarioFile(), std::ios::trunc) << json;
    }

    // What points the fake at its files.
    QuarryEnvironment::Variables variables() const {
        return {{"FAKE_GROK_LOG", log().string()},
                {"FAKE_GROK_STATE", (folder_ / "state.json").string()},
                {"FAKE_GROK_SCENARIO", scenarioFile().string()}};
    }

    std::filesystem::path log() const { return folder_ / "log.jsonl"; }
    std::filesystem::path scenarioFile() const { return folder_ / "scenario.json"; }

    // One object per start of the fake, in order.
    std::vector<boost::json::object> entries() const {
        std::ifstream in(log());
        std::vector<boost::json::object> out;
        std::string line;
        while (std::getline(in, line))
            if (!line.empty()) out.push_back(boost::json::parse(line).as_object());
        return out;
    }

    // The pids of the agents (`agent ... stdio`) it started, in order.
    std::vector<int> agentPids() const {
        std::vector<int> pids;
        if (!std::filesystem::exists(log())) return pids;
        for (const auto& entry : entries())
            if (entry.at("mode") == "agent")
                pids.push_back(static_cast<int>(entry.at("pid").as_int64()));
        return pids;
    }

    std::vector<std::string> argv(std::size_t entry) const {
        std::vector<std::string> out;
        auto all = entries();
        for (auto& a : all.at(entry).at("argv").as_array()) out.emplace_back(a.as_string());
        return out;
    }

private:
    std::filesystem::path folder_;
};

} // namespace quarry::testing
