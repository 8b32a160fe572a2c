#include "Quarry/Monitors/MonitorRunController.h"

#include <chrono>
#include <thread>
#include <utility>

#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Models/Published.h"
#include "Quarry/Models/RecordVariant.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Monitors/RunActivityDigests.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Monitor/MonitorRunner.h"
#include "QuarryEngine/Platform/ProcessInterrupt.h"

namespace quarry {

namespace {

QString runText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// How long a run of the window shows a run of the same monitor by another process (a
// background pass, quarryctl, an agent) in progress while it waits for it to end, and how often
// it looks whether it has.
constexpr std::chrono::minutes runElsewhereWaitLimit{30};
constexpr std::chrono::milliseconds runElsewhereLookInterval{250};

// Whether the run was refused because a run of another process holds the monitor: that run is
// shown in progress until it ends, and is no failure of the window's. A refusal by a run of this
// window stays the failure it always was.
bool refusedForARunElsewhere(const QuarryBackend& backend, const std::string& monitorId,
                             const MonitorRunResult& result) {
    return !result.success && result.error &&
           result.error->code == MonitorRunner::alreadyInFlightCode &&
           !backend.monitors().monitorRunClaimHeldHere(monitorId);
}

// Waits while a run holds the monitor's claim, at most the limit, and no longer than the app
// lives or until a signal or Quit stops the runs.
void waitForTheRunElsewhere(const QuarryBackend& backend, const std::string& monitorId,
                            std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + runElsewhereWaitLimit;
    while (backend.monitors().monitorRunClaimHeld(monitorId) &&
           std::chrono::steady_clock::now() < deadline && !AsyncBridge::pool().isStopping() &&
           !stop.stop_requested())
        std::this_thread::sleep_for(runElsewhereLookInterval);
}

// A run's first failure: its error, else the first error its record kept.
std::optional<ErrorEnvelope> failureOf(const MonitorRunResult& result) {
    if (result.success) return std::nullopt;
    if (result.error) return result.error;
    if (!result.run.errors.empty()) return result.run.errors.front();
    return std::nullopt;
}

template <class T> QVariant runRecords(const std::vector<T>& records) {
    QVariantList list;
    list.reserve(static_cast<qsizetype>(records.size()));
    for (const auto& record : records) list.push_back(recordVariant(record));
    return list;
}

} // namespace

// What one run task keeps for its whole life; filled on the worker, read on the main thread
// after the worker has handed it over.
struct MonitorRunController::RunTask {
    std::vector<std::string> targets;
    bool force = false;
    std::string label;
    std::int64_t strongNewPosts = 0;
    // The first strong new post, which a notice of exactly one opens.
    std::string firstStrongPostId;
    std::optional<ErrorEnvelope> firstError;
    // Stopped by the window's Stop, and by a signal or a Quit through the callback.
    std::shared_ptr<std::stop_source> stop = std::make_shared<std::stop_source>();
};

MonitorRunController::MonitorRunController(MonitorsViewModel& screen, QuarryBackend backend,
                                           Services services, bool isRunning,
                                           std::optional<ErrorEnvelope> lastRunError,
                                           std::vector<RunActivityEvent> activity)
    : QObject(&screen), screen_(screen), backend_(std::move(backend)),
      services_(std::move(services)), isRunning_(isRunning), runActivity_(std::move(activity)),
      lastRunError_(std::move(lastRunError)) {
    if (!services_.reportError)
        services_.reportError = [](const QString&, const QString&, const QString&) {};
}

void MonitorRunController::runNow(bool force) {
    const auto& selected = screen_.selectedMonitorId();
    const auto& monitors = screen_.snapshot().monitors;
    // A monitor just made and selected runs before a load has brought it into the snapshot.
    if (screen_.isFixture() || (!selected && monitors.empty())) return;
    auto task = std::make_shared<RunTask>();
    if (selected)
        task->targets = {*selected};
    else
        for (const auto& monitor : monitors) task->targets.push_back(monitor.id);
    task->force = force;
    task->label = screen_.runLabel();
    runStops_.push_back(task->stop);

    // Counted, so that a run started while another runs does not end the running state early.
    ++runningTasks_;
    setIsRunning(true);
    runActivity_.clear();
    Q_EMIT runActivityChanged();
    publish(this, lastRunError_, std::nullopt, &MonitorRunController::lastRunErrorChanged);

    const auto watch = AsyncBridge::watch(this);
    AsyncBridge::runStrong(
        task,
        [backend = backend_, watch](RunTask& run) {
            const auto report = [watch](const RunActivityEvent& event) {
                AsyncBridge::postTo(watch, [watch, event] {
                    static_cast<MonitorRunController*>(watch->data())->appendActivity(event);
                });
            };
            // A signal, a Quit or Stop cancels the run under way, saved failed, and the rest.
            const std::stop_callback forward(ProcessInterrupt::stopToken(),
                                             [source = run.stop] { source->request_stop(); });
            const auto stop = run.stop->get_token();
            for (const auto& id : run.targets) {
                if (stop.stop_requested()) break;
                const MonitorRunRequest request{id,        runModel,     false,
                                                run.force, std::nullopt, std::nullopt};
                const MonitorRunResult result =
                    backend.monitors().monitorRun(request, report, stop);
                if (refusedForARunElsewhere(backend, id, result)) {
                    report(RunActivityEvent{
                        1, result.run.startedAt, ActivityKind::phaseChanged, std::nullopt,
                        std::nullopt, std::string(runElsewhereDetail), std::nullopt, std::nullopt});
                    // Its catches show with the reload when it has ended.
                    waitForTheRunElsewhere(backend, id, stop);
                    continue;
                }
                for (const auto& post : result.newPosts) {
                    if (post.relevance != MatchStrength::strong) continue;
                    if (run.strongNewPosts++ == 0) run.firstStrongPostId = post.id;
                }
                if (!run.firstError) run.firstError = failureOf(result);
            }
        },
        [watch](RunTask& run) {
            if (*watch) static_cast<MonitorRunController*>(watch->data())->finishRun(run);
        });
}

void MonitorRunController::appendActivity(RunActivityEvent event) {
    runActivity_.push_back(std::move(event));
    Q_EMIT runActivityChanged();
}

void MonitorRunController::stopRun() {
    if (runStops_.empty()) return;
    for (const auto& source : runStops_) source->request_stop();
    stopping_ = true;
    Q_EMIT isRunningChanged();
}

void MonitorRunController::setIsRunning(bool running) {
    publish(this, isRunning_, running, &MonitorRunController::isRunningChanged);
}

void MonitorRunController::finishRun(RunTask& task) {
    std::erase(runStops_, task.stop);
    const bool stoppedHere =
        task.stop->stop_requested() && !ProcessInterrupt::stopToken().stop_requested();
    // A run the user stopped is no failure to report: it says that it was stopped.
    if (stoppedHere && (!task.firstError || task.firstError->code == cancelledCode))
        task.firstError = ErrorEnvelope::plain(cancelledCode, stoppedMessage, true);
    if (runStops_.empty()) stopping_ = false;
    if (--runningTasks_ == 0) setIsRunning(false);
    // The first failure since the latest start stays; a run that ends well clears nothing,
    // since a start already cleared the error.
    if (task.firstError && !lastRunError_) {
        lastRunError_ = task.firstError;
        Q_EMIT lastRunErrorChanged();
    }
    if (task.firstError && !stoppedHere)
        services_.reportError(runText(task.firstError->code), QStringLiteral("monitor_run"),
                              runText(task.firstError->message));
    screen_.reload();
    notifier().notifyNewLeads(static_cast<int>(task.strongNewPosts), runText(task.label),
                              task.targets.size() == 1 ? runText(task.targets.front()) : QString(),
                              runText(task.firstStrongPostId));
}

LeadNotifier& MonitorRunController::notifier() {
    // Made at the first notice, as it asks the desktop to hear the notices' actions.
    if (!services_.notifier)
        services_.notifier =
            new LeadNotifier(std::make_shared<SystemNotificationCenter>(
                                 std::make_shared<FileUserDefaults>(
                                     FileUserDefaults::standard(backend_.environment())),
                                 backend_.environment()),
                             this);
    return *services_.notifier;
}

QString MonitorRunController::runCurrentStep() const {
    return runText(runActivityCurrentStep(runActivity_));
}
QString MonitorRunController::runThoughts() const {
    return runText(runActivityThoughts(runActivity_));
}
int MonitorRunController::runSearchCount() const {
    return static_cast<int>(runActivitySearchCount(runActivity_));
}
int MonitorRunController::runPostsRead() const {
    return static_cast<int>(runActivityPostsRead(runActivity_));
}
QVariant MonitorRunController::runActivityValue() const {
    return runRecords(runActivity_);
}
QVariant MonitorRunController::lastRunErrorValue() const {
    return lastRunError_ ? recordVariant(*lastRunError_) : QVariant();
}

} // namespace quarry
