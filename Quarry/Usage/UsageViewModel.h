#pragma once

#include <cstdint>
#include <memory>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Usage/UsageStatsReport.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// The usage tab's model: the chosen time range and the backend's usage report for it, built
// again at each of the screen's refresh occasions (construction, the screen appearing, another
// range chosen, the Refresh button, the editor it opened closing, the window becoming active).
// It does not follow store changes by itself. Lives on the main thread.
class UsageViewModel : public QObject {
    Q_OBJECT
    // "today", "last24Hours", "yesterday", "lastWeek" or "lastMonth".
    Q_PROPERTY(QString timeRange READ timeRangeName WRITE setTimeRangeName NOTIFY timeRangeChanged)
    // The report's fields by name.
    Q_PROPERTY(QVariant report READ reportVariant NOTIFY reportChanged)

public:
    // Holds the empty report and asks for today's on a worker.
    explicit UsageViewModel(QuarryBackend backend, std::shared_ptr<Clock> clock = Clock::system(),
                            QObject* parent = nullptr);

    UsageTimeRange timeRange() const { return timeRange_; }
    QString timeRangeName() const;
    // Another range refreshes the report once; the same range, or an unknown name, does nothing.
    void setTimeRange(UsageTimeRange range);
    void setTimeRangeName(const QString& name);

    const UsageStatsReport& report() const { return report_; }
    QVariant reportVariant() const;

    // Builds the report of the range for now on a worker, and shows it when it comes back; also
    // the Refresh button and the window's activation.
    Q_INVOKABLE void refresh();
    // The usage screen came on screen (after it reloaded the monitors model).
    Q_INVOKABLE void screenShown() { refresh(); }
    // The monitors model's editor changed; closing the one the table opened refreshes.
    Q_INVOKABLE void editingMonitorChanged(bool editing);

    // The report before any refresh: zeros, Grok CLI in use, the standard footer.
    static UsageStatsReport emptyReport(Timestamp at);

Q_SIGNALS:
    void timeRangeChanged();
    void reportChanged();

private:
    QuarryBackend backend_;
    std::shared_ptr<Clock> clock_;
    UsageTimeRange timeRange_ = UsageTimeRange::today;
    UsageStatsReport report_;
    bool editing_ = false;
    // The last refresh asked for, and the one whose report is shown.
    std::uint64_t asked_ = 0, shown_ = 0;
};

} // namespace quarry
