#include "Quarry/App/AppEvents.h"

namespace quarry {

AppEvents& AppEvents::shared() {
    static AppEvents* const events = new AppEvents;
    return *events;
}

} // namespace quarry
