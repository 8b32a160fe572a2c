#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quarry {

// One store-change notice: who posted it and, when the poster said, the store's revision after
// the write.
struct StoreChangeNotice {
    pid_t poster;
    std::optional<std::int64_t> revision;

    bool operator==(const StoreChangeNotice&) const = default;
};

// Tells the user's other processes that the monitor and lead store changed, with the poster's
// process id. Needs no daemon and no session bus: every observer binds one datagram socket in
// a private (0700) channel folder of the support root, and a post sends one non-blocking
// datagram to each socket there. A post never waits (a full receiver drops the notice; a reload
// is already due there), never fails visibly, and removes the sockets of dead observers.
struct StoreChangeBus {
    static constexpr std::string_view notificationName = "com.quarry.store.didChange";

    // Posts to the observers of the given root, with the store's revision when known.
    static void notifyChanged(const std::filesystem::path& root,
                              std::optional<std::int64_t> revision = std::nullopt);

    // The channel folder of a root: "Bus" under it, or, when socket paths there would be too
    // long for the system, a per-user folder in the temporary folder named from the root.
    static std::filesystem::path channelFolder(const std::filesystem::path& root);

    // The datagram of one notice ("<name>\0<pid>", then "\0<revision>" when there is one), and
    // the notice or its poster read back from one (none when the bytes are not a notice).
    static std::string datagram(pid_t pid, std::optional<std::int64_t> revision = std::nullopt);
    static std::optional<StoreChangeNotice> noticeOf(std::string_view datagram);
    static std::optional<pid_t> posterOf(std::string_view datagram);
};

} // namespace quarry
