#pragma once

#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Monitors/MonitorEditorDraft.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class MonitorsViewModel;

// What an editor save or delete came to: nothing when it went through, else the message the
// editor keeps showing while it stays open.
struct [[nodiscard]] MonitorEditOutcome {
    std::optional<std::string> failure;
    bool succeeded() const { return !failure; }
};

// Whether the Monitors screen's editor is open, on which monitor, and its saves. Main thread, a
// child of its screen.
class MonitorEditorController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showCreate READ showCreate WRITE setShowCreate NOTIFY showCreateChanged)
    // Empty: the editor is not open on a saved monitor.
    Q_PROPERTY(QString editingMonitorId READ editingMonitorIdText NOTIFY editingMonitorChanged)

public:
    MonitorEditorController(MonitorsViewModel& screen, QuarryBackend backend, bool showCreate,
                            std::optional<Monitor> editing);

    bool showCreate() const { return showCreate_; }
    void setShowCreate(bool show);
    const std::optional<Monitor>& editingMonitor() const { return editingMonitor_; }
    void setEditingMonitor(std::optional<Monitor> monitor);
    QString editingMonitorIdText() const;

    // Opens the editor on the saved monitor with the id, or on a new monitor for an empty id.
    Q_INVOKABLE void openEditor(const QString& monitorId);
    // Closes the editor, saving nothing.
    Q_INVOKABLE void closeEditor();

    // Each reloads, and closes the editor only when the store took the change; otherwise the
    // editor stays open on the failure's message.
    MonitorEditOutcome create(const MonitorEditorDraft& draft);
    // `monitor` is the monitor as the editor opened it: only what changed since is written.
    MonitorEditOutcome update(const Monitor& monitor, const MonitorEditorDraft& draft);
    MonitorEditOutcome deleteMonitor(const Monitor& monitor);

Q_SIGNALS:
    void showCreateChanged();
    void editingMonitorChanged();

private:
    MonitorsViewModel& screen_;
    QuarryBackend backend_;
    bool showCreate_ = false;
    std::optional<Monitor> editingMonitor_;
};

} // namespace quarry
