/*
 * Keeps the text being typed beside the stored note, with a dirty flag deciding between them:
 * `edit` sets it, `commit` clears it, and `setInitial` replaces the text only while it is clear.
 */
#include "Quarry/Inbox/NoteEditorModel.h"

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

QString trimmed(const QString& s) {
    return QString::fromStdString(Text::trimWhitespaceAndNewlines(s.toStdString()));
}

} // namespace

NoteEditorModel::NoteEditorModel(QString initial, Save save, QObject* parent)
    : QObject(parent), initial_(initial), text_(std::move(initial)), save_(std::move(save)) {}

void NoteEditorModel::setInitial(const QString& initial) {
    if (initial == initial_) return;
    initial_ = initial;
    Q_EMIT initialChanged();
    // While dirty, only `initial_` moves on, so `commit` later compares the typed text with the
    // newest stored note.
    if (!dirty_ && text_ != initial_) {
        text_ = initial_;
        Q_EMIT textChanged();
    }
}

void NoteEditorModel::edit(const QString& text) {
    if (text == text_) return;
    text_ = text;
    Q_EMIT textChanged();
    setDirty(true);
}

void NoteEditorModel::commit() {
    if (!dirty_) return;
    // Cleared before `save_` runs, so a commit made from inside it returns early.
    setDirty(false);
    const auto note = trimmed(text_);
    if (note != trimmed(initial_) && save_) save_(note);
}

void NoteEditorModel::setDirty(bool dirty) {
    if (dirty == dirty_) return;
    dirty_ = dirty;
    Q_EMIT dirtyChanged();
}

} // namespace quarry
