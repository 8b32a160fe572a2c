/*
 * Binds one datagram socket in a root's channel folder and reads the notices that posters send to
 * it. open() secures the folder first, then binds a randomly named socket file there; the object
 * owns the descriptor and the file together, and close() gives up both. receiveNotices() drains
 * the queue and parses each datagram, receive() reduces that to pids, and waitForNotice()
 * alternates non-blocking reads with poll. Reading consumes, so a notice taken by one method is
 * gone for the others.
 */
#include "QuarryEngine/Platform/StoreChangeObserver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <random>
#include <utility>

#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

// Makes the channel folder exist, belong to this user and be private to it.
Result<void, FileError> preparePrivateFolder(const fs::path& folder) {
    // An existing entry is accepted here because an earlier observer may have made the folder; the
    // checks below decide whether it will do. The parent must exist, since mkdir makes one level.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return FileError::fromErrno(errno);
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at this path fails the directory check.
    if (::lstat(folder.c_str(), &st) != 0) return FileError::fromErrno(errno);
    if (!S_ISDIR(st.st_mode)) return FileError::fromErrno(ENOTDIR);
    if (st.st_uid != ::geteuid()) return FileError::fromErrno(EPERM);
    // 077 covers the group and other bits: a folder found as 0755 leaves 055 and is narrowed to
    // 0700.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return FileError::fromErrno(errno);
    return {};
}

std::string randomHex() {
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) out += hex[(value >> (i * 4)) & 0xF];
    return out;
}

} // namespace

Result<StoreChangeObserver, FileError> StoreChangeObserver::open(const fs::path& root) {
    fs::path folder;
    try {
        folder = StoreChangeBus::channelFolder(root);
    } catch (const std::exception&) {
        // A long root's channel is named by a digest, whose library could not be loaded.
        return FileError::fromErrno(ELIBACC);
    }
    // The fallback channel lies outside the root and does not need the root to exist.
    if (folder.parent_path() == root) QuarryPaths::ensureDirectory(root);
    QY_TRY(preparePrivateFolder(folder));

    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return FileError::fromErrno(errno);
    for (int attempt = 0; attempt < 8; ++attempt) {
        fs::path path = folder / (std::to_string(::getpid()) + "-" + randomHex() + ".sock");
        const std::string text = path.string();
        // The >= keeps one byte for the terminating NUL that the memcpy below copies too.
        if (text.size() >= sizeof(sockaddr_un::sun_path)) {
            ::close(fd);
            return FileError::fromErrno(ENAMETOOLONG);
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return StoreChangeObserver(fd, std::move(path));
        // Another random name can cure only a name clash, so a different error ends the attempts.
        if (errno != EADDRINUSE) break;
    }
    // Saved first, because close may overwrite errno.
    int err = errno;
    ::close(fd);
    return FileError::fromErrno(err);
}

StoreChangeObserver::StoreChangeObserver(StoreChangeObserver&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {
    // A moved-from path may still hold text, and the old object's destructor would then unlink the
    // socket file that this one now owns.
    other.path_.clear();
}

StoreChangeObserver& StoreChangeObserver::operator=(StoreChangeObserver&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

StoreChangeObserver::~StoreChangeObserver() {
    close();
}

void StoreChangeObserver::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

std::vector<StoreChangeNotice> StoreChangeObserver::receiveNotices() {
    std::vector<StoreChangeNotice> notices;
    if (fd_ < 0) return notices;
    char buffer[256];
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        // Any other error ends the drain, normally EAGAIN from an empty queue.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (auto notice =
                StoreChangeBus::noticeOf(std::string_view(buffer, static_cast<size_t>(n))))
            notices.push_back(*notice);
    }
    return notices;
}

std::vector<pid_t> StoreChangeObserver::receive() {
    std::vector<pid_t> pids;
    for (const auto& notice : receiveNotices()) pids.push_back(notice.poster);
    return pids;
}

std::optional<pid_t> StoreChangeObserver::waitForNotice(std::chrono::milliseconds timeout) {
    if (fd_ < 0) return std::nullopt;
    // Fixed once, so that interrupts and datagrams that are not notices cannot lengthen the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[256];
    for (;;) {
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n >= 0) {
            if (auto pid =
                    StoreChangeBus::posterOf(std::string_view(buffer, static_cast<size_t>(n))))
                return pid;
            continue;
        }
        if (errno == EINTR) continue;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked after a read, so a zero timeout still takes a notice already queued.
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
    }
}

} // namespace quarry
