/*
 * Typed reads on top of the virtual value(): each fetches the variant once and answers only when
 * it holds the type asked for.
 */
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

namespace {

// Nothing is converted: a stored integer 1 read through boolean() gives none, not true.
template <class T> std::optional<T> typed(const std::optional<DefaultsValue>& value) {
    if (!value) return std::nullopt;
    if (const auto* held = std::get_if<T>(&*value)) return *held;
    return std::nullopt;
}

} // namespace

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    return typed<std::string>(value(key));
}

std::optional<bool> UserDefaults::boolean(const std::string& key) const {
    return typed<bool>(value(key));
}

std::optional<Timestamp> UserDefaults::date(const std::string& key) const {
    return typed<Timestamp>(value(key));
}

std::optional<double> UserDefaults::number(const std::string& key) const {
    const auto held = value(key);
    if (!held) return std::nullopt;
    // Integers are widened first: 3 gives 3.0, and magnitudes above 2^53 may be rounded.
    if (const auto* whole = std::get_if<std::int64_t>(&*held)) return static_cast<double>(*whole);
    return typed<double>(held);
}

} // namespace quarry
