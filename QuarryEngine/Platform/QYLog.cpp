#include "QuarryEngine/Platform/QYLog.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

// Writes what the descriptor takes now; never waits.
void writeWithoutWaiting(int fd, const std::string& bytes, bool poll) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        if (poll) {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLOUT)) return;
        }
        // Within PIPE_BUF, a writable pipe takes the whole chunk at once.
        ssize_t n = ::write(fd, p, std::min<std::size_t>(left, PIPE_BUF));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void writeFully(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace

QYLog& QYLog::shared() {
    // Never destroyed, so that loggers in other static destructors stay safe; the exit hook
    // writes out what is queued.
    static QYLog* instance = [] {
        auto* log = new QYLog();
        std::atexit([] { QYLog::shared().drain(std::chrono::seconds(2)); });
        return log;
    }();
    return *instance;
}

QYLog::QYLog(LineSink sink)
    : owner_(::getpid()), sink_(std::move(sink)), writer_([this] { run(); }) {}

QYLog::~QYLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) {
        if (::getpid() == owner_) {
            writer_.join();
        } else {
            writer_.detach();
            return;
        }
    }
    if (stderrPipe_ >= 0) ::close(stderrPipe_);
}

void QYLog::start(const QuarryEnvironment& environment) {
    debug_.store(environment.debug(), std::memory_order_relaxed);
    std::lock_guard lock(writeMutex_);
    if (!folderMade_) filePath_ = QuarryPaths::support(environment) / "Logs" / "quarry.log";
    fileNamed_.store(true, std::memory_order_release);
}

void QYLog::nameFileFromProcess() {
    // On the caller's thread, not the writer's: the process's variables are read where the
    // program (or a test) may be changing them, never concurrently from the writer.
    std::lock_guard lock(writeMutex_);
    if (!filePath_)
        filePath_ = QuarryPaths::support(QuarryEnvironment::fromProcess()) / "Logs" / "quarry.log";
    fileNamed_.store(true, std::memory_order_release);
}

void QYLog::log(std::string_view category, std::string_view message) {
    Entry entry{std::string(category), std::string(message)};
    if (!fileNamed_.load(std::memory_order_acquire)) nameFileFromProcess();
    // A forked child has no writer thread: it writes on the caller's thread.
    if (::getpid() != owner_) {
        write(entry);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= maxQueuedLines) {
            ++queue_.back().droppedAfter;
            return;
        }
        queue_.push_back(std::move(entry));
    }
    wake_.notify_one();
}

bool QYLog::drain(std::optional<std::chrono::milliseconds> limit) {
    if (::getpid() != owner_) return true;
    std::unique_lock lock(mutex_);
    auto done = [&] { return (queue_.empty() && !writing_) || !writer_.joinable(); };
    if (!limit) {
        idle_.wait(lock, done);
        return true;
    }
    return idle_.wait_for(lock, *limit, done);
}

void QYLog::run() {
    // The writer takes no signals; a closed standard error then gives EPIPE, not SIGPIPE.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        Entry entry = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        write(entry);
        lock.lock();
        // Counted on the entry, so the notice stands where the lines would have been.
        if (entry.droppedAfter > 0) {
            lock.unlock();
            write(Entry{"log", std::to_string(entry.droppedAfter) +
                                   " log lines were dropped: the log queue was full"});
            lock.lock();
        }
        writing_ = false;
        if (queue_.empty()) idle_.notify_all();
    }
    idle_.notify_all();
}

std::string QYLog::stamp(std::chrono::system_clock::time_point at) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    long millis = static_cast<long>(ms % 1000);
    if (millis < 0) {
        millis += 1000;
        seconds -= 1;
    }
    std::tm tm{};
    ::gmtime_r(&seconds, &tm);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buffer;
}

const std::filesystem::path& QYLog::filePath() {
    if (!filePath_) // named by log() before any line is queued
        filePath_ = QuarryPaths::support(QuarryEnvironment::fromProcess()) / "Logs" / "quarry.log";
    // Made once, with the first line: a folder removed later is not made again.
    if (!folderMade_) {
        QuarryPaths::ensureDirectory(filePath_->parent_path());
        folderMade_ = true;
    }
    return *filePath_;
}

void QYLog::writeStandardError(const std::string& line) {
    if (!copyToStandardError_) return;
    struct ::stat st {};
    if (::fstat(STDERR_FILENO, &st) != 0) return;
    if (!S_ISFIFO(st.st_mode)) {
        // Files and terminals take the line; a socket or anything else only when ready.
        const bool clear = clearTerminalLine_ && S_ISCHR(st.st_mode) && ::isatty(STDERR_FILENO);
        writeWithoutWaiting(STDERR_FILENO, clear ? "\r\x1b[K" + line : line,
                            !S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode));
        return;
    }
    // A pipe gets a description of its own opened non-blocking, so that the flag does not
    // reach the other holders of standard error.
    if (stderrPipe_ < 0 || st.st_dev != stderrDevice_ || st.st_ino != stderrInode_) {
        if (stderrPipe_ >= 0) ::close(stderrPipe_);
        stderrPipe_ = ::open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        stderrDevice_ = st.st_dev;
        stderrInode_ = st.st_ino;
    }
    if (stderrPipe_ >= 0)
        writeWithoutWaiting(stderrPipe_, line, false);
    else
        writeWithoutWaiting(STDERR_FILENO, line, true);
}

std::string QYLog::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // A C1 control (U+0080..U+009F) drives a terminal as an escape does.
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[next >> 4];
            out += digits[next & 0xf];
            ++i;
        } else if (byte >= 0x20 && byte != 0x7f) {
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 0xf];
        }
    }
    return out;
}

void QYLog::write(const Entry& entry) {
    std::lock_guard lock(writeMutex_);
    std::string line = stamp(std::chrono::system_clock::now());
    line += " [";
    line += escaped(entry.category);
    line += "] ";
    line += escaped(entry.message);
    line += '\n';
    line = Text::sanitizedUTF8(line);
    // Always appended: a log another process created a moment ago is never truncated, and
    // each line goes out in one write(2), so lines of different processes do not mix.
    // Never through a link, nor into a FIFO or device put in the log's place.
    if (sink_) {
        sink_(line);
    } else if (auto fd = Files::openRegularFile(filePath(), O_WRONLY | O_APPEND, 0644); fd.ok()) {
        writeFully(fd.value(), line);
        ::close(fd.value());
    }
    writeStandardError(line);
}

} // namespace quarry
