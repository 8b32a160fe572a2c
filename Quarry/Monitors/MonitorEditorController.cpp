/*
 * Holds whether the editor is open, on a new or a saved monitor, and carries its saves and deletes
 * to the backend. Drafts build the requests, the backend's monitor service answers, and the screen
 * is reloaded whether the write was taken or refused. The editor is closed only on success, so a
 * failure message still has an open editor to appear in. On a fixture screen the three write
 * methods report success and leave backend and editor state alone.
 */
#include "Quarry/Monitors/MonitorEditorController.h"

#include <algorithm>
#include <utility>

#include "Quarry/Models/Published.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Backend/MonitorService.h"

namespace quarry {

namespace {

constexpr const char* notSavedMessage = "Could not save this monitor.";
constexpr const char* goneMessage = "This monitor no longer exists.";

} // namespace

MonitorEditorController::MonitorEditorController(MonitorsViewModel& screen, QuarryBackend backend,
                                                 bool showCreate, std::optional<Monitor> editing)
    : QObject(&screen), screen_(screen), backend_(std::move(backend)), showCreate_(showCreate),
      editingMonitor_(std::move(editing)) {}

void MonitorEditorController::setShowCreate(bool show) {
    publish(this, showCreate_, show, &MonitorEditorController::showCreateChanged);
}

void MonitorEditorController::setEditingMonitor(std::optional<Monitor> monitor) {
    publish(this, editingMonitor_, std::move(monitor),
            &MonitorEditorController::editingMonitorChanged);
}

QString MonitorEditorController::editingMonitorIdText() const {
    return editingMonitor_ ? QString::fromStdString(editingMonitor_->id) : QString();
}

void MonitorEditorController::openEditor(const QString& monitorId) {
    if (monitorId.isEmpty()) {
        setShowCreate(true);
        return;
    }
    const auto id = monitorId.toStdString();
    const auto& monitors = screen_.snapshot().monitors;
    const auto it = std::ranges::find(monitors, id, &Monitor::id);
    // The editor gets its own copy of the monitor, so a later reload of the snapshot does not
    // alter what is being edited. An id the snapshot does not hold leaves the editor as it was.
    if (it != monitors.end()) setEditingMonitor(*it);
}

void MonitorEditorController::closeEditor() {
    setShowCreate(false);
    setEditingMonitor(std::nullopt);
}

MonitorEditOutcome MonitorEditorController::create(const MonitorEditorDraft& draft) {
    if (screen_.isFixture()) return {};
    const auto result = backend_.monitors().monitorCreate(
        draft.createRequest(currentTimeZoneIdentifier(screen_.environment())),
        screen_.clock().now());
    // A refusal may come without an error; the fallback text is needed because an outcome with no
    // message counts as success.
    if (!result.persisted) {
        screen_.reload();
        return {result.error ? result.error->message : notSavedMessage};
    }
    screen_.setSelectedMonitorId(result.monitor.id);
    screen_.reload();
    setShowCreate(false);
    screen_.running().runNow(false);
    return {};
}

MonitorEditOutcome MonitorEditorController::update(const Monitor& monitor,
                                                   const MonitorEditorDraft& draft) {
    if (screen_.isFixture()) return {};
    const MonitorEditorDraft original = MonitorEditorDraft::from(monitor);
    MonitorEditOutcome outcome;
    // A write by another process between the read and the save is refused by revision; the
    // change is then applied again over what that process wrote.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Read afresh on each attempt: the request carries the revision found here, and repeating
        // an older one would be refused again.
        const auto stored = backend_.monitors().monitorRecord(monitor.id);
        if (!stored) {
            outcome.failure = goneMessage;
            break;
        }
        const auto request = draft.updateRequest(*stored, original,
                                                 currentTimeZoneIdentifier(screen_.environment()));
        // No request means the draft would save the same values it opened with, so nothing is
        // written and the editor closes as after a save.
        if (!request) {
            outcome.failure.reset();
            break;
        }
        const auto result = backend_.monitors().monitorUpdate(*request, screen_.clock().now());
        if (!result) {
            outcome.failure = goneMessage;
            break;
        }
        if (result->persisted && !result->error) {
            outcome.failure.reset();
            break;
        }
        outcome.failure = result->error ? result->error->message : notSavedMessage;
        // Only a version conflict is tried again. After a third conflict in a row the loop ends
        // with that error's message in the outcome, and the editor stays open.
        if (!result->error || result->error->code != "MONITOR_VERSION_CONFLICT") break;
    }
    screen_.reload();
    if (outcome.succeeded()) setEditingMonitor(std::nullopt);
    return outcome;
}

MonitorEditOutcome MonitorEditorController::deleteMonitor(const Monitor& monitor) {
    if (screen_.isFixture()) return {};
    const auto result = backend_.monitors().monitorDelete(monitor.id);
    // An id nobody has any more is gone as asked; only a refused write keeps the monitor.
    if (result.error) {
        screen_.reload();
        return {result.error->message};
    }
    // A selection on some other monitor is kept.
    if (screen_.selectedMonitorId() == monitor.id) screen_.setSelectedMonitorId(std::nullopt);
    screen_.reload();
    setEditingMonitor(std::nullopt);
    return {};
}

} // namespace quarry
