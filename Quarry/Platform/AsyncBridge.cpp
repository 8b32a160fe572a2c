#include "Quarry/Platform/AsyncBridge.h"

namespace quarry {

QThreadPool& AsyncBridge::pool() {
    static QThreadPool* const workers = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(16);
        return created;
    }();
    return *workers;
}

} // namespace quarry
