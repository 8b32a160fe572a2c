#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <boost/json/object.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"

class QQuickItem;
class QQuickWindow;

namespace quarry {

// What the windows show, written for tests: with QUARRY_UI_DUMP=FILE set, FILE is replaced each
// time the scene has been still for 250 ms after a change (at most five times a second, and at
// least once a second while it keeps changing) with
//   {"windows":[{"title","width","height","active","frames","items":[ITEM, ...]}],"inputEvents":N}
// ITEM being {"type","objectName","text","placeholderText","checked","enabled","x","y","width",
// "height","items"} for each visible item (visible, opacity above 0, inside its window and its
// clipping ancestors), keys that do not apply left out, coordinates in window pixels; "frames"
// counts the frames the window had swapped when it was described. Nothing is written before a
// window's first frame, so the places are those drawn. N counts the presses and releases of keys
// and mouse buttons and the wheel's turns the windows have had; each is a change, so that a
// reader that gave input can tell the first dump written after the app took it, even when nothing
// on screen changed (a Tab to a control that draws no focus). Releases count too: a shortcut
// takes its key's press before any window sees it, never its release.
class UIDump : public QObject {
    Q_OBJECT

public:
    static constexpr const char* variable = "QUARRY_UI_DUMP";
    // The window's property that counts its swapped frames.
    static constexpr const char* framesProperty = "quarryFramesSwapped";

    // Starts dumping every window of the application when the environment's variable names a
    // file; the dump, owned by the application, or none.
    static UIDump* installFromEnvironment(const QuarryEnvironment& environment);

    explicit UIDump(QString path, QObject* parent = nullptr);

    void track(QQuickWindow* window);
    // Writes the dump now.
    bool write();

    static boost::json::object describe(const QList<QQuickWindow*>& windows);

Q_SIGNALS:
    // A dump was written.
    void written();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void changed();
    void quietElapsed();

    QString path_;
    QList<QPointer<QQuickWindow>> windows_;
    QTimer quiet_;
    QElapsedTimer sinceWrite_;
    QElapsedTimer sinceFirstChange_;
    bool pending_ = false;
    qint64 inputEvents_ = 0;
    // No dump before a window has shown a frame: items are not yet where they are drawn, and a
    // click taken from such a dump would miss.
    bool framed_ = false;
};

} // namespace quarry
