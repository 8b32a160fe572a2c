/*
 * Keeps one editor in step with the monitors model's editor controller. Both of the controller's
 * change signals lead to follow(), which works out an identity and swaps editors only when it
 * differs from the last one. close() asks the controller to close, and the drawer goes once that
 * change comes back through follow(). An editor taken down is released rather than deleted, so
 * that a save or drafting under way can still finish.
 */
#include "Quarry/Editor/MonitorEditorHost.h"

#include "Quarry/Monitors/MonitorsViewModel.h"

namespace quarry {

MonitorEditorHost::MonitorEditorHost(MonitorsViewModel* monitors, MonitorEditorServices services,
                                     EditorFactory factory, QObject* parent)
    : QObject(parent), monitors_(monitors), factory_(std::move(factory)) {
    if (!factory_)
        factory_ = [services = std::move(services)](MonitorsViewModel* model,
                                                    std::optional<Monitor> monitor) {
            return new MonitorEditorModel(model, std::move(monitor), services);
        };
    connect(&monitors->editor(), &MonitorEditorController::showCreateChanged, this,
            &MonitorEditorHost::follow);
    connect(&monitors->editor(), &MonitorEditorController::editingMonitorChanged, this,
            &MonitorEditorHost::follow);
    follow();
}

MonitorEditorHost::~MonitorEditorHost() {
    if (editor_) editor_->release();
}

void MonitorEditorHost::follow() {
    QString identity;
    std::optional<Monitor> monitor;
    if (monitors_) {
        // Both set: the saved monitor is edited.
        if (const auto& editing = monitors_->editor().editingMonitor()) {
            identity = QString::fromStdString(editing->id);
            monitor = *editing;
        } else if (monitors_->editor().showCreate()) {
            identity = QString::fromLatin1(newMonitorIdentity);
        }
    }
    // One user action may raise both signals, and this return keeps the second from replacing an
    // editor just made, along with whatever was typed in it.
    if (identity == identity_) return;
    identity_ = identity;
    if (editor_) editor_->release();
    editor_ = identity.isEmpty() ? nullptr : factory_(monitors_, std::move(monitor));
    Q_EMIT editorChanged();
}

void MonitorEditorHost::close() {
    if (monitors_) monitors_->editor().closeEditor();
}

} // namespace quarry
