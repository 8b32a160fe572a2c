/*
 * Each change first pushes the variable's current state onto a list, and the destructor replays
 * that list to undo the changes.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QuarryCore/Platform/ProcessVariables.h"

namespace quarry::testing {

// Sets or removes environment variables for one scope; the earlier values come back after it.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        // Newest first, so a name changed twice ends at its oldest state: if X was absent, set to
        // 1, then to 2, the list holds none, 1; undoing writes 1, then removes X.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    ScopedEnvironment& set(const std::string& name, const std::string& value) {
        save(name);
        ::setenv(name.c_str(), value.c_str(), 1);
        return *this;
    }
    ScopedEnvironment& unset(const std::string& name) {
        save(name);
        ::unsetenv(name.c_str());
        return *this;
    }

private:
    void save(const std::string& name) {
        const char* v = quarry::ProcessVariables::find(name.c_str());
        // Null means the variable was absent and is later removed; an empty value is kept and set
        // again as empty.
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace quarry::testing
