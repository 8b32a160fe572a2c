#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// One value of the user defaults. Each keeps its type across processes, so that a reader can
// tell a date from a string and a Boolean from a number.
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Timestamp>;

// The app's settings that outlive a process: a flat map of keys to typed values, shared by the
// window and the windowless pass of one user. Every read sees what another process wrote last;
// a write never drops a key that another process wrote in the meantime.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    virtual std::optional<DefaultsValue> value(const std::string& key) const = 0;
    // False when the value could not be stored (the earlier value stays).
    virtual bool set(const std::string& key, const DefaultsValue& value) = 0;
    virtual bool remove(const std::string& key) = 0;
    // Sets `key` to `desired` (removes it when none) only when its value now is `expected`
    // (absent when none), with no other writer in between; true when the key holds `desired`
    // afterwards because of this call or already did. False when the value differs, and when
    // the new value could not be stored (the earlier value stays). This is how one of several
    // processes claims a piece of work: of those that compare against the same value, one wins.
    virtual bool compareAndSet(const std::string& key, const std::optional<DefaultsValue>& expected,
                               const std::optional<DefaultsValue>& desired) = 0;

    // Typed reads: a value of another type counts as missing.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<Timestamp> date(const std::string& key) const;
    // Whole and decimal numbers alike.
    std::optional<double> number(const std::string& key) const;
};

} // namespace quarry
