#include <iostream>
#include <span>

#include "Quarry/App/AppEntry.h"
#include "Quarry/App/WindowedApp.h"
#include "Quarry/Background/HeadlessFireDue.h"
#include "Quarry/Platform/NoticeRelay.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"

// The thread checker does not see libdbus's locks as its connection thread hands messages to
// Qt's D-Bus thread and back, nor Qt's own lock as it hands a posted event, a reply or its wait
// to another thread (neither library is built for it), so a call on the session bus from a worker
// (the windowless pass's notices) looks like a race. Read only in the ThreadSanitizer build.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6DBus.so\nrace:libdbus-1.so\ndeadlock:libdbus-1.so\n"
           "race:QCoreApplicationPrivate::sendPostedEvents\n"
           "race:QWaitCondition::~QWaitCondition\nrace:QVariant::~QVariant\n";
}

int main(int argc, char** argv) {
    if (auto status =
            quarry::AppEntry::answerInformation(std::span<char* const>(argv, argc), std::cout))
        return *status;
    quarry::limitHeapArenas();
    // Held for the program's life: a signal received before the end stops the child groups
    // before the program leaves.
    const quarry::ProcessInterrupt interrupt;
    // The windowless pass runs without a display, so it is chosen before any Qt object exists.
    if (quarry::AppEntry::wantsFireDue(std::span<char* const>(argv, argc)))
        quarry::runHeadlessFireDue();
    if (quarry::AppEntry::wantsNoticeRelay(std::span<char* const>(argv, argc)))
        return quarry::runNoticeRelay();
    return quarry::runWindowedApp(argc, argv);
}
