#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QThreadPool>

namespace quarry {

// Runs blocking backend work off the main thread and brings its result back to the main thread,
// queued behind what is already there, so that results posted to one receiver keep their order.
//   weak:   the receiver is held by a QPointer; a result that arrives after it is gone is dropped.
//   strong: the holder is kept alive until the result has been handed over.
// Everything that reaches the main thread goes through the application object, which outlives
// every receiver, so that a receiver is only ever looked at on its own thread.
class AsyncBridge {
public:
    // The app's worker threads. Backend calls block for as long as a run takes, so there are
    // more of them than cores.
    static QThreadPool& pool();

    // Runs `fn` on the main thread later (at once in order with other posts).
    template <class Fn> static void toMain(Fn fn) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                  Qt::QueuedConnection);
    }

    // Runs `fn` on the main thread while `receiver` lives.
    template <class Fn> static void postTo(QObject* receiver, Fn fn) {
        toMain([guard = QPointer<QObject>(receiver), fn = std::move(fn)]() mutable {
            if (guard) fn();
        });
    }

    template <class Work, class Done>
    static void runWeak(QObject* receiver, Work work, Done done) {
        pool().start([guard = QPointer<QObject>(receiver), work = std::move(work),
                      done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
                work();
                toMain([guard, done = std::move(done)]() mutable {
                    if (guard) done();
                });
            } else {
                auto result = work();
                toMain([guard, done = std::move(done), result = std::move(result)]() mutable {
                    if (guard) done(std::move(result));
                });
            }
        });
    }

    template <class Holder, class Work, class Done>
    static void runStrong(std::shared_ptr<Holder> holder, Work work, Done done) {
        pool().start([holder = std::move(holder), work = std::move(work),
                      done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work&, Holder&>>) {
                work(*holder);
                toMain([holder, done = std::move(done)]() mutable { done(*holder); });
            } else {
                auto result = work(*holder);
                toMain([holder, done = std::move(done), result = std::move(result)]() mutable {
                    done(*holder, std::move(result));
                });
            }
        });
    }

    // For tests and shutdown: waits until no work is running, at most `msecs`; true when idle.
    // Results already queued to the main thread are delivered by the event loop, not here.
    static bool waitForIdle(int msecs) { return pool().waitForDone(msecs); }
};

} // namespace quarry
