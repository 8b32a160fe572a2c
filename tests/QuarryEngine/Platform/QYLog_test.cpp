#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Logs `count` numbered lines through the shared logger and exits without waiting.
QY_TEST_HELPER(logLines) {
    int count = std::stoi(args.at(1));
    for (int i = 0; i < count; ++i)
        quarry::QYLog::shared().log(args.at(0), "line " + std::to_string(i));
    return 0;
}

namespace quarry {
namespace {
namespace fs = std::filesystem;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "2025-03-04T05:06:07.089Z [cat] message"
bool isLogLine(const std::string& line, const std::string& category, const std::string& message) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                            : line[i] != shape[i])
            return false;
    }
    return line.substr(shape.size()) == " [" + category + "] " + message;
}

TEST(QYLog, FirstLineCreatesTheFolderAndTheFile) {
    testing::TemporaryHome temp;
    QYLog log;
    log.log("judge", "x");
    log.log("", "empty category");
    log.drain();
    auto text = Files::read(temp.root() / "Logs" / "quarry.log").bytes;
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_TRUE(isLogLine(lines[0], "judge", "x")) << lines[0];
    EXPECT_TRUE(isLogLine(lines[1], "", "empty category")) << lines[1];
    EXPECT_EQ(text.back(), '\n');
}

TEST(QYLog, StampIsUTCWithMilliseconds) {
    auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741064767089));
    EXPECT_EQ(QYLog::stamp(at), "2025-03-04T05:06:07.089Z");
    EXPECT_EQ(QYLog::stamp(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(QYLog, AppendsAfterTheLastByteAndCopiesToStandardError) {
    testing::TemporaryHome temp;
    fs::create_directories(temp.root() / "Logs");
    const fs::path file = temp.root() / "Logs" / "quarry.log";
    ASSERT_FALSE(Files::writeAtomically(file, "earlier\n"));
    const fs::path errFile = temp.base() / "stderr";
    int saved = ::dup(2);
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, 2);
    {
        QYLog log;
        log.log("reply", "multi\nline");
        log.log("reply", std::string("bad \xff byte"));
        log.drain();
    }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(errFd);
    auto text = Files::read(file).bytes;
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_TRUE(isLogLine(lines[1], "reply", "multi"));
    EXPECT_EQ(lines[2], "line");
    EXPECT_TRUE(isLogLine(lines[3], "reply", "bad \xEF\xBF\xBD byte")) << lines[3];
    EXPECT_EQ(Files::read(errFile).bytes, text.substr(std::string("earlier\n").size()));
}

TEST(QYLog, DebugWritesOnlyWhenQuarryDebugIsExactlyOne) {
    testing::TemporaryHome temp;
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"1", true}, {"true", false}, {"yes", false}, {"01", false}, {" 1", false},
        {std::nullopt, false},
    };
    for (const auto& [value, writes] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        if (value) ::setenv("QUARRY_DEBUG", value->c_str(), 1);
        else ::unsetenv("QUARRY_DEBUG");
        EXPECT_EQ(QYLog::debugEnabled(), writes);
        QYLog log;
        bool evaluated = false;
        log.debug("harvest", [&] {
            evaluated = true;
            return std::string("detail");
        });
        log.drain();
        EXPECT_EQ(evaluated, writes);
        EXPECT_EQ(fs::exists(temp.root() / "Logs" / "quarry.log"), writes);
        fs::remove_all(temp.root());
    }
    ::unsetenv("QUARRY_DEBUG");
}

TEST(QYLog, AFolderRemovedAfterTheFirstLineIsNotRecreated) {
    testing::TemporaryHome temp;
    QYLog log;
    log.log("harvest", "first");
    log.drain();
    fs::remove_all(temp.root() / "Logs");
    log.log("harvest", "second");
    log.drain();
    EXPECT_FALSE(fs::exists(temp.root() / "Logs"));
}

// Several processes start on a fresh log at once: nothing truncates it, every line of every
// process is there whole, in each process's order, although none of them waited before exit.
TEST(QYLog, ConcurrentProcessesNeverLoseOrMixLines) {
    testing::TemporaryHome temp;
    const int perProcess = 2000;
    std::vector<Subprocess> children;
    for (int p = 0; p < 3; ++p) {
        auto options = testing::helper("logLines", {"proc" + std::to_string(p),
                                                    std::to_string(perProcess)});
        options.inheritStandardError = false;
        auto spawned = Subprocess::spawn(options);
        ASSERT_TRUE(std::holds_alternative<Subprocess>(spawned));
        children.push_back(std::move(std::get<Subprocess>(spawned)));
        children.back().closeStandardError(); // their copies to standard error are not read
        children.back().closeStandardOutput();
    }
    for (auto& c : children) {
        auto exit = c.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit);
    }
    auto lines = linesOf(Files::read(temp.root() / "Logs" / "quarry.log").bytes);
    EXPECT_EQ(lines.size(), 3u * perProcess);
    std::map<std::string, int> next;
    for (const auto& line : lines) {
        auto open = line.find(" [");
        auto close = line.find("] ", open);
        ASSERT_NE(close, std::string::npos) << line;
        std::string category = line.substr(open + 2, close - open - 2);
        int& expected = next[category];
        ASSERT_TRUE(isLogLine(line, category, "line " + std::to_string(expected))) << line;
        ++expected;
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(next["proc" + std::to_string(p)], perProcess);
}

// Standard error is a pipe that nobody reads: once it is full the writer cannot go on, yet
// the process still ends soon after main returns, and the lines written so far are in the file.
TEST(QYLog, AStandardErrorNobodyReadsDoesNotKeepTheProcessAlive) {
    testing::TemporaryHome temp;
    auto options = testing::helper("logLines", {"blocked", "20000"});
    options.inheritStandardError = false;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(std::holds_alternative<Subprocess>(spawned));
    auto& child = std::get<Subprocess>(spawned);
    const auto started = std::chrono::steady_clock::now();
    auto exit = child.wait(started + std::chrono::seconds(30));
    ASSERT_TRUE(exit) << "the process hangs on its log queue";
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    auto lines = linesOf(Files::read(temp.root() / "Logs" / "quarry.log").bytes);
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.size(), 20000u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_TRUE(isLogLine(lines[i], "blocked", "line " + std::to_string(i))) << lines[i];
}

} // namespace
} // namespace quarry
