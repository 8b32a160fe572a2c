#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Run/RunActivityEvent.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class LeadNotifier;
class MonitorsViewModel;

// The Monitors screen's runs: Run now and Stop, the steps of the run under way, and the first
// failure since the latest start. The runs go one after another on a worker; what they report
// comes back to the main thread in order. Lives on the main thread, a child of its screen.
class MonitorRunController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString runCurrentStep READ runCurrentStep NOTIFY runActivityChanged)
    Q_PROPERTY(QString runThoughts READ runThoughts NOTIFY runActivityChanged)
    Q_PROPERTY(int runSearchCount READ runSearchCount NOTIFY runActivityChanged)
    Q_PROPERTY(int runPostsRead READ runPostsRead NOTIFY runActivityChanged)
    Q_PROPERTY(QVariant runActivity READ runActivityValue NOTIFY runActivityChanged)
    Q_PROPERTY(QVariant lastRunError READ lastRunErrorValue NOTIFY lastRunErrorChanged)

public:
    static constexpr const char* runModel = "grok-build";
    // The step a run shows while it waits for a run of the same monitor by another process
    // (a background pass, quarryctl) to end, instead of starting a second one.
    static constexpr const char* runElsewhereDetail = "Already running in another process";
    // The code of a run that was stopped before its end, and what the screen says when the
    // user stopped it.
    static constexpr const char* cancelledCode = "RUN_CANCELLED";
    static constexpr const char* stoppedMessage = "You stopped the run. Nothing after that point "
                                                  "was searched or judged.";

    // What a finished run tells beside the screen: the automatic error report, and the notifier
    // (made at its first notice when absent).
    struct Services {
        std::function<void(const QString& code, const QString& component, const QString& message)>
            reportError;
        LeadNotifier* notifier = nullptr;
    };

    MonitorRunController(MonitorsViewModel& screen, QuarryBackend backend, Services services,
                         bool isRunning, std::optional<ErrorEnvelope> lastRunError,
                         std::vector<RunActivityEvent> activity);

    // Runs the selected monitor, or every monitor, one after another on a worker; returns at
    // once. `force` lets the runs past the Grok health gate.
    Q_INVOKABLE void runNow(bool force);
    // Cancels the runs under way as a signal does (their Grok processes are stopped and each
    // run is saved cancelled); the runs not started yet are skipped. Returns at once.
    Q_INVOKABLE void stopRun();
    bool isRunning() const { return isRunning_; }
    // Whether a Stop was asked for the runs under way.
    bool isStopping() const { return stopping_; }
    // Run tasks of this screen started and not yet ended.
    bool hasTasks() const { return runningTasks_ > 0; }
    // Appends one event of the current run. Main thread.
    void appendActivity(RunActivityEvent event);
    const std::vector<RunActivityEvent>& runActivity() const { return runActivity_; }
    const std::optional<ErrorEnvelope>& lastRunError() const { return lastRunError_; }

    QString runCurrentStep() const;
    QString runThoughts() const;
    int runSearchCount() const;
    int runPostsRead() const;
    QVariant runActivityValue() const;
    QVariant lastRunErrorValue() const;

Q_SIGNALS:
    void isRunningChanged();
    void runActivityChanged();
    void lastRunErrorChanged();

private:
    struct RunTask;
    void setIsRunning(bool running);
    void finishRun(RunTask& task);
    LeadNotifier& notifier();

    MonitorsViewModel& screen_;
    QuarryBackend backend_;
    Services services_;
    bool isRunning_ = false;
    // Run tasks started and not yet ended: the screen is running while any is.
    int runningTasks_ = 0;
    // What stops each run task under way.
    std::vector<std::shared_ptr<std::stop_source>> runStops_;
    bool stopping_ = false;
    std::vector<RunActivityEvent> runActivity_;
    std::optional<ErrorEnvelope> lastRunError_;
};

} // namespace quarry
