#pragma once

#include <optional>
#include <string>
#include <utility>

#include <QtCore/QString>

namespace quarry {

// Sets a model's published field and emits its change signal, only when the value changed, so
// that views re-read what moved and nothing else. Whether it changed.
template <class Owner, class Field, class Value>
bool publish(Owner* owner, Field& field, Value&& value, void (Owner::*changed)()) {
    if (field == value) return false;
    field = std::forward<Value>(value);
    (owner->*changed)();
    return true;
}

// An optional message as a view shows it: empty when there is none.
inline QString optionalText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace quarry
