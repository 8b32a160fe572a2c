/*
 * Shapes the usage model's current report into strings and maps for the tab, and passes the tab's
 * actions on to the usage and monitors models. No text is cached: the getters read the model when
 * asked, and a new report or range raises the one changed signal that the varying properties
 * share. A tapped row goes through the monitors model's editor, and the usage model is told
 * whenever the monitor being edited changes.
 */
#include "Quarry/Usage/UsageScreenModel.h"

#include <algorithm>

#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Usage/UsageText.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

} // namespace

UsageScreenModel::UsageScreenModel(UsageViewModel* usage, MonitorsViewModel* monitors,
                                   QObject* parent)
    : QObject(parent), usage_(usage), monitors_(monitors) {
    connect(usage_, &UsageViewModel::reportChanged, this, &UsageScreenModel::changed);
    connect(usage_, &UsageViewModel::timeRangeChanged, this, &UsageScreenModel::changed);
    if (monitors_) {
        // Hands over the editor's present state first, since the signal reports only later changes
        // and an editor already open would go unnoticed.
        usage_->editingMonitorChanged(monitors_->editor().editingMonitor().has_value());
        connect(&monitors_->editor(), &MonitorEditorController::editingMonitorChanged, this,
                [this] {
                    usage_->editingMonitorChanged(monitors_->editor().editingMonitor().has_value());
                });
    }
}

QString UsageScreenModel::timeRange() const {
    return usage_->timeRangeName();
}

QVariantList UsageScreenModel::rangeOptions() {
    QVariantList options;
    // Built from the enum's cases, so the picker follows the enum; `value` is the raw name and
    // `label` the text shown.
    for (const auto range : allCases<UsageTimeRange>())
        options.append(QVariantMap{{"value", text(std::string(rawValue(range)))},
                                   {"label", text(std::string(label(range)))}});
    return options;
}

QString UsageScreenModel::subtitle() const {
    // Names the report's range rather than the picked one, so the line matches the figures below
    // it even where the two differ.
    return text(std::string(label(report().timeRange)) + " \u00b7 spend vs. yield by monitor");
}

QVariantList UsageScreenModel::tiles() const {
    const auto& r = report();
    const auto tile = [](const char* title, const std::string& value) {
        return QVariantMap{{"title", QString::fromUtf8(title)}, {"value", text(value)}};
    };
    return {tile("Posts scanned", countText(r.totalPostsScanned)),
            tile("Strong leads", countText(r.totalStrongLeads)),
            tile("Estimated value", moneyText(r.estimatedValueUsd)),
            tile("Search calls", countText(r.totalSearchCalls))};
}

bool UsageScreenModel::showSavings() const {
    return showsSavingsCard(report());
}

QString UsageScreenModel::savingsSentenceText() const {
    return text(savingsSentence(report()));
}

QString UsageScreenModel::savingsAmount() const {
    return text(moneyText(report().grokSavingsUsd));
}

namespace {

// The order has to match the cells built in rows(), since spokenRow pairs titles and cells by
// index.
QStringList usageColumns() {
    return {"Monitor", "Match", "Keywords", "Scanned", "Strong", "Value", "Per lead"};
}

// A row as a screen reader says it: each cell after its column's name, as a sighted person
// reads it under the header.
QString spokenRow(const QStringList& cells) {
    const QStringList columns = usageColumns();
    QStringList parts;
    // Stops at the shorter list, so neither is read past its end. Cells A and B become "Monitor:
    // A, Match: B".
    for (qsizetype i = 0; i < cells.size() && i < columns.size(); ++i)
        parts.append(columns.at(i) + QStringLiteral(": ") + cells.at(i));
    return parts.join(QStringLiteral(", "));
}

} // namespace

QVariantList UsageScreenModel::rows() const {
    QVariantList out;
    const auto& rows = report().perMonitor;
    for (const auto& row : rows) {
        // A monitor without a cost per lead shows a dash; perLeadKnown lets the view tell that
        // from an amount.
        const QString perLead =
            row.costPerLeadUsd ? text(moneyText(*row.costPerLeadUsd)) : QStringLiteral("\u2014");
        // The same cells feed the visible columns and the spoken row, so the two cannot differ.
        const QStringList cells{text(row.monitorName),
                                text(std::string(displayLabel(row.breadth))),
                                text(countText(row.keywordCount)),
                                text(countText(row.postsScanned)),
                                text(countText(row.strongCount)),
                                text(moneyText(row.estimatedValueUsd)),
                                perLead};
        out.append(QVariantMap{
            {"monitorId", text(row.monitorId)},
            {"name", cells.at(0)},
            {"match", cells.at(1)},
            {"keywords", cells.at(2)},
            {"scanned", cells.at(3)},
            {"strong", cells.at(4)},
            {"strongAccent", row.strongCount >= 1},
            {"estimate", cells.at(5)},
            {"perLead", perLead},
            {"perLeadKnown", row.costPerLeadUsd.has_value()},
            {"spoken", spokenRow(cells)},
            // The last row is the one with the last entry's id; it has no divider below.
            {"last", row.monitorId == rows.back().monitorId},
        });
    }
    return out;
}

bool UsageScreenModel::isEmpty() const {
    return report().perMonitor.empty();
}

QString UsageScreenModel::footerNote() const {
    return text(report().footerNote);
}

QString UsageScreenModel::rangeNote() const {
    return text(savingsRangeNote(report()));
}

QVariantMap UsageScreenModel::texts() {
    return {{"title", "Usage"},
            {"refresh", "Refresh"},
            {"savingsTitle", "Savings with Grok CLI"},
            {"byMonitor", "By monitor"},
            {"tapToEdit", "Click a row to edit"},
            {"columns", usageColumns()},
            {"emptyTitle", "No monitor runs in this period"},
            {"emptyDetail", "Try a wider range, or run a monitor and come back."}};
}

// Emits nothing itself: changed follows from the usage model's own signals.
void UsageScreenModel::setTimeRange(const QString& name) {
    usage_->setTimeRangeName(name);
}

void UsageScreenModel::refresh() {
    usage_->refresh();
}

void UsageScreenModel::shown() {
    // Reloaded because openEditor looks a tapped row up in the monitors model's snapshot.
    if (monitors_) monitors_->reload();
    usage_->screenShown();
}

// The request is signalled first, even without a monitors model, so listeners hear of each tap.
// The report can still list a monitor that is no longer saved: its id is selected all the same,
// but the editor gets nullopt.
void UsageScreenModel::openEditor(const QString& monitorId) {
    Q_EMIT editorRequested(monitorId);
    if (!monitors_) return;
    const std::string id = monitorId.toStdString();
    monitors_->setSelectedMonitorId(id);
    const auto& saved = monitors_->snapshot().monitors;
    const auto it = std::ranges::find(saved, id, &Monitor::id);
    // The optional holds a copy of the saved monitor, not the snapshot's own entry.
    monitors_->editor().setEditingMonitor(it == saved.end() ? std::nullopt
                                                            : std::optional<Monitor>(*it));
}

} // namespace quarry
