#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace quarry {

// The account note field's rule: only the user's own edits are saved. While the user has not
// typed, a new stored note (an agent's edit arriving through a reload) replaces the text, so
// that leaving the field never writes an older note over it.
class NoteEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(QString initial READ initial WRITE setInitial NOTIFY initialChanged)
    Q_PROPERTY(bool dirty READ dirty NOTIFY dirtyChanged)
    Q_PROPERTY(bool showsPlaceholder READ showsPlaceholder NOTIFY textChanged)

public:
    using Save = std::function<void(const QString& trimmed)>;

    explicit NoteEditorModel(QString initial, Save save, QObject* parent = nullptr);

    QString text() const { return text_; }
    QString initial() const { return initial_; }
    bool dirty() const { return dirty_; }
    bool showsPlaceholder() const { return text_.isEmpty(); }

    // The stored note as the owner passes it after each reload.
    void setInitial(const QString& initial);
    // The user typed: the field now holds `text`.
    Q_INVOKABLE void edit(const QString& text);
    // Focus left the field, or the field goes away: hands a changed note over, trimmed.
    Q_INVOKABLE void commit();
    // The owner's save, replaced when the editor is given another.
    void setSave(Save save) { save_ = std::move(save); }

Q_SIGNALS:
    void textChanged();
    void initialChanged();
    void dirtyChanged();

private:
    void setDirty(bool dirty);

    QString initial_;
    QString text_;
    Save save_;
    bool dirty_ = false;
};

} // namespace quarry
