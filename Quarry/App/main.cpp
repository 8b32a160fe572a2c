#include <iostream>
#include <span>

#include "Quarry/App/AppEntry.h"
#include "Quarry/App/WindowedApp.h"
#include "Quarry/Background/HeadlessFireDue.h"
#include "Quarry/Platform/NoticeRelay.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"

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
