#pragma once

#include <QtCore/QObject>

#include "Quarry/Kit/ThemeColor.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The kinds as QML names them, `kind: QYButtonKind.Primary` (KitQmlTypes.h), so that a view
// cannot name a kind the kit does not draw.
namespace QYButtonKinds {
Q_NAMESPACE

// The looks of the kit's compact button; Danger is for an answer that destroys or stops.
enum class Kind { Primary, Secondary, Ghost, Warn, Danger };
Q_ENUM_NS(Kind)

// The raw names, which a model that still speaks in names is read by.
constexpr auto qyEnumTable(Kind*) {
    return std::to_array<EnumEntry<Kind>>({{Kind::Primary, "primary"},
                                           {Kind::Secondary, "secondary"},
                                           {Kind::Ghost, "ghost"},
                                           {Kind::Warn, "warn"},
                                           {Kind::Danger, "danger"}});
}

} // namespace QYButtonKinds

using QYButtonKind = QYButtonKinds::Kind;

// What a kind draws: text and icon colour, fill, and the 1-pixel border inside the edge (clear
// where a kind has none).
struct QYButtonLook {
    ThemeColor foreground;
    ThemeColor fill;
    ThemeColor border;
};

QYButtonLook buttonLook(QYButtonKind kind);

} // namespace quarry
