#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

// `env` with a `systemctl` first on its PATH that records each call in <base>/systemctl.log and
// answers as a user manager whose timer is enabled and active; `shown` is its answer to `show`
// of the service (printf's format): by default a run that has started and succeeded.
inline QuarryEnvironment withRecordingSystemctl(
    const TemporaryHome& home, const QuarryEnvironment& env,
    const std::string& shown = "Result=success\\nExecMainStartTimestampMonotonic=5000000\\n") {
    const auto bin = home.base() / "systemctl-bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "systemctl")
        << "#!/bin/sh\necho \"$*\" >> " << (home.base() / "systemctl.log").string()
        << "\ncase \"$2\" in\n  is-enabled) echo enabled ;;\n"
           "  is-active) echo active ;;\n"
           "  show) printf '"
        << shown
        << "' ;;\n"
           "esac\n";
    std::filesystem::permissions(bin / "systemctl", std::filesystem::perms::owner_all);
    return env.with("PATH", bin.string() + ":" + env.value("PATH").value_or("/usr/bin:/bin"));
}

// The words of a unit file's value as systemd reads them back: quoted words, with "\\", "\""
// escaped and "%%" and "$$" doubled.
inline std::vector<std::string> unitWords(const std::string& value) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < value.size();) {
        if (value[i] != '"') {
            ++i;
            continue;
        }
        std::string word;
        for (++i; i < value.size() && value[i] != '"'; ++i) {
            if (value[i] == '\\' && i + 1 < value.size()) {
                word += value[++i];
            } else if ((value[i] == '%' || value[i] == '$') && i + 1 < value.size() &&
                       value[i + 1] == value[i]) {
                word += value[i++];
            } else {
                word += value[i];
            }
        }
        ++i;
        words.push_back(word);
    }
    return words;
}

} // namespace quarry::testing
