#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include "Quarry/Platform/WorkerPool.h"

namespace quarry {

// Runs blocking backend work off the main thread and brings its result back to the main thread,
// behind what is already queued there, so that results posted to one receiver keep their order.
//   weak:   the receiver is watched from the main thread; a result that arrives after it is gone
//           is dropped.
//   strong: the holder is kept alive until the result has been handed over.
// Results travel through a queue of our own under a standard mutex; Qt only wakes the main
// thread to empty it. A receiver is only ever looked at on the main thread.
class AsyncBridge {
public:
    // The app's worker threads. Backend calls block for as long as a run takes, so there are
    // more of them than cores.
    static WorkerPool& pool();

    // Runs `fn` on the main thread later, in order with every other post.
    template <class Fn> static void toMain(Fn fn) {
        post(
            std::function<void()>([holder = std::make_shared<Fn>(std::move(fn))] { (*holder)(); }));
    }

    // A watch on a receiver, made on the main thread and read only there; workers carry it to
    // post to the receiver while it lives.
    using Watch = std::shared_ptr<const QPointer<QObject>>;
    static Watch watch(QObject* receiver) { return std::make_shared<QPointer<QObject>>(receiver); }

    // Runs `fn` on the main thread later while the watched receiver lives. Any thread.
    template <class Fn> static void postTo(Watch receiver, Fn fn) {
        toMain([guard = std::move(receiver), fn = std::move(fn)]() mutable {
            if (*guard) fn();
        });
    }

    // Called on the main thread.
    template <class Work, class Done> static void runWeak(QObject* receiver, Work work, Done done) {
        pool().start([guard = watch(receiver), work = std::make_shared<Work>(std::move(work)),
                      done = std::make_shared<Done>(std::move(done))] {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                (*work)();
                toMain([guard, done] {
                    if (*guard) (*done)();
                });
            } else {
                auto result = std::make_shared<std::invoke_result_t<Work&>>((*work)());
                toMain([guard, done, result] {
                    if (*guard) (*done)(std::move(*result));
                });
            }
        });
    }

    template <class Holder, class Work, class Done>
    static void runStrong(std::shared_ptr<Holder> holder, Work work, Done done) {
        pool().start([holder = std::move(holder), work = std::make_shared<Work>(std::move(work)),
                      done = std::make_shared<Done>(std::move(done))] {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&, Holder&>>) {
                (*work)(*holder);
                toMain([holder, done] { (*done)(*holder); });
            } else {
                auto result =
                    std::make_shared<std::invoke_result_t<Work&, Holder&>>((*work)(*holder));
                toMain([holder, done, result] { (*done)(*holder, std::move(*result)); });
            }
        });
    }

    // For tests and shutdown: waits until no work is running, at most `msecs`; true when idle.
    // Results already queued to the main thread are delivered by the event loop, not here.
    static bool waitForIdle(int msecs) {
        return pool().waitForIdle(std::chrono::milliseconds(msecs));
    }

private:
    static void post(std::function<void()> fn);
    static void drain();
};

} // namespace quarry
