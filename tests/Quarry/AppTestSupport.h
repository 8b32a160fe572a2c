#pragma once

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <QtCore/QAbstractItemModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QMetaObject>
#include <QtCore/QMetaProperty>
#include <QtCore/QMetaType>
#include <QtCore/QObject>
#include <QtCore/QStringList>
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

// `properties` and every other property of the model type `meta` at its type's default (an
// enumeration at 0), so that a fixture that states only what a test is about still hands the view
// every property the model has.
inline QVariantMap withDefaults(const QMetaObject& meta, QVariantMap properties) {
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const auto property = meta.property(i);
        if (properties.contains(QLatin1String(property.name()))) continue;
        properties[QLatin1String(property.name())] =
            property.isEnumType() ? QVariant(0) : QVariant(property.metaType());
    }
    return properties;
}

// The view harness's stand-in for `model` with `properties` as its values: the model's own
// signals (but the change signals of those properties, which the stand-in has of its own) and
// its invokable functions, so that a view that calls the model or connects to it finds them.
inline QVariantMap standInOf(const QObject& model, const QVariantMap& properties) {
    QStringList signalList, functions;
    const auto* meta = model.metaObject();
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const auto method = meta->method(i);
        const auto name = QString::fromLatin1(method.name());
        if (method.access() != QMetaMethod::Public || properties.contains(name)) continue;
        if (method.methodType() == QMetaMethod::Signal) {
            if (name.endsWith(QLatin1String("Changed")) &&
                properties.contains(name.chopped(int(std::strlen("Changed")))))
                continue;
            QStringList arguments;
            for (const auto& argument : method.parameterNames())
                arguments.append(argument.isEmpty()
                                     ? QStringLiteral("argument%1").arg(arguments.size())
                                     : QString::fromLatin1(argument));
            const auto signature = name + u'(' + arguments.join(u", ") + u')';
            if (!signalList.contains(signature)) signalList.append(signature);
        } else if (!functions.contains(name)) {
            functions.append(name);
        }
    }
    return {{"$standIn", QVariantMap{{"properties", properties},
                                     {"signals", signalList},
                                     {"functions", functions}}}};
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
