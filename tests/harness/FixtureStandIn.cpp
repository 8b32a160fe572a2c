/*
 * Turns the "$standIn" members of a fixture value into live QML objects by writing a small QML
 * document as text and compiling it in the given engine. withStandIns walks maps and lists
 * recursively; at a marker it resolves the marker's own properties first, then standIn checks the
 * names, builds the source and creates the object. One `error` string serves the whole walk and
 * must come in empty, since text in it after a step is read as failure and ends the walk.
 */
#include "tests/harness/FixtureStandIn.h"

#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>

namespace quarry::testing {
namespace {

// "name(a, b)" as a QML signal with arguments of any type; empty when it is no such thing.
QString signalDeclaration(const QString& signature) {
    // "moved(from, to)" captures "moved" and "from, to" and gives "signal moved(var from, var
    // to)"; a bare "moved" leaves the second capture empty and gives "signal moved()". "Moved"
    // does not match, as the first letter must be lower case.
    static const QRegularExpression form(QStringLiteral(R"(^([a-z]\w*)(?:\(([\w, ]*)\))?$)"));
    const auto match = form.match(signature);
    if (!match.hasMatch()) return {};
    QStringList arguments;
    for (const auto& argument : match.captured(2).split(QLatin1Char(','), Qt::SkipEmptyParts))
        arguments.append(QStringLiteral("var ") + argument.trimmed());
    return QStringLiteral("    signal %1(%2)\n").arg(match.captured(1), arguments.join(u", "));
}

QObject* standIn(const QVariantMap& spec, QQmlEngine& engine, QObject* owner, QString& error) {
    static const QRegularExpression name(QStringLiteral(R"(^[a-z]\w*$)"));
    const auto properties = spec.value(QStringLiteral("properties")).toMap();
    QString source = QStringLiteral("import QtQml\nQtObject {\n");
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        // The key is pasted into QML source, so it must be one plain identifier; anything else
        // would change the document or fail to compile.
        if (!name.match(it.key()).hasMatch()) {
            error = QStringLiteral("a stand-in's property cannot be named %1").arg(it.key());
            return nullptr;
        }
        source += QStringLiteral("    property var %1\n").arg(it.key());
    }
    for (const auto& signature : spec.value(QStringLiteral("signals")).toStringList()) {
        const auto declaration = signalDeclaration(signature);
        if (declaration.isEmpty()) {
            error = QStringLiteral("a stand-in's signal cannot be %1").arg(signature);
            return nullptr;
        }
        source += declaration;
    }
    for (const auto& function : spec.value(QStringLiteral("functions")).toStringList()) {
        if (!name.match(function).hasMatch()) {
            error = QStringLiteral("a stand-in's function cannot be named %1").arg(function);
            return nullptr;
        }
        source += QStringLiteral("    function %1() {}\n").arg(function);
    }
    source += QStringLiteral("}\n");
    QQmlComponent component(&engine);
    component.setData(source.toUtf8(), QUrl(QStringLiteral("standIn.qml")));
    auto* made = component.isReady() ? component.createWithInitialProperties(properties) : nullptr;
    if (!made) {
        error = component.errorString();
        return nullptr;
    }
    // The creator of a component's object owns it, so the parent is what ties its lifetime to
    // `owner`.
    made->setParent(owner);
    return made;
}

} // namespace

QVariant withStandIns(const QVariant& value, QQmlEngine& engine, QObject* owner, QString& error) {
    if (value.typeId() == QMetaType::QVariantMap) {
        auto map = value.toMap();
        // The marker counts only as the sole key; a map with other keys beside it is walked as
        // ordinary data.
        if (map.size() == 1 && map.contains(QStringLiteral("$standIn"))) {
            auto spec = map.value(QStringLiteral("$standIn")).toMap();
            auto properties =
                withStandIns(spec.value(QStringLiteral("properties")), engine, owner, error);
            if (!error.isEmpty()) return {};
            spec[QStringLiteral("properties")] = properties;
            auto* made = standIn(spec, engine, owner, error);
            return made ? QVariant::fromValue(made) : QVariant();
        }
        for (auto it = map.begin(); it != map.end(); ++it) {
            it.value() = withStandIns(*it, engine, owner, error);
            if (!error.isEmpty()) return {};
        }
        return map;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        auto list = value.toList();
        for (auto& entry : list) {
            entry = withStandIns(entry, engine, owner, error);
            if (!error.isEmpty()) return {};
        }
        return list;
    }
    return value;
}

} // namespace quarry::testing
