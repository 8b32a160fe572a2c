#include "Quarry/Platform/NotificationBus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace quarry::NotificationBus {

bool announced() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct ::stat st {};
    const std::string socket = std::string(runtime) + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace quarry::NotificationBus
