/*
 * Turns the monitors model's snapshot, selection and run state, with Grok's health, into the rows
 * the sidebar shows. A change signalled by the model, its run controller or a followed health
 * controller leads to refresh, which calls the static rows and compares the result with the rows
 * held. Only a difference replaces them, rebuilds their QML form and emits rowsChanged, so reads
 * between changes cost nothing more than a list copy. A choice goes the other way, to the model,
 * whose signal then brings the new highlight back.
 */
#include "Quarry/Monitors/MonitorSidebar.h"

#include <algorithm>

#include <QtCore/QVariantMap>

#include "Quarry/Monitors/MonitorsScreenModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "QuarryCore/Grok/GrokQuotaDetector.h"
#include "QuarryCore/Text/NaturalOrder.h"

namespace quarry {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

std::string MonitorSidebarRow::countText() const {
    return count >= 1 ? std::to_string(count) : "—";
}

std::string MonitorSidebarRow::tone() const {
    if (warn) return "warn";
    return live ? "accent" : "idle";
}

std::string MonitorSidebar::scheduleLabel(MonitorScheduleKind kind) {
    switch (kind) {
    case MonitorScheduleKind::hourly:
        return "Hourly";
    case MonitorScheduleKind::everyThreeHours:
        return "Every 3 hours";
    case MonitorScheduleKind::everySixHours:
        return "Every 6 hours";
    case MonitorScheduleKind::twiceDaily:
        return "Two times a day";
    case MonitorScheduleKind::daily:
        return "Daily";
    // Manual leaves the switch, so the last return also answers for a value outside the
    // enumeration. With no default case, the compiler can warn when a new kind has no label.
    case MonitorScheduleKind::manual:
        break;
    }
    return "Manual";
}

std::vector<MonitorSidebarRow> MonitorSidebar::rows(const MonitorsViewModel& model,
                                                    const GrokHealthStatus* health) {
    const auto& snapshot = model.snapshot();
    const auto& selected = model.selectedMonitorId();
    std::vector<MonitorSidebarRow> out;
    // This entry is selected when the model has no selected monitor, and it never warns, even when
    // single monitors failed. A feed count of 1 reads "1 post", while 0 reads "0 posts".
    out.push_back(
        {"", MonitorsViewModel::allMonitorsLabel,
         std::to_string(model.feedCount()) + (model.feedCount() == 1 ? " post" : " posts"),
         snapshot.unseen.all, !selected, model.running().isRunning(), false});
    // The caller's health wins and the snapshot's only fills the gap. With neither, quotaHit below
    // is true and the run's own error alone decides on the limit text.
    if (!health && snapshot.grokHealth) health = &*snapshot.grokHealth;
    // The limit is named only on a monitor whose own run hit it, while Grok still refuses.
    const bool quotaHit = !health || MonitorsScreenModel::isGrokQuotaHit(*health);
    // The snapshot's order, by creation; monitors made at the same moment (a batch, an import)
    // by name as a person reads numbers, not by their ids.
    std::vector<const Monitor*> ordered;
    for (const auto& monitor : snapshot.monitors) ordered.push_back(&monitor);
    std::stable_sort(ordered.begin(), ordered.end(), [](const Monitor* a, const Monitor* b) {
        if (a->createdAt != b->createdAt) return a->createdAt < b->createdAt;
        return NaturalOrder::less(a->name, b->name);
    });
    for (const auto* each : ordered) {
        const auto& monitor = *each;
        const auto latest = model.latestRun(monitor.id);
        const bool failed = latest && latest->status == MonitorRunStatus::failed;
        const ErrorEnvelope* error =
            failed && !latest->errors.empty() ? &latest->errors.front() : nullptr;
        // The first fitting ending wins. A daily monitor whose run failed on the quota reads
        // "Daily · Grok limit reached" while Grok refuses, and "Daily · last run failed" once it
        // no longer does. A failed run saved without errors also gets the general ending.
        std::string subtitle = scheduleLabel(monitor.schedule.kind);
        if (error && quotaHit && GrokQuotaDetector::isQuotaBlocked(*error))
            subtitle += " · Grok limit reached";
        else if (error && error->code == MonitorRunController::cancelledCode)
            subtitle += " · last run stopped";
        else if (failed)
            subtitle += " · last run failed";
        // A monitor missing from the map has 0 unseen posts, which countText shows as a dash.
        const auto unseen = snapshot.unseen.byMonitor.find(monitor.id);
        out.push_back({monitor.id, monitor.name, subtitle,
                       unseen == snapshot.unseen.byMonitor.end() ? 0 : unseen->second,
                       selected == monitor.id, monitor.live && !failed, failed});
    }
    return out;
}

MonitorSidebar::MonitorSidebar(MonitorsViewModel* model, QObject* parent)
    : QObject(parent), model_(model) {
    for (auto signal : {&MonitorsViewModel::snapshotChanged, &MonitorsViewModel::countsChanged,
                        &MonitorsViewModel::selectedMonitorIdChanged})
        connect(model_, signal, this, &MonitorSidebar::refresh);
    connect(&model_->running(), &MonitorRunController::isRunningChanged, this,
            &MonitorSidebar::refresh);
    refresh();
}

void MonitorSidebar::followGrokHealth(GrokHealthController& controller) {
    // Should the controller be destroyed, the QPointer turns null and the next refresh falls back
    // on the snapshot's health.
    health_ = &controller;
    connect(&controller, &GrokHealthController::statusValueChanged, this, &MonitorSidebar::refresh);
    refresh();
}

void MonitorSidebar::refresh() {
    const GrokHealthStatus* health =
        health_ && health_->statusValue() ? &*health_->statusValue() : nullptr;
    auto made = rows(*model_, health);
    // Since rows gives at least the "All Monitors" entry, heldValue_ is empty only before the
    // first fill.
    if (made == held_ && !heldValue_.isEmpty()) return;
    held_ = std::move(made);
    heldValue_.clear();
    for (const auto& row : held_)
        heldValue_.append(QVariantMap{{"monitorId", text(row.monitorId)},
                                      {"title", text(row.title)},
                                      {"subtitle", text(row.subtitle)},
                                      {"countText", text(row.countText())},
                                      {"counted", row.count >= 1},
                                      {"selected", row.selected},
                                      {"tone", text(row.tone())}});
    Q_EMIT rowsChanged();
}

QVariantList MonitorSidebar::rowsValue() const {
    return heldValue_;
}

void MonitorSidebar::select(const QString& monitorId) {
    model_->setSelectedMonitorIdText(monitorId);
}

} // namespace quarry
