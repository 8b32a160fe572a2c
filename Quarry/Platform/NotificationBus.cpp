#include "Quarry/Platform/NotificationBus.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace quarry::NotificationBus {

bool announced() {
    const auto environment = QuarryEnvironment::live();
    if (environment.nonEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const auto runtime = environment.nonEmpty("XDG_RUNTIME_DIR");
    if (!runtime) return false;
    struct ::stat st {};
    const std::string socket = *runtime + "/bus";
    return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace quarry::NotificationBus
