#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

class QQmlEngine;
class QObject;

namespace quarry::testing {

// A fixture's stand-in for a model that a view calls or connects to: a member of the form
//   {"$standIn": {"properties": {NAME: VALUE, ...}, "signals": ["NAME(ARG, ...)", ...],
//                 "functions": ["NAME", ...]}}
// becomes a QML object with those properties (set to the values), signals (their arguments of
// any type) and functions (which do nothing and return nothing), so that a view's calls and
// Connections find what the real model has. The stand-ins are children of `owner`, made in
// `engine`. The value with each stand-in made, or nothing with the reason in `error`.
QVariant withStandIns(const QVariant& value, QQmlEngine& engine, QObject* owner, QString& error);

} // namespace quarry::testing
