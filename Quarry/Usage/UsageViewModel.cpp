#include "Quarry/Usage/UsageViewModel.h"

#include "Quarry/Models/Published.h"
#include "Quarry/Models/RecordVariant.h"
#include "QuarryCore/Usage/UsageValueEstimator.h"

namespace quarry {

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
    report_ = backend_.usageStats(timeRange_, clock_->now());
    Q_EMIT reportChanged();
}

void UsageViewModel::editingMonitorChanged(bool editing) {
    const bool closed = editing_ && !editing;
    editing_ = editing;
    if (closed) refresh();
}

} // namespace quarry
