#pragma once

#include <QtCore/QObject>

#include "Quarry/Kit/ThemeColor.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The tones as QML names them, `tone: QYTone.Live` (KitQmlTypes.h).
namespace QYTones {
Q_NAMESPACE

// The status dot's tones; every tone but Idle breathes.
enum class Tone { Live, Idle, Accent, Warn };
Q_ENUM_NS(Tone)

// The raw names, which a model that still speaks in names is read by.
constexpr auto qyEnumTable(Tone*) {
    return std::to_array<EnumEntry<Tone>>({{Tone::Live, "live"},
                                           {Tone::Idle, "idle"},
                                           {Tone::Accent, "accent"},
                                           {Tone::Warn, "warn"}});
}

} // namespace QYTones

using LiveTone = QYTones::Tone;

ThemeColor toneColor(LiveTone tone);

constexpr bool breathes(LiveTone tone) {
    return tone != LiveTone::Idle;
}

} // namespace quarry
