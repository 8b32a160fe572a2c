/*
 * Turns the item trees of the tracked Quick windows into JSON and writes them to one file. An
 * event filter on the application finds windows and counts input. Input, frame swaps and window
 * state changes all lead to changed(), which keeps restarting a single-shot timer until the scene
 * rests or has waited too long. quietElapsed() then spaces the writes and write() does the work.
 * Until a first frame sets framed_, changed() schedules nothing, while a direct call to write()
 * passes by both that gate and the timer.
 */
#include "Quarry/App/UIDump.h"

#include <cmath>

#include <QtCore/QEvent>
#include <QtCore/QMetaProperty>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <boost/json/array.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

namespace {

constexpr int quietMs = 250;
constexpr int minimumSpacingMs = 200;
constexpr int longestDelayMs = 1000;

// "QQuickText" -> "Text", "QYButton_QMLTYPE_3" -> "QYButton".
std::string typeName(const QObject* object) {
    QString name = QString::fromLatin1(object->metaObject()->className());
    for (const auto* marker : {"_QMLTYPE_", "_QML_"}) {
        const auto at = name.indexOf(QLatin1String(marker));
        // A marker at index 0 is left in place, since cutting there would leave an empty name.
        if (at > 0) name.truncate(at);
    }
    if (name.startsWith(QLatin1String("QQuick")) && name.size() > 6) name.remove(0, 6);
    return name.toStdString();
}

// Whole pixels as integers, fractions to two places.
boost::json::value pixels(double value) {
    // 12.346 becomes 12.35, while 10.004 becomes 10 and is written as an integer.
    const double rounded = std::round(value * 100) / 100;
    // The bound keeps the cast inside the 64-bit range; infinities and NaN fail the test and stay
    // doubles.
    if (rounded == std::floor(rounded) && std::abs(rounded) < 1e15)
        return static_cast<std::int64_t>(rounded);
    return rounded;
}

bool hasProperty(const QObject* object, const char* name) {
    return object->metaObject()->indexOfProperty(name) >= 0;
}

std::string stringProperty(const QObject* object, const char* name) {
    return object->property(name).toString().toStdString();
}

// Declared ahead because the two functions call each other down the tree.
void describeItem(QQuickItem* item, const QRectF& visibleArea, boost::json::array& into);

void describeChildren(QQuickItem* item, const QRectF& visibleArea, boost::json::array& into) {
    // childItems() returns a copy, so sorting leaves the scene alone, and a stable sort keeps
    // siblings of equal z in their own order.
    auto children = item->childItems();
    // Drawn order: a higher z comes later.
    std::stable_sort(children.begin(), children.end(),
                     [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto* child : children) describeItem(child, visibleArea, into);
}

void describeItem(QQuickItem* item, const QRectF& visibleArea, boost::json::array& into) {
    // opacity() is the item's own value, not its ancestors'; returning before the children are
    // visited is what leaves out everything under a transparent parent.
    if (!item->isVisible() || item->opacity() <= 0) return;
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    // Clipping narrows the area for descendants only; the item itself is still tested against what
    // its ancestors let through.
    const QRectF childArea = item->clip() ? visibleArea.intersected(box) : visibleArea;
    boost::json::array children;
    // Children come first, so they are at hand when the item itself is left out. An item of zero
    // width or height intersects nothing, so a bare container is replaced by its children.
    describeChildren(item, childArea, children);
    // An item outside the window still lends its place in the tree to children that are inside.
    if (!box.intersects(visibleArea)) {
        for (auto& child : children) into.push_back(std::move(child));
        return;
    }

    boost::json::object out;
    out["type"] = typeName(item);
    if (!item->objectName().isEmpty()) out["objectName"] = item->objectName().toStdString();
    // displayText wins over text because it is what an input draws, such as the mask characters of
    // a password field.
    if (hasProperty(item, "displayText"))
        out["text"] = stringProperty(item, "displayText");
    else if (hasProperty(item, "text") &&
             item->property("text").metaType().id() == QMetaType::QString)
        out["text"] = stringProperty(item, "text");
    if (hasProperty(item, "placeholderText"))
        out["placeholderText"] = stringProperty(item, "placeholderText");
    // A control that has a checkable property set to false gets no key, so a plain button does not
    // read as unchecked.
    if (hasProperty(item, "checked") &&
        (!hasProperty(item, "checkable") || item->property("checkable").toBool()))
        out["checked"] = item->property("checked").toBool();
    out["enabled"] = item->isEnabled();
    // Where the keyboard is: on every item Tab can reach, and on the one holding the focus.
    const bool focused = item->window() && item->window()->activeFocusItem() == item;
    if (focused || item->activeFocusOnTab()) out["focused"] = focused;
    out["x"] = pixels(box.x());
    out["y"] = pixels(box.y());
    out["width"] = pixels(box.width());
    out["height"] = pixels(box.height());
    // Cut by a clipping parent or the window's edge: the part that shows, where a click reaches
    // the item (the whole item's centre may lie in the hidden part).
    if (const QRectF shown = box.intersected(visibleArea); shown != box)
        out["shown"] = boost::json::object{{"x", pixels(shown.x())},
                                           {"y", pixels(shown.y())},
                                           {"width", pixels(shown.width())},
                                           {"height", pixels(shown.height())}};
    if (!children.empty()) out["items"] = std::move(children);
    into.push_back(std::move(out));
}

} // namespace

UIDump::UIDump(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {
    quiet_.setSingleShot(true);
    connect(&quiet_, &QTimer::timeout, this, &UIDump::quietElapsed);
}

UIDump* UIDump::installFromEnvironment(const QuarryEnvironment& environment) {
    const auto path = environment.nonEmpty(variable);
    if (!path) return nullptr;
    auto* dump = new UIDump(QString::fromLocal8Bit(path->c_str()), qApp);
    qApp->installEventFilter(dump);
    // Windows shown before the filter was installed may send no further Show, so they are picked
    // up here.
    for (auto* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window)) dump->track(quick);
    return dump;
}

bool UIDump::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Expose) {
        if (auto* window = qobject_cast<QQuickWindow*>(watched)) track(window);
    }
    // Input goes to its window before the window hands it to an item: counted once, there.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        if (watched->isWindowType()) {
            ++inputEvents_;
            changed();
        }
        break;
    default:
        break;
    }
    // The base filter returns false, so the events watched here still reach their targets.
    return QObject::eventFilter(watched, event);
}

void UIDump::track(QQuickWindow* window) {
    // Show and Expose come repeatedly for one window; a second set of connections would count each
    // frame twice.
    for (const auto& known : windows_)
        if (known == window) return;
    windows_.append(window);
    connect(window, &QQuickWindow::frameSwapped, this, [this, window] {
        // The property is unset before the first frame and reads as 0, so that frame makes it 1.
        window->setProperty(framesProperty, window->property(framesProperty).toInt() + 1);
        framed_ = true;
        changed();
    });
    connect(window, &QQuickWindow::activeChanged, this, &UIDump::changed);
    connect(window, &QQuickWindow::visibleChanged, this, &UIDump::changed);
    connect(window, &QObject::destroyed, this, &UIDump::changed);
    changed();
}

void UIDump::changed() {
    if (!framed_) return;
    // The clock runs from the first change since the last write; later changes do not restart it.
    if (!pending_) {
        pending_ = true;
        sinceFirstChange_.start();
    }
    // A scene that never stands still is still written about once a second.
    if (sinceFirstChange_.elapsed() >= longestDelayMs) {
        quietElapsed();
        return;
    }
    // Each change moves the deadline: changes at 0, 100 and 200 ms lead to a write at about 450
    // ms.
    quiet_.start(quietMs);
}

void UIDump::quietElapsed() {
    // A write forced by changed() leaves the timer running. If that was last started 100 ms
    // earlier, it fires 150 ms after the write and is put off another 50.
    if (sinceWrite_.isValid() && sinceWrite_.elapsed() < minimumSpacingMs) {
        quiet_.start(minimumSpacingMs - static_cast<int>(sinceWrite_.elapsed()));
        return;
    }
    write();
}

boost::json::object UIDump::describe(const QList<QQuickWindow*>& windows) {
    boost::json::array list;
    for (auto* window : windows) {
        if (!window || !window->isVisible()) continue;
        boost::json::object out;
        out["title"] = window->title().toStdString();
        out["width"] = window->width();
        out["height"] = window->height();
        out["active"] = window->isActive();
        // The frames shown before this dump: the places below are those of the last of them.
        out["frames"] = window->property(framesProperty).toInt();
        boost::json::array items;
        // The content item is not listed itself; its children form the top level.
        describeChildren(window->contentItem(), QRectF(0, 0, window->width(), window->height()),
                         items);
        out["items"] = std::move(items);
        list.push_back(std::move(out));
    }
    boost::json::object dump;
    dump["windows"] = std::move(list);
    return dump;
}

bool UIDump::write() {
    // Both are reset before the attempt, so a failed write is not retried until something changes
    // again.
    pending_ = false;
    sinceWrite_.start();
    QList<QQuickWindow*> live;
    for (const auto& window : windows_)
        if (window) live.append(window.data());
    bool ok = false;
    try {
        auto dump = describe(live);
        dump["inputEvents"] = inputEvents_;
        ok = Files::writeAtomically(path_.toStdString(), CoreJSON::write(dump)).ok();
    } catch (...) {
    }
    if (ok) Q_EMIT written();
    return ok;
}

} // namespace quarry
