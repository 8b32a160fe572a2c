#pragma once

#include <chrono>

#include "QuarryEngine/Platform/QYLog.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

// The home of a test program's own log lines, removed at its end: the log is the process's,
// told once as the program starts, and the tests' homes come and go under it. Without it, a line
// the tests log in-process would go to the support folder of whoever runs them. The test
// program's helper children are given it as their home (HelperProcess.h) for the same reason.
class TestLogFolder {
public:
    TestLogFolder() {
        current() = &home_;
        QYLog::shared().start(home_.environment());
    }
    ~TestLogFolder() {
        QYLog::shared().drain(std::chrono::milliseconds(2000));
        current() = nullptr;
    }
    TestLogFolder(const TestLogFolder&) = delete;
    TestLogFolder& operator=(const TestLogFolder&) = delete;

    // The home of the running test program; none before its main has made one.
    static const TemporaryHome*& current() {
        static const TemporaryHome* home = nullptr;
        return home;
    }

private:
    TemporaryHome home_;
};

} // namespace quarry::testing
