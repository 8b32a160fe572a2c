#pragma once

#include <functional>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include "Quarry/Editor/MonitorEditorModel.h"

namespace quarry {

class MonitorsViewModel;

// Presents the monitor editor drawer over the screens that share the monitors model: open while
// the model's `showCreate` is set or its `editingMonitor` holds a monitor, with an editor made
// afresh for each identity (the edited monitor's id, or "new-monitor"), so that nothing typed
// for one monitor shows on another. Lives on the main thread.
class MonitorEditorHost : public QObject {
    Q_OBJECT
    // Empty while the drawer is closed.
    Q_PROPERTY(QString identity READ identity NOTIFY editorChanged)
    Q_PROPERTY(QObject* editor READ editorObject NOTIFY editorChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY editorChanged)
    // The drawer edits a saved monitor (the usage screen shows it only then).
    Q_PROPERTY(bool editingSaved READ editingSaved NOTIFY editorChanged)

public:
    static constexpr const char* newMonitorIdentity = "new-monitor";
    using EditorFactory =
        std::function<MonitorEditorModel*(MonitorsViewModel*, std::optional<Monitor>)>;

    // Editors over `services` (the app's controllers), or as `factory` makes them when given.
    MonitorEditorHost(MonitorsViewModel* monitors, MonitorEditorServices services,
                      EditorFactory factory = {}, QObject* parent = nullptr);
    ~MonitorEditorHost() override;

    QString identity() const { return identity_; }
    MonitorEditorModel* editor() const { return editor_; }
    QObject* editorObject() const { return editor_; }
    bool shown() const { return editor_ != nullptr; }
    bool editingSaved() const { return editor_ && !editor_->isNew(); }

    // The scrim: closes without saving.
    Q_INVOKABLE void close();

Q_SIGNALS:
    void editorChanged();

private:
    void follow();

    QPointer<MonitorsViewModel> monitors_;
    EditorFactory factory_;
    QString identity_;
    QPointer<MonitorEditorModel> editor_;
};

} // namespace quarry
