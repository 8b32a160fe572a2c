#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry::testing {

// The support folder of a test program's own log lines, removed at its end: the log is the
// process's, told once as the program starts, and the tests' homes come and go under it. Without
// it, a line the tests log in-process would go to the support folder of whoever runs them. The
// test program's helper children are given it as their home (HelperProcess.h) for the same
// reason.
class TestLogFolder {
public:
    TestLogFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarry-tests-log-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        current() = folder_;
        QYLog::shared().start(QuarryEnvironment({{"QUARRY_HOME", folder_.string()}}));
    }
    ~TestLogFolder() {
        QYLog::shared().drain(std::chrono::milliseconds(2000));
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    TestLogFolder(const TestLogFolder&) = delete;
    TestLogFolder& operator=(const TestLogFolder&) = delete;

    // The folder of the running test program; empty before its main has made one.
    static std::filesystem::path& current() {
        static std::filesystem::path folder;
        return folder;
    }

private:
    std::filesystem::path folder_;
};

} // namespace quarry::testing
