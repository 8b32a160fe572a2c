#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "QuarryEngine/Platform/QYLog.h"
#include "tests/Quarry/support/AppProcess.h"

namespace quarry::testing {

// The log lines this process writes while it lives, read from its standard error (the log
// file of a process stays where its first line went).
class LoggedLines {
public:
    explicit LoggedLines(const std::filesystem::path& file) : file_(file) {
        QYLog::shared().drain(std::chrono::milliseconds(5000));
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~LoggedLines() { restore(); }
    std::vector<std::string> messages(const std::string& category) {
        restore();
        std::vector<std::string> out;
        const std::string marker = " [" + category + "] ";
        for (const auto& line : fileLines(file_))
            if (const auto at = line.find(marker); at != std::string::npos)
                out.push_back(line.substr(at + marker.size()));
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        QYLog::shared().drain(std::chrono::milliseconds(5000));
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    std::filesystem::path file_;
    int saved_ = -1;
};

} // namespace quarry::testing
