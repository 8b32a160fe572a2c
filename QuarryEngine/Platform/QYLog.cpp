#include "QuarryEngine/Platform/QYLog.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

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

QYLog::QYLog() : owner_(::getpid()), writer_([this] { run(); }) {}

QYLog::~QYLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) {
        if (::getpid() == owner_) writer_.join();
        else writer_.detach();
    }
}

bool QYLog::debugEnabled() {
    const char* v = std::getenv("QUARRY_DEBUG");
    return v && std::string_view(v) == "1";
}

void QYLog::log(std::string_view category, std::string_view message) {
    Entry entry{std::string(category), std::string(message)};
    // A forked child has no writer thread: it writes on the caller's thread.
    if (::getpid() != owner_) {
        write(entry);
        return;
    }
    {
        std::lock_guard lock(mutex_);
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

const std::filesystem::path& QYLog::fileURL() {
    if (!fileURL_) {
        auto logs = QuarryPaths::support() / "Logs";
        QuarryPaths::ensureDirectory(logs);
        fileURL_ = logs / "quarry.log";
    }
    return *fileURL_;
}

void QYLog::write(const Entry& entry) {
    std::lock_guard lock(writeMutex_);
    std::string line = stamp(std::chrono::system_clock::now());
    line += " [";
    line += entry.category;
    line += "] ";
    line += entry.message;
    line += '\n';
    line = Text::sanitizedUTF8(line);
    // Always appended: a log another process created a moment ago is never truncated, and
    // each line goes out in one write(2), so lines of different processes do not mix.
    int fd = ::open(fileURL().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeFully(fd, line);
        ::close(fd);
    }
    writeFully(STDERR_FILENO, line);
}

} // namespace quarry
