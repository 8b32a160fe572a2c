#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Platform/ProcessVariables.h"

namespace quarry::testing {

// A fresh folder that serves as HOME and QUARRY_HOME (home/ and root/ inside it) for one test,
// removed at the end. It changes nothing of this process: the test hands its environment() or
// programEnvironment() to the code and the programs it runs.
class TemporaryHome {
public:
    TemporaryHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarry-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        base_ = pattern;
        home_ = base_ / "home";
        root_ = base_ / "root";
        std::filesystem::create_directories(home_);
    }
    ~TemporaryHome() {
        std::error_code ec;
        std::filesystem::remove_all(base_, ec);
    }
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    const std::filesystem::path& base() const { return base_; }
    const std::filesystem::path& home() const { return home_; }
    // QUARRY_HOME; not created.
    const std::filesystem::path& root() const { return root_; }
    // An environment of only HOME and QUARRY_HOME, for code that is handed one.
    QuarryEnvironment environment() const {
        return QuarryEnvironment({{"HOME", home_.string()}, {"QUARRY_HOME", root_.string()}});
    }
    // The environment of a program a test runs whole (quarryctl, the app, a fake): this one's
    // HOME and QUARRY_HOME over what the test runner itself was started with (PATH, the
    // sanitizers' options, the fakes' folder), without the product's own settings or the
    // runner's shard variables, which would change what the program does. `extra` goes on top.
    QuarryEnvironment programEnvironment(const QuarryEnvironment::Variables& extra = {}) const {
        auto variables = quarry::ProcessVariables::all();
        std::erase_if(variables, [](const auto& entry) {
            const std::string_view name = entry.first;
            if (name == "QUARRY_FAKES_DIR") return false;
            return name.starts_with("QUARRY_") || name.starts_with("GTEST_") ||
                   name.starts_with("FAKE_GROK_") || name.starts_with("ACP_PEER_") ||
                   name == "XDG_DATA_HOME" || name == "XDG_CONFIG_HOME";
        });
        variables["HOME"] = home_.string();
        variables["QUARRY_HOME"] = root_.string();
        for (const auto& [name, value] : extra) variables[name] = value;
        return QuarryEnvironment(std::move(variables));
    }

private:
    std::filesystem::path base_, home_, root_;
};

} // namespace quarry::testing
