#pragma once

#include <boost/json/value.hpp>

#include <QtCore/QDateTime>
#include <QtCore/QVariant>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// A JSON tree as QML reads it: objects as maps, arrays as lists, null as an empty variant.
QVariant variantFromJSON(const boost::json::value& value);

// A record in its JSON form, for a view to bind to its fields by their names.
template <class T> QVariant recordVariant(const T& record) {
    return variantFromJSON(CoreJSON::toValue(record));
}

QDateTime dateTimeFrom(Timestamp at);

} // namespace quarry
