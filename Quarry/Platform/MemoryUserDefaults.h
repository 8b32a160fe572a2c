/*
 * Keeps defaults in a map under one mutex, beside a set of keys whose writes fail. Each call holds
 * the lock for its whole length, so no other write can slip between the comparison and the change
 * in compareAndSet. value hands out a copy, never a reference into the map.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "Quarry/Platform/UserDefaults.h"

namespace quarry {

// User defaults held in memory, for tests; a key can be made to refuse writes.
class MemoryUserDefaults : public UserDefaults {
public:
    std::optional<DefaultsValue> value(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    bool set(const std::string& key, const DefaultsValue& value) override {
        std::lock_guard lock(mutex_);
        if (refused_.count(key)) return false;
        values_[key] = value;
        return true;
    }
    bool remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        // Refusal comes before the erase, so a refused key fails even when it holds nothing.
        if (refused_.count(key)) return false;
        values_.erase(key);
        return true;
    }
    bool compareAndSet(const std::string& key, const std::optional<DefaultsValue>& expected,
                       const std::optional<DefaultsValue>& desired) override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        // An absent key counts as none, so expecting none means: write only if the key is missing.
        const std::optional<DefaultsValue> current =
            found == values_.end() ? std::nullopt : std::optional<DefaultsValue>(found->second);
        if (current != expected) return false;
        // Nothing needs writing, so this succeeds even for a refused key: with "a" held, expecting
        // "a" and desiring "a" gives true.
        if (current == desired) return true;
        if (refused_.count(key)) return false;
        if (desired)
            values_[key] = *desired;
        else
            values_.erase(key);
        return true;
    }
    void refuseWrites(const std::string& key) {
        std::lock_guard lock(mutex_);
        refused_.insert(key);
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
    std::set<std::string> refused_;
};

} // namespace quarry
