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
// it, a line the tests log in-process would go to the support folder of whoever runs them.
class TestLogFolder {
public:
    TestLogFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarry-tests-log-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder_ = pattern;
        QYLog::shared().start(QuarryEnvironment({{"QUARRY_HOME", folder_.string()}}));
    }
    ~TestLogFolder() {
        QYLog::shared().drain(std::chrono::milliseconds(2000));
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    TestLogFolder(const TestLogFolder&) = delete;
    TestLogFolder& operator=(const TestLogFolder&) = delete;

private:
    std::filesystem::path folder_;
};

} // namespace quarry::testing
