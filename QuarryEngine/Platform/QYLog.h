#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// The product's one logger. Each line ("<UTC stamp with milliseconds> [category] message") is
// appended to Logs/quarry.log under the support folder and then copied to standard error.
// Callers only queue the line; one writer thread formats and writes, so the lines of a process
// keep the order of the calls. Nothing is ever reported to the caller.
//
// The file comes first. Standard error is best effort: it is written without blocking, and
// what does not fit (a full pipe nobody reads) is dropped there. The queue holds at most
// `maxQueuedLines`; lines beyond it are dropped, and how many is logged where they would have
// stood.
class QYLog {
public:
    // The process-wide logger, one per process because it owns the one writer thread and the
    // process's standard error; at normal exit its queue is written out for at most two
    // seconds, so that a standard error nobody reads cannot keep the process from ending.
    static QYLog& shared();

    static constexpr std::size_t maxQueuedLines = 8192;

    // Takes each formatted line instead of the log file, on the writer thread (for a test that
    // must hold the writer).
    using LineSink = std::function<void(const std::string& line)>;

    explicit QYLog(LineSink sink = {});
    // Writes what is still queued, then stops the writer.
    ~QYLog();
    QYLog(const QYLog&) = delete;
    QYLog& operator=(const QYLog&) = delete;

    void log(std::string_view category, std::string_view message);

    /// While off, lines go to the log file only (a person at a terminal reads results, not the
    /// log); on by default.
    void copyToStandardError(bool on) { copyToStandardError_ = on; }

    /// While on, a line written to a terminal first clears the terminal's current line, so that
    /// it never runs on from a progress line drawn there.
    void clearTerminalLineFirst(bool on) { clearTerminalLine_ = on; }

    // Told once where the program starts, since the log is the process's: whether debug lines
    // are written (QUARRY_DEBUG is exactly "1") and, unless a line has been written already, the
    // support folder whose Logs/quarry.log takes the lines. A logger never told writes no debug
    // lines and logs under the support folder the process's variables name at its first line.
    void start(const QuarryEnvironment& environment);

    // Logs only when debugEnabled(); the message is not built otherwise.
    template <class MakeMessage> void debug(std::string_view category, MakeMessage&& make) {
        if (debugEnabled()) log(category, std::string(make()));
    }

    // As `start` was told.
    bool debugEnabled() const { return debug_.load(std::memory_order_relaxed); }

    // Blocks until every line queued before the call has been written, or until `limit` has
    // passed; true when nothing is left.
    bool drain(std::optional<std::chrono::milliseconds> limit = std::nullopt);

    // "2025-03-04T05:06:07.089Z"
    static std::string stamp(std::chrono::system_clock::time_point at);
    // Line feeds, carriage returns, tabs and every other control character written as escapes
    // ("\n", "\r", "\t", "\x1b"), so that outside text in a message cannot start a line.
    static std::string escaped(std::string_view text);

private:
    struct Entry {
        std::string category;
        std::string message;
        // Lines dropped right after this one because the queue was full.
        std::size_t droppedAfter = 0;
    };
    void run();
    void write(const Entry& entry);
    void writeStandardError(const std::string& line);
    const std::filesystem::path& filePath();
    void nameFileFromProcess();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Entry> queue_;
    bool writing_ = false;
    bool stopping_ = false;
    std::optional<std::filesystem::path> filePath_;
    bool folderMade_ = false;
    std::mutex writeMutex_;
    // A non-blocking description of the pipe behind standard error, and which pipe it is.
    int stderrPipe_ = -1;
    dev_t stderrDevice_ = 0;
    ino_t stderrInode_ = 0;
    pid_t owner_;
    const LineSink sink_;
    std::thread writer_;
    std::atomic<bool> clearTerminalLine_{false};
    std::atomic<bool> copyToStandardError_{true};
    std::atomic<bool> debug_{false};
    std::atomic<bool> fileNamed_{false};
};

} // namespace quarry
