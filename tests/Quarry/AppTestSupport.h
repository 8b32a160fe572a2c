#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <QtCore/QAbstractItemModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QThread>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Platform/AsyncBridge.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry::testing {

// An executable shell script at `path`.
inline void writeScript(const std::filesystem::path& path, const std::string& body) {
    writeBytes(path, "#!/bin/sh\n" + body);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// Runs the event loop until `done` holds or the deadline passes; whether it held.
inline bool waitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Waits for the app's workers to be idle, then hands their results over on this thread; whether
// they were idle in time.
inline bool workersSettled(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (!AsyncBridge::waitForIdle(static_cast<int>(limit.count()))) return false;
    QCoreApplication::processEvents();
    return true;
}

// Runs the event loop until the model's writes have all been answered; whether they were.
template <class Model> bool writesAnswered(const Model& model) {
    return waitUntil([&] { return model.pendingWrites() == 0; });
}

// Enumeration values as a model lists them for its views: their numbers, which is what QML
// holds an enumeration's value as.
template <typename Enum> QVariantList enumList(std::initializer_list<Enum> values) {
    QVariantList out;
    for (auto value : values) out.push_back(static_cast<int>(value));
    return out;
}

// A property's value as a fixture hands it to a view: an enumeration as its number.
inline QVariant asQmlValue(const QVariant& value) {
    return value.metaType().flags().testFlag(QMetaType::IsEnumeration) ? QVariant(value.toInt())
                                                                       : value;
}

// Every role of row `r` by its name, as a view reads it; empty for no such row.
inline QVariantMap rowRoles(const QAbstractItemModel& model, int r) {
    QVariantMap out;
    if (r < 0 || r >= model.rowCount()) return out;
    const auto names = model.roleNames();
    for (auto it = names.begin(); it != names.end(); ++it)
        out[QString::fromUtf8(it.value())] = model.data(model.index(r, 0), it.key());
    return out;
}

// The names of a model's change signals in the order they were emitted.
class SignalLog {
public:
    template <class Object, class Signal>
    SignalLog& watch(Object* object, Signal signal, std::string name) {
        QObject::connect(object, signal, [this, name] { names.push_back(name); });
        return *this;
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& entry : names) n += entry == name;
        return n;
    }
    std::vector<std::string> names;
};

} // namespace quarry::testing
