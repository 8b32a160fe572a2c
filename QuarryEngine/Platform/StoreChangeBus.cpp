#include "QuarryEngine/Platform/StoreChangeBus.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <system_error>

#include "QuarryEngine/Platform/Crypto.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

// Room left in sun_path for "/<pid>-<16 hex>.sock" and the terminating NUL.
constexpr std::size_t socketNameRoom = 1 + 10 + 1 + 16 + 5 + 1;

std::string shortHash(const std::string& text) {
    return Crypto::sha256Hex(text).substr(0, 16);
}

} // namespace

fs::path StoreChangeBus::channelFolder(const fs::path& root) {
    fs::path inRoot = root / "Bus";
    if (inRoot.string().size() + socketNameRoom <= sizeof(sockaddr_un::sun_path)) return inRoot;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(root, ec);
    if (ec) canonical = root;
    // A fixed folder rather than TMPDIR, so that every process of the user agrees on it.
    return fs::path("/tmp") /
           ("quarry-bus-" + std::to_string(::geteuid()) + "-" + shortHash(canonical.string()));
}

std::string StoreChangeBus::datagram(pid_t pid, std::optional<std::int64_t> revision) {
    std::string out(notificationName);
    out += '\0';
    out += std::to_string(pid);
    if (revision) {
        out += '\0';
        out += std::to_string(*revision);
    }
    return out;
}

namespace {

// Decimal digits only, at most `limit` of them, at most `largest`.
std::optional<std::int64_t> decimal(std::string_view digits, std::size_t limit,
                                    std::int64_t largest) {
    if (digits.empty() || digits.size() > limit) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || value > largest)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<StoreChangeNotice> StoreChangeBus::noticeOf(std::string_view bytes) {
    if (bytes.size() <= notificationName.size() + 1) return std::nullopt;
    if (bytes.substr(0, notificationName.size()) != notificationName) return std::nullopt;
    if (bytes[notificationName.size()] != '\0') return std::nullopt;
    std::string_view rest = bytes.substr(notificationName.size() + 1);
    const auto split = rest.find('\0');
    const auto pid = decimal(rest.substr(0, split), 10, INT32_MAX);
    if (!pid) return std::nullopt;
    StoreChangeNotice notice{static_cast<pid_t>(*pid), std::nullopt};
    if (split == std::string_view::npos) return notice;
    notice.revision = decimal(rest.substr(split + 1), 19, INT64_MAX);
    if (!notice.revision) return std::nullopt;
    return notice;
}

std::optional<pid_t> StoreChangeBus::posterOf(std::string_view bytes) {
    const auto notice = noticeOf(bytes);
    if (!notice) return std::nullopt;
    return notice->poster;
}

void StoreChangeBus::notifyChanged(const fs::path& root, std::optional<std::int64_t> revision) {
    fs::path folder;
    try {
        folder = channelFolder(root);
    } catch (const std::exception&) {
        // A long root's channel is named by a digest: without the library that makes it, no
        // observer could have opened the channel, and the write this follows stands.
        return;
    }
    // Only a private folder of ours is trusted; a missing one means nobody listens.
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0)
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        ::closedir(dir);
        return;
    }
    const std::string message = datagram(::getpid(), revision);
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name.size() < 6 || name.substr(name.size() - 5) != ".sock") continue;
        const std::string path = (folder / std::string(name)).string();
        if (path.size() >= sizeof(sockaddr_un::sun_path)) continue;
        struct stat sst {};
        if (::lstat(path.c_str(), &sst) != 0 || !S_ISSOCK(sst.st_mode)) continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ssize_t sent;
        do {
            sent = ::sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                            reinterpret_cast<const sockaddr*>(&address), sizeof address);
        } while (sent < 0 && errno == EINTR);
        // Nobody is bound there any more: the observer died without cleaning up.
        if (sent < 0 && errno == ECONNREFUSED) ::unlink(path.c_str());
        // EAGAIN: that observer's queue is full and a reload is already due there.
    }
    ::close(fd);
    ::closedir(dir);
}

} // namespace quarry
