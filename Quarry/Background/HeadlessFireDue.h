#pragma once

#include <stop_token>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/NotificationCenter.h"
#include "Quarry/Platform/UserDefaults.h"
#include "QuarryCore/Monitor/MonitorScheduleRequest.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"

namespace quarry {

class GrokHealth;
class QuarryBackend;

// The app's windowless mode, started hourly by the background-hunt agent: one scheduled pass
// over the support folder that fires the due monitors, tells the user of new leads and failures,
// mails the leads, logs a summary and ends the process.
struct HeadlessFireDue {
    // Always the same: the fire-due action with "grok-build", not fresh, 30 s apart.
    static MonitorScheduleRequest request();

    // One pass, every step after the one before: settle the runs left running by a process
    // that ended, fire (a monitor that another process runs, or ran meanwhile, is skipped),
    // notify leads, notify failures, e-mail, summary line. Returns the scheduler's result.
    // Stopping `stop` cancels the run under way (saved failed) and ends the pass there: no
    // notice, no e-mail.
    static MonitorScheduleResult pass(const QuarryBackend& backend, NotificationCenter& center,
                                      UserDefaults& defaults, GrokHealth& health,
                                      const Clock& clock, std::stop_token stop = {});
};

// The process in windowless mode: opens the production stores and backend, runs the pass on a
// worker while this thread waits, then stops the warm Grok agents, writes out the log and exits
// with status 0, or 128 plus the signal (SIGTERM, SIGINT, SIGHUP) that stopped the pass. Never
// returns.
[[noreturn]] void runHeadlessFireDue();

} // namespace quarry
