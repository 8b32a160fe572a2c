// The main of the app's test program: the tests run under an application object, with no
// display, so that models see the event loop and timers they see in the app.
#include <chrono>

#include <QtCore/QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Quarry/Platform/AsyncBridge.h"
#include "tests/support/TestLogFolder.h"

// The thread checker sees our side of Qt's hand-over of a posted event to the main thread but
// not Qt's own lock inside it, nor as the event is dropped or removed unsent (the Qt libraries
// are not built for it), nor Qt's D-Bus thread,
// nor Qt's own release of a guarded object's weak count when the object goes (a worker may drop
// its guard at that moment). Read only in the ThreadSanitizer build. Nor does it see libdbus's
// locks as its connection thread hands messages, their arguments and its waits to Qt's.
extern "C" const char* __tsan_default_suppressions() {
    return "race:QtPrivate::QFunctorSlotObject\n"
           "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:QCoreApplication::removePostedEvents\n"
           "race:QMetaCallEvent::~QMetaCallEvent\n"
           "race:libQt6DBus.so\n"
           "race:QWeakPointer<QObject>::~QWeakPointer\n"
           "race:libdbus-1.so\n"
           "deadlock:libdbus-1.so\n"
           "race:QWaitCondition::~QWaitCondition\n"
           "race:QVariant::~QVariant\n";
}

// OpenSSL keeps per-thread state of worker threads that are still parked when the leak checker
// looks at exit; it is freed when such a thread ends, not lost. Read only in the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:CRYPTO_zalloc\n";
}

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const quarry::testing::TestLogFolder log;
    ::testing::InitGoogleMock(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // The leak checker stops every thread at exit; no worker may be between two states then.
    quarry::AsyncBridge::pool().stop(std::chrono::seconds(10));
    // Results the workers queued after the last test are handed over, not left in the queue.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return status;
}
