#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace quarry {

// Tells the user's other processes that the monitor and lead store changed, with the poster's
// process id. Needs no daemon and no session bus: every observer binds one datagram socket in
// a private (0700) channel folder of the support root, and a post sends one non-blocking
// datagram to each socket there. A post never waits (a full receiver drops the notice; a reload
// is already due there), never fails visibly, and removes the sockets of dead observers.
struct StoreChangeBus {
    static constexpr std::string_view notificationName = "com.quarry.store.didChange";

    // Posts to the observers of the current support root.
    static void notifyChanged();
    // Posts to the observers of the given root.
    static void notifyChanged(const std::filesystem::path& root);

    // The channel folder of a root: "Bus" under it, or, when socket paths there would be too
    // long for the system, a per-user folder in the temporary folder named from the root.
    static std::filesystem::path channelFolder(const std::filesystem::path& root);

    // The datagram of one notice, and the poster's pid read back from one (none when the
    // bytes are not a notice).
    static std::string datagram(pid_t pid);
    static std::optional<pid_t> posterOf(std::string_view datagram);
};

} // namespace quarry
