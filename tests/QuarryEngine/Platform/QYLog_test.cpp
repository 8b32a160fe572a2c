/*
 * Tests the file logger both inside this process and in child processes. Log calls only queue
 * lines and a separate writer puts them out, so tests in this process call drain before they read
 * Logs/quarry.log. The two helpers run the shared logger in real processes, one returning without
 * a drain and one reporting by its exit code whether the drain finished. What was written is split
 * by linesOf and checked by isLogLine against the form stamp, category, message.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Logs `count` numbered lines through the shared logger and exits without waiting.
QY_TEST_HELPER(logLines) {
    // Told where to write as a program's main tells it.
    quarry::QYLog::shared().start(quarry::QuarryEnvironment::fromProcess());
    // The first argument is the category, the second the number of lines.
    int count = std::stoi(args.at(1));
    for (int i = 0; i < count; ++i)
        quarry::QYLog::shared().log(args.at(0), "line " + std::to_string(i));
    // Lines may still be queued here. The test that spawns this helper expects them all in the
    // file, so they have to be written out while the process ends.
    return 0;
}

// The same, then waits until the logger has written everything out.
QY_TEST_HELPER(logLinesAndDrain) {
    quarry::QYLog::shared().start(quarry::QuarryEnvironment::fromProcess());
    int count = std::stoi(args.at(1));
    for (int i = 0; i < count; ++i)
        quarry::QYLog::shared().log(args.at(0), "line " + std::to_string(i));
    // Exit code 3 tells the parent that the drain ran out of time.
    return quarry::QYLog::shared().drain(std::chrono::seconds(60)) ? 0 : 3;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

// A closing line feed adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb". A test
// that cares about the last line feed must look at the text itself.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// "2025-03-04T05:06:07.089Z [cat] message"
bool isLogLine(const std::string& line, const std::string& category, const std::string& message) {
    // Each 'd' stands for one digit; every other character, the 'T' and 'Z' included, stands for
    // itself.
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    // Keeps the loop below from indexing past the end of a short line.
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast is needed because isdigit is undefined for negative values, which a plain char
        // above 0x7F can have.
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                            : line[i] != shape[i])
            return false;
    }
    // The whole remainder is compared, so text from another line mixed in at the end fails too.
    return line.substr(shape.size()) == " [" + category + "] " + message;
}

TEST(QYLog, FirstLineCreatesTheFolderAndTheFile) {
    testing::TemporaryHome temp;
    QYLog log;
    log.start(temp.environment());
    log.log("judge", "x");
    log.log("", "empty category");
    log.drain();
    auto text = Files::read(temp.root() / "Logs" / "quarry.log").bytes;
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_TRUE(isLogLine(lines[0], "judge", "x")) << lines[0];
    // An empty category still gets its brackets, so the line reads " [] empty category" after the
    // stamp.
    EXPECT_TRUE(isLogLine(lines[1], "", "empty category")) << lines[1];
    // linesOf would hide a missing final line feed.
    EXPECT_EQ(text.back(), '\n');
}

// A link at the log's place (dangling or not) or a FIFO there gets no line and no new file.
TEST(QYLog, ALinkOrFIFOAtTheLogIsNotWrittenThrough) {
    testing::TemporaryHome temp;
    fs::create_directories(temp.root() / "Logs");
    const fs::path log = temp.root() / "Logs" / "quarry.log";
    const fs::path outside = temp.base() / "outside.txt";
    // The dangling pass has to come first: the target does not exist yet, and the second pass
    // creates it.
    for (const bool dangling : {true, false}) {
        if (!dangling) {
            ASSERT_TRUE(Files::writeAtomically(outside, "kept\n").ok());
        }
        fs::create_symlink(outside, log);
        QYLog writer;
        writer.start(temp.environment());
        writer.log("judge", "through the link");
        writer.drain();
        // In the dangling pass the target must still be missing, so the read gives no bytes; in
        // the other it must keep its old text.
        EXPECT_EQ(Files::read(outside).bytes, dangling ? "" : "kept\n");
        EXPECT_EQ(fs::exists(outside), !dangling);
        // This removes the link and not its target. The next create_symlink, and mkfifo after the
        // loop, fail if the name is taken.
        fs::remove(log);
    }
    // Opening a FIFO for writing normally blocks until someone reads it. Nobody does here, so a
    // drain that returns true shows that the writer did not get stuck.
    ASSERT_EQ(::mkfifo(log.c_str(), 0644), 0);
    QYLog writer;
    writer.start(temp.environment());
    writer.log("judge", "into the fifo");
    EXPECT_TRUE(writer.drain());
    EXPECT_TRUE(fs::is_fifo(log));
}

// A monitor name or query with a line feed stays inside its own line.
TEST(QYLog, ControlCharactersInAMessageCannotForgeALine) {
    // Pairs of input and expected text. A backslash already present stays single. The string with
    // a NUL gives its length, 18, because a plain literal would end at the NUL. The C1 literal is
    // split because a hex escape takes in every hex digit that follows, so the "2" would become
    // part of \x9b. U+00A0 lies just past the C1 range and is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain words, caf\u00e9 \\ back", "plain words, caf\u00e9 \\ back"},
        {"name\n2025-01-01T00:00:00.000Z [judge] forged",
         "name\\n2025-01-01T00:00:00.000Z [judge] forged"},
        {"a\r\nb\tc", "a\\r\\nb\\tc"},
        {std::string("nul\0 esc\x1b[31m del\x7f", 18), "nul\\x00 esc\\x1b[31m del\\x7f"},
        // C1 controls, a CSI among them; the letters beside them stay.
        {"csi \xC2\x9b"
         "2J nel\xC2\x85 \xC2\xA0\xC3\xA9",
         "csi \\u009b2J nel\\u0085 \xC2\xA0\xC3\xA9"},
    };
    // Tests the escaping alone; the rest of the test shows that log applies it to what reaches the
    // file.
    for (const auto& [message, shown] : cases) EXPECT_EQ(QYLog::escaped(message), shown);

    testing::TemporaryHome temp;
    QYLog log;
    log.start(temp.environment());
    log.log("monitor", "created \"founders\nhiring\"");
    log.drain();
    const auto lines = linesOf(Files::read(temp.root() / "Logs" / "quarry.log").bytes);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(isLogLine(lines[0], "monitor", "created \"founders\\nhiring\"")) << lines[0];
}

TEST(QYLog, StampIsUTCWithMilliseconds) {
    // The last three digits, 089, are the milliseconds, so this value also checks that the
    // fraction keeps its leading zero.
    auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1741064767089));
    EXPECT_EQ(QYLog::stamp(at), "2025-03-04T05:06:07.089Z");
    EXPECT_EQ(QYLog::stamp(std::chrono::system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(QYLog, AppendsAfterTheLastByteAndCopiesToStandardError) {
    testing::TemporaryHome temp;
    fs::create_directories(temp.root() / "Logs");
    const fs::path file = temp.root() / "Logs" / "quarry.log";
    ASSERT_TRUE(Files::writeAtomically(file, "earlier\n"));
    const fs::path errFile = temp.base() / "stderr";
    // Descriptor 2 belongs to the whole process, so a duplicate is kept to put it back afterwards.
    int saved = ::dup(2);
    int errFd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errFd, 2);
    {
        // The inner scope ends the logger before descriptor 2 is restored, so its copies go to the
        // file and not to the real standard error.
        QYLog log;
        log.start(temp.environment());
        log.log("reply", "multi\nline");
        log.log("reply", std::string("bad \xff byte"));
        log.drain();
    }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(errFd);
    auto text = Files::read(file).bytes;
    auto lines = linesOf(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_TRUE(isLogLine(lines[1], "reply", "multi\\nline")) << lines[1];
    // The byte 0xFF is never valid UTF-8; it is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_TRUE(isLogLine(lines[2], "reply", "bad \xEF\xBF\xBD byte")) << lines[2];
    // Standard error gets the same bytes as the file, stamps included, but only those of this
    // logger: the 8 bytes of "earlier\n" are skipped.
    EXPECT_EQ(Files::read(errFile).bytes, text.substr(std::string("earlier\n").size()));
}

TEST(QYLog, DebugWritesOnlyWhenQuarryDebugIsExactlyOne) {
    testing::TemporaryHome temp;
    // Each value with whether debug lines are written; nullopt leaves the variable unset.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"1", true},   {"true", false}, {"yes", false},
        {"01", false}, {" 1", false},   {std::nullopt, false},
    };
    for (const auto& [value, writes] : cases) {
        SCOPED_TRACE(value.value_or("(unset)"));
        const auto environment =
            value ? temp.environment().with("QUARRY_DEBUG", *value) : temp.environment();
        QYLog log;
        EXPECT_FALSE(log.debugEnabled()) << "off until told";
        log.start(environment);
        EXPECT_EQ(log.debugEnabled(), writes);
        // Set inside the callback, this shows that the message is not even built while debug is
        // off.
        bool evaluated = false;
        log.debug("harvest", [&] {
            evaluated = true;
            return std::string("detail");
        });
        log.drain();
        EXPECT_EQ(evaluated, writes);
        // With debug off, the file must not be created at all, not merely stay empty.
        EXPECT_EQ(fs::exists(temp.root() / "Logs" / "quarry.log"), writes);
        // Each case needs a clean start, or the file from the "1" case would still exist in the
        // next ones.
        fs::remove_all(temp.root());
    }
}

TEST(QYLog, AFolderRemovedAfterTheFirstLineIsNotRecreated) {
    testing::TemporaryHome temp;
    QYLog log;
    log.start(temp.environment());
    log.log("harvest", "first");
    // The first line must be written before the folder goes; one still queued could create the
    // folder after the removal.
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
        auto options =
            testing::helper("logLines", {"proc" + std::to_string(p), std::to_string(perProcess)},
                            temp.programEnvironment());
        // With inheritance off, the child's standard error can be closed from this side below.
        options.inheritStandardError = false;
        auto spawned = Subprocess::spawn(options);
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
        children.back().closeStandardError(); // their copies to standard error are not read
        children.back().closeStandardOutput();
    }
    for (auto& c : children) {
        auto exit = c.wait(std::chrono::steady_clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(exit);
    }
    auto lines = linesOf(Files::read(temp.root() / "Logs" / "quarry.log").bytes);
    // Three processes with 2000 lines each make 6000; a truncation by a late starter would leave
    // fewer.
    EXPECT_EQ(lines.size(), 3u * perProcess);
    std::map<std::string, int> next;
    for (const auto& line : lines) {
        auto open = line.find(" [");
        auto close = line.find("] ", open);
        // This covers both searches: if " [" is missing, open is npos, and a search from there
        // finds nothing either.
        ASSERT_NE(close, std::string::npos) << line;
        std::string category = line.substr(open + 2, close - open - 2);
        int& expected = next[category];
        ASSERT_TRUE(isLogLine(line, category, "line " + std::to_string(expected))) << line;
        ++expected;
    }
    // The loop cannot notice lines missing from the end of a process's run, so the final counts
    // are checked too.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(next["proc" + std::to_string(p)], perProcess);
}

// Standard error is a pipe that nobody reads: it fills up, yet the file gets every line (or,
// where the queue overflowed, a count of the lines dropped in their place), and the process
// ends soon after main returns.
TEST(QYLog, AStandardErrorNobodyReadsNeitherStopsTheFileNorKeepsTheProcessAlive) {
    testing::TemporaryHome temp;
    const int total = 20000;
    auto options = testing::helper("logLinesAndDrain", {"blocked", std::to_string(total)},
                                   temp.programEnvironment());
    // Gives the child a pipe that this test neither reads nor closes, so the child's writes to it
    // stall once it is full.
    options.inheritStandardError = false;
    auto spawned = Subprocess::spawn(options);
    ASSERT_TRUE(spawned.ok());
    auto& child = spawned.value();
    const auto started = std::chrono::steady_clock::now();
    auto exit = child.wait(started + std::chrono::seconds(60));
    ASSERT_TRUE(exit) << "the process hangs on its log queue";
    // Zero means that drain returned true in the child, so a stalled standard error does not hold
    // it up.
    EXPECT_EQ(exit->exitCode, 0);
    auto lines = linesOf(Files::read(temp.root() / "Logs" / "quarry.log").bytes);
    // The number the next ordinary line must carry; a notice moves it forward by the lines it
    // stands for.
    int next = 0;
    for (const auto& line : lines) {
        std::size_t dropped = 0;
        const std::string notice = " log lines were dropped: the log queue was full";
        // A notice is known by both its "log" category and its ending.
        if (auto at = line.find("] "); at != std::string::npos && line.ends_with(notice) &&
                                       line.find(" [log] ") != std::string::npos) {
            dropped = std::stoul(line.substr(at + 2));
            ASSERT_GT(dropped, 0u) << line;
            next += static_cast<int>(dropped);
            continue;
        }
        ASSERT_TRUE(isLogLine(line, "blocked", "line " + std::to_string(next))) << line;
        ++next;
    }
    // Written and dropped lines together must account for every line logged, the last ones
    // included.
    EXPECT_EQ(next, total);
    // The first lines never wait behind a full queue.
    EXPECT_GE(lines.size(), QYLog::maxQueuedLines);
}

// A logger whose writer is stuck (its first line held until all are queued) keeps at most its
// bound of lines in memory and counts the rest in the log.
TEST(QYLog, AFullQueueDropsLinesAndSaysHowMany) {
    testing::TemporaryHome temp;
    // Three times the bound, so the queue must overflow while the writer is held.
    const std::size_t total = QYLog::maxQueuedLines * 3;
    // The writer is held on its first line until every line has been queued.
    std::mutex mutex;
    // These are declared outside the logger's scope because its callback uses them until the
    // logger is gone.
    std::condition_variable queued;
    bool allQueued = false;
    std::string text;
    int saved = ::dup(2);
    // Keeps the flood of copies out of the test's own output.
    int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(devNull, 2);
    {
        QYLog log([&](const std::string& line) {
            std::unique_lock lock(mutex);
            // Holds the first line only: once allQueued is set, later calls pass straight through.
            // The time limit keeps a failing test from hanging here.
            queued.wait_for(lock, std::chrono::seconds(60), [&] { return allQueued; });
            text += line;
        });
        log.start(temp.environment());
        for (std::size_t i = 0; i < total; ++i) log.log("flood", "line " + std::to_string(i));
        {
            // Changing the flag under the mutex means the writer cannot test it, find it false,
            // and then miss the notification before it starts to wait.
            std::lock_guard lock(mutex);
            allQueued = true;
        }
        queued.notify_all();
        EXPECT_TRUE(log.drain(std::chrono::seconds(60)));
    }
    ::dup2(saved, 2);
    ::close(saved);
    ::close(devNull);
    // Read without the lock, since the logger that appended to it has already been destroyed.
    auto lines = linesOf(text);
    std::size_t written = 0, dropped = 0;
    for (const auto& line : lines) {
        if (line.find(" [log] ") != std::string::npos) {
            // There may be more than one notice, so their counts are added up.
            dropped += std::stoul(line.substr(line.find("] ") + 2));
        } else {
            ++written;
        }
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(written + dropped, total);
    // The writer holds one line besides the queue.
    EXPECT_LE(written, QYLog::maxQueuedLines + 1);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
