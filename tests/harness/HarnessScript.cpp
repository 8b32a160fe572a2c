/*
 * Drives a window from a text script: it sends mouse and key events, sets and reads properties,
 * counts signals, and reports accessibility data, pictures and dumps. run cuts the text into lines
 * and words, and runLine tries one command branch after another, each of which checks its word
 * count. Items are looked up by name afresh for each command that names one, except count. Only
 * the signal spies last from line to line, so a watch must come before its count.
 */
#include "tests/harness/HarnessScript.h"

#include <cstdio>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QMetaMethod>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QKeySequence>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "Quarry/App/UIDump.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/harness/FixtureListModel.h"
#include "tests/harness/FixtureStandIn.h"

namespace quarry::testing {

namespace {

// Time for bindings, polish and the frame after each input.
constexpr int settleMs = 30;

// Flushed after each object, because output to a pipe is otherwise held back and a reading process
// would not see the answer until later.
void print(const QJsonObject& object) {
    std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Searches depth first, an item before its children, so the first of several items with one name
// wins. An invisible item ends the search of its whole subtree.
QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item->isVisible()) return nullptr;
    if (item->objectName() == name) return item;
    for (auto* child : item->childItems())
        if (auto* found = findIn(child, name)) return found;
    return nullptr;
}

// An item of 100 by 40 whose top left corner lies at (10, 20) in the scene, unscaled, gives (60,
// 40), in the window coordinates that QTest expects.
QPoint centre(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// JSON has no NaN or infinity, so fromVariant makes them null; the fallback prints their text
// instead. An invalid value, as read from a property that does not exist, stays null.
QJsonValue jsonOf(const QVariant& value) {
    auto json = QJsonValue::fromVariant(value);
    if (json.isNull() && value.isValid() && value.canConvert<QString>()) return value.toString();
    return json;
}

} // namespace

// The window is borrowed and must outlive the script object.
HarnessScript::HarnessScript(QQuickWindow* window) : window_(window) {}

// Defined here, where QSignalSpy is a complete type; the header only declares it, and the map's
// unique_ptr needs the full type to delete a spy.
HarnessScript::~HarnessScript() = default;

// Stays silent on a miss, which lets "until" poll with it; commands that need the item at once go
// through findOrComplain.
QQuickItem* HarnessScript::find(const QString& name) const {
    return findIn(window_->contentItem(), name);
}

QQuickItem* HarnessScript::findOrComplain(const QString& name) const {
    auto* item = find(name);
    if (!item) std::fprintf(stderr, "no visible item named %s\n", qPrintable(name));
    return item;
}

// Stops at the first failing line, and what earlier lines did stays done. "#" counts only at the
// start of a line. Blank lines are skipped here, so runLine always gets at least one word.
bool HarnessScript::run(const QString& text) {
    for (const auto& line : text.split(QLatin1Char('\n'))) {
        const auto trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) continue;
        if (!runLine(trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts))) {
            std::fprintf(stderr, "script line failed: %s\n", qPrintable(trimmed));
            return false;
        }
    }
    return true;
}

bool HarnessScript::runLine(const QStringList& words) {
    const auto& command = words[0];
    const auto argument = [&](qsizetype i) { return i < words.size() ? words[i] : QString(); };
    if ((command == QLatin1String("click") || command == QLatin1String("hover")) &&
        words.size() == 2) {
        auto* item = findOrComplain(words[1]);
        if (!item) return false;
        if (command == QLatin1String("click"))
            QTest::mouseClick(window_, Qt::LeftButton, {}, centre(item));
        else
            QTest::mouseMove(window_, centre(item));
        QTest::qWait(settleMs);
        return true;
    }
    if (command == QLatin1String("key") && words.size() == 2) {
        // "Ctrl+A" parses to one combination of key and modifiers. Of a sequence with several,
        // such as "Ctrl+K, Ctrl+C" written without the space, only the first is sent.
        const QKeySequence sequence(words[1]);
        if (sequence.isEmpty()) return false;
        const auto combination = sequence[0];
        QTest::keyClick(window_, combination.key(), combination.keyboardModifiers());
        QTest::qWait(settleMs);
        return true;
    }
    if (command == QLatin1String("wait") && words.size() == 2) {
        // toInt gives 0 for text that is no number, so `ok` is what tells "abc" from a real 0.
        bool ok = false;
        const int ms = words[1].toInt(&ok);
        if (!ok || ms < 0) return false;
        QTest::qWait(ms);
        return true;
    }
    // Waits, at most the given milliseconds, for an item that a store's answer brings.
    if (command == QLatin1String("until") && words.size() == 3) {
        bool ok = false;
        const int ms = words[2].toInt(&ok);
        if (!ok || ms < 0) return false;
        // qWaitFor keeps the event loop running between looks, so the answer that brings the item
        // can arrive during the wait.
        if (!QTest::qWaitFor([&] { return find(words[1]) != nullptr; }, ms)) {
            std::fprintf(stderr, "no visible item named %s after %d ms\n", qPrintable(words[1]),
                         ms);
            return false;
        }
        QTest::qWait(settleMs);
        return true;
    }
    if (command == QLatin1String("set") && words.size() >= 4) {
        auto* item = findOrComplain(words[1]);
        if (!item) return false;
        // The words are joined again and wrapped in an array, so a bare value parses too: `"a b"`
        // arrives as two words and becomes `["a b"]`. `1, 2` becomes an array of two and is
        // refused.
        const auto json =
            QJsonDocument::fromJson(("[" + words.mid(3).join(QLatin1Char(' ')) + "]").toUtf8());
        if (!json.isArray() || json.array().size() != 1) return false;
        // Lists and stand-ins are made as they are for the fixture.
        QString error;
        const auto value = quarry::testing::withStandIns(
            quarry::testing::FixtureListModel::withModels(json.array()[0].toVariant(), item),
            *qmlEngine(item), item, error);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
        // False for a property the item does not declare, so a misspelt name fails the line.
        if (!item->setProperty(words[2].toUtf8().constData(), value)) return false;
        QTest::qWait(settleMs);
        return true;
    }
    if (command == QLatin1String("read") && words.size() == 3) {
        auto* item = findOrComplain(words[1]);
        if (!item) return false;
        print({{"name", words[1]},
               {"property", words[2]},
               {"value", jsonOf(item->property(words[2].toUtf8().constData()))}});
        return true;
    }
    if ((command == QLatin1String("watch") || command == QLatin1String("count")) &&
        words.size() == 3) {
        // Words hold no spaces, so the joined key is unambiguous; count must repeat the same two
        // words as its watch.
        const auto key = (words[1] + QLatin1Char(' ') + words[2]).toStdString();
        if (command == QLatin1String("count")) {
            // Only the map is consulted, so a count works even after the item has been hidden.
            const auto spy = spies_.find(key);
            if (spy == spies_.end()) return false;
            print({{"name", words[1]}, {"signal", words[2]}, {"count", int(spy->second->count())}});
            return true;
        }
        auto* item = findOrComplain(words[1]);
        if (!item) return false;
        const auto* meta = item->metaObject();
        // The form without arguments is tried first. If it is not there, the loop takes the first
        // signal of that name, inherited ones included, and stops once `index` is set.
        int index = meta->indexOfSignal((words[2] + QLatin1String("()")).toUtf8().constData());
        // A signal with arguments is found by its name alone.
        for (int m = 0; index < 0 && m < meta->methodCount(); ++m)
            if (meta->method(m).methodType() == QMetaMethod::Signal &&
                meta->method(m).name() == words[2].toUtf8())
                index = m;
        if (index < 0) return false;
        // Watching the same signal again replaces its spy, so the count starts over from 0.
        spies_[key] = std::make_unique<QSignalSpy>(item, meta->method(index));
        return true;
    }
    // What assistive technology reads of the item: its role, name, states and actions.
    if (command == QLatin1String("access") && words.size() == 2) {
        auto* item = findOrComplain(words[1]);
        auto* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        if (!accessible) return false;
        const auto state = accessible->state();
        QJsonArray states;
        const std::pair<const char*, bool> flags[] = {
            {"disabled", bool(state.disabled)},        {"focusable", bool(state.focusable)},
            {"focused", bool(state.focused)},          {"checkable", bool(state.checkable)},
            {"checked", bool(state.checked)},          {"pressed", bool(state.pressed)},
            {"selected", bool(state.selected)},        {"invisible", bool(state.invisible)},
            {"passwordEdit", bool(state.passwordEdit)}};
        // Only states that hold are listed, so an item with none of them prints an empty array.
        for (const auto& [flag, on] : flags)
            if (on) states.append(QLatin1String(flag));
        QJsonArray actions;
        if (auto* acting = accessible->actionInterface())
            for (const auto& action : acting->actionNames()) actions.append(action);
        print({{"name", words[1]},
               {"accessible", QJsonObject{{"role", int(accessible->role())},
                                          {"name", accessible->text(QAccessible::Name)},
                                          {"value", accessible->text(QAccessible::Value)},
                                          {"states", states},
                                          {"actions", actions}}}});
        return true;
    }
    // A reader's action on the item: Press, Toggle, SetFocus.
    if (command == QLatin1String("act") && words.size() == 3) {
        auto* item = findOrComplain(words[1]);
        auto* accessible = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
        auto* acting = accessible ? accessible->actionInterface() : nullptr;
        // doAction reports nothing back, so an action the item does not offer has to be caught
        // here.
        if (!acting || !acting->actionNames().contains(words[2])) return false;
        acting->doAction(words[2]);
        QTest::qWait(settleMs);
        return true;
    }
    // A picture for a person to look at, never compared.
    if (command == QLatin1String("grab") && words.size() == 2) {
        // Lets pending changes reach the screen first. The picture format follows from the file
        // name's extension, and a failed save fails the line.
        QTest::qWait(settleMs);
        return window_->grabWindow().save(argument(1));
    }
    if (command == QLatin1String("dump") && words.size() == 2) {
        QTest::qWait(settleMs);
        const auto text = CoreJSON::write(UIDump::describe({window_}));
        return Files::writeAtomically(argument(1).toStdString(), text).ok();
    }
    // Reached by an unknown command and also by a known one with the wrong number of words, such
    // as "wait" alone.
    return false;
}

} // namespace quarry::testing
