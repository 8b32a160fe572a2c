/*
 * Converts JSON values and timestamps into Qt types that QML can read. variantFromJSON walks the
 * tree recursively, so its depth on the stack follows the nesting of the value.
 */
#include "Quarry/Models/RecordVariant.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

namespace quarry {

QVariant variantFromJSON(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::null:
        return {};
    case boost::json::kind::bool_:
        return value.get_bool();
    case boost::json::kind::int64:
        // The cast picks one QVariant constructor: where int64_t is `long`, the call would be
        // ambiguous without it.
        return static_cast<qint64>(value.get_int64());
    case boost::json::kind::uint64:
        return static_cast<quint64>(value.get_uint64());
    case boost::json::kind::double_:
        return value.get_double();
    case boost::json::kind::string: {
        const auto& text = value.get_string();
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    case boost::json::kind::array: {
        QVariantList items;
        for (const auto& item : value.get_array()) items.push_back(variantFromJSON(item));
        return items;
    }
    case boost::json::kind::object: {
        // QVariantMap orders by key, so the order of the members in the JSON is not kept.
        QVariantMap members;
        for (const auto& member : value.get_object())
            members.insert(
                QString::fromUtf8(member.key().data(), static_cast<qsizetype>(member.key().size())),
                variantFromJSON(member.value()));
        return members;
    }
    }
    return {};
}

QDateTime dateTimeFrom(Timestamp at) {
    // Whole milliseconds only: 1,999 microseconds become 1 millisecond.
    return QDateTime::fromMSecsSinceEpoch(at.microsecondsSince1970() / 1000, Qt::UTC);
}

} // namespace quarry
