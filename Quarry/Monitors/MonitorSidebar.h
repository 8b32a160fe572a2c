#pragma once

#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>

#include "QuarryCore/Monitor/MonitorSchedule.h"

namespace quarry {

class GrokHealthController;
struct GrokHealthStatus;
class MonitorsViewModel;

// One entry of the Monitors sidebar, as the row shows it.
struct MonitorSidebarRow {
    // Empty for the "All Monitors" entry.
    std::string monitorId;
    std::string title;
    std::string subtitle;
    std::int64_t count = 0;
    bool selected = false;
    bool live = false;
    bool warn = false;

    // The count as a plain integer, or "—" below 1.
    std::string countText() const;
    // "warn" beats "accent"; "idle" otherwise.
    std::string tone() const;

    bool operator==(const MonitorSidebarRow&) const = default;
};

// The sidebar of the Monitors screen: "All Monitors" first, then one row per saved monitor, from
// the screen model's snapshot, selection and run state. Follows the model.
class MonitorSidebar : public QObject {
    Q_OBJECT
    // [{monitorId, title, subtitle, countText, counted, selected, tone}]
    Q_PROPERTY(QVariantList rows READ rowsValue NOTIFY rowsChanged)

public:
    explicit MonitorSidebar(MonitorsViewModel* model, QObject* parent = nullptr);

    // `health` is the app's Grok health controller's status when it has one; without it the
    // snapshot's health tells whether Grok still refuses for its limit.
    static std::vector<MonitorSidebarRow> rows(const MonitorsViewModel& model,
                                               const GrokHealthStatus* health = nullptr);
    // The subtitles follow the controller's status from now on.
    void followGrokHealth(GrokHealthController& controller);
    // "Hourly", "Every 3 hours", "Every 6 hours", "Two times a day", "Daily", "Manual".
    static std::string scheduleLabel(MonitorScheduleKind kind);

    QVariantList rowsValue() const;
    // An empty id selects "All Monitors".
    Q_INVOKABLE void select(const QString& monitorId);

Q_SIGNALS:
    void rowsChanged();

private:
    // The rows made again from the model; told only when they differ from those held.
    void refresh();

    MonitorsViewModel* model_;
    QPointer<GrokHealthController> health_;
    // What the screen reads: made once per change, as every read of an element of `rows` from
    // QML reads the whole property again.
    std::vector<MonitorSidebarRow> held_;
    QVariantList heldValue_;
};

} // namespace quarry
