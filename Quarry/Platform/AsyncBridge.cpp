#include "Quarry/Platform/AsyncBridge.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

namespace quarry {

namespace {

std::mutex mailboxMutex;
std::deque<std::function<void()>> mailbox;

} // namespace

WorkerPool& AsyncBridge::pool() {
    // Never destroyed: a run still going when the app ends must not hold up its exit.
    static WorkerPool* const workers = new WorkerPool(16);
    return *workers;
}

void AsyncBridge::post(std::function<void()> fn) {
    std::lock_guard lock(mailboxMutex);
    mailbox.push_back(std::move(fn));
    // Woken under the lock, so that workers hand their wakes to Qt's event queue one at a time
    // (Qt's own lock there is invisible to the thread checker); posting never blocks.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &AsyncBridge::drain,
                              Qt::QueuedConnection);
}

void AsyncBridge::drain() {
    for (;;) {
        std::function<void()> next;
        {
            std::lock_guard lock(mailboxMutex);
            if (mailbox.empty()) return;
            next = std::move(mailbox.front());
            mailbox.pop_front();
        }
        next();
    }
}

} // namespace quarry
