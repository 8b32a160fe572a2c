/*
 * Keeps the chosen range and the latest usage report for the screen. A rebuild goes through
 * AsyncBridge::runWeak: its first lambda asks the backend and its second stores the answer. Each
 * refresh takes a number from asked_, and shown_ holds the number of the report on display, so
 * answers may come back in any order.
 */
#include "Quarry/Usage/UsageViewModel.h"

#include "Quarry/Platform/AsyncBridge.h"

#include "Quarry/Models/Published.h"
#include "Quarry/Models/RecordVariant.h"
#include "QuarryCore/Usage/UsageValueEstimator.h"
#include "QuarryEngine/Backend/ReadinessService.h"

namespace quarry {

// report_ is built from clock_, which works because clock_ is declared before report_ in the
// class.
UsageViewModel::UsageViewModel(QuarryBackend backend, std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)),
      report_(emptyReport(clock_->now())) {
    refresh();
}

UsageStatsReport UsageViewModel::emptyReport(Timestamp at) {
    return UsageStatsReport{at,
                            UsageTimeRange::today,
                            at,
                            at,
                            at,
                            0,
                            0,
                            0,
                            0.0,
                            0,
                            0.0,
                            0.0,
                            true,
                            {},
                            std::string(UsageValueEstimator::standardFooter)};
}

QString UsageViewModel::timeRangeName() const {
    const auto raw = rawValue(timeRange_);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void UsageViewModel::setTimeRange(UsageTimeRange range) {
    if (publish(this, timeRange_, range, &UsageViewModel::timeRangeChanged)) refresh();
}

void UsageViewModel::setTimeRangeName(const QString& name) {
    if (auto range = enumFromRaw<UsageTimeRange>(name.toStdString())) setTimeRange(*range);
}

QVariant UsageViewModel::reportVariant() const {
    return recordVariant(report_);
}

void UsageViewModel::refresh() {
    // On a worker: the report reads the whole lead store, which may not be decoded yet.
    const std::uint64_t asked = ++asked_;
    // Range and time are copied here, so the worker does not touch the model's members.
    AsyncBridge::runWeak(
        this,
        [backend = backend_, range = timeRange_, now = clock_->now()] {
            return backend.readiness().usageStats(range, now);
        },
        [this, asked](UsageStatsReport report) {
            // A later refresh whose report came back first stays shown.
            if (asked < shown_) return;
            // With refreshes 1 and 2 running, 2 landing first sets shown_ to 2, and 1 is then
            // dropped since 1 < 2.
            shown_ = asked;
            report_ = std::move(report);
            Q_EMIT reportChanged();
        });
}

void UsageViewModel::editingMonitorChanged(bool editing) {
    // Only the step from true to false counts; a repeated false does not refresh again.
    const bool closed = editing_ && !editing;
    editing_ = editing;
    if (closed) refresh();
}

} // namespace quarry
