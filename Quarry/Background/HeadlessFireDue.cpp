#include "Quarry/Background/HeadlessFireDue.h"
#include "Quarry/Background/BackgroundLog.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <semaphore>
#include <thread>

#include <QtCore/QCoreApplication>

#include "Quarry/Backend/LiveBackend.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Delivery/LeadDelivery.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

// A pass is bounded by the time limits of the calls it makes; this only keeps a pass that hangs
// all the same from holding the process for ever (the agent starts no second pass meanwhile).
constexpr std::chrono::hours passCeiling{4};
// How long the process waits after the pass, as it always has, before it ends.
constexpr std::chrono::milliseconds settleDelay{200};
// How long the queued log lines may take to reach their file at the end.
constexpr std::chrono::milliseconds logDrainLimit{2000};

} // namespace

MonitorScheduleRequest HeadlessFireDue::request() {
    return {MonitorScheduleAction::fireDue, "grok-build", false, 30};
}

MonitorScheduleResult HeadlessFireDue::pass(const QuarryBackend& backend,
                                            NotificationCenter& center, UserDefaults& defaults,
                                            GrokHealth& health, const Clock& clock,
                                            std::stop_token stop) {
    // The backend settles first the runs that a process left running when it ended (a killed
    // pass, a crashed window); the runs of a pass or a window still under way are left alone.
    auto result = backend.monitors().monitorSchedule(request(), clock.now(), stop);
    if (stop.stop_requested()) {
        QYLog::shared().log(backgroundLogCategory,
                            "fire-due interrupted: fired=" + std::to_string(result.runs.size()));
        return result;
    }

    // The same road as the command line's pass: notices, e-mails, webhook posts.
    const auto outcome =
        LeadDelivery::deliver(result, backend, center, defaults, health, clock.now());
    QYLog::shared().log(backgroundLogCategory, LeadDelivery::summaryLine(result, outcome));
    return result;
}

void runHeadlessFireDue() {
    // The pass's one reading of the process's variables; the log is told it before its first
    // line.
    const auto environment = QuarryEnvironment::fromProcess();
    QYLog::shared().start(environment);
    QYLog::shared().log(backgroundLogCategory, "fire-due invoked (headless)");

    // Qt's D-Bus client wants an application object; a core one needs no display.
    static int argc = 1;
    static char name[] = "Quarry";
    static char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    // From here a signal cancels the run under way and ends the pass.
    const std::stop_token stop = ProcessInterrupt::token();

    const QuarryBackend backend = makeAppBackend(environment, macAppVersionInfo(AppBundle::main()));

    std::binary_semaphore done(0);
    // A pass that cannot read the store ends in failure, so that its runner shows it.
    std::atomic<bool> storeUnreadable{false};
    std::thread worker([&backend, &done, &storeUnreadable, stop] {
        try {
            auto defaults = std::make_shared<FileUserDefaults>(
                FileUserDefaults::standard(backend.environment()));
            SystemNotificationCenter center(defaults, backend.environment());
            // The pass ends before its notices are clicked: the relay keeps them openable.
            center.handOpenableNoticesToRelay();
            const auto result =
                HeadlessFireDue::pass(backend, center, *defaults,
                                      *backend.grok().grokHealthRecord(), *Clock::system(), stop);
            if (!result.success && backend.monitors().leadStoreReadFailure())
                storeUnreadable = true;
        } catch (const std::exception& error) {
            QYLog::shared().log(backgroundLogCategory,
                                std::string("fire-due failed: ") + error.what());
        } catch (...) {
            QYLog::shared().log(backgroundLogCategory, "fire-due failed");
        }
        done.release();
    });

    const bool finished = done.try_acquire_for(passCeiling);
    std::this_thread::sleep_for(settleDelay);
    // No warm Grok agent may outlive the pass, and every line logged must reach the file.
    GrokCLIService::shutdownSharedPool();
    if (!finished) {
        QYLog::shared().log(backgroundLogCategory,
                            "fire-due abandoned: the pass did not end in time");
        ProcessInterrupt::finish();
        QYLog::shared().drain(logDrainLimit);
        std::fflush(nullptr);
        ::_exit(ProcessInterrupt::exitStatus(0));
    }
    worker.join();
    ProcessInterrupt::finish();
    QYLog::shared().drain(logDrainLimit);
    std::fflush(nullptr);
    std::exit(ProcessInterrupt::exitStatus(storeUnreadable ? 1 : 0));
}

} // namespace quarry
