/*
 * Holds a set of variables and a clock that do not change after construction; the methods that
 * alter something return a new value. Copies share one constant map, so with and without copy the
 * map before editing it, and other holders do not see the change.
 */
#include "QuarryCore/Environment/QuarryEnvironment.h"

#include <utility>

namespace quarry {

QuarryEnvironment::QuarryEnvironment() : QuarryEnvironment(Variables{}) {}

QuarryEnvironment::QuarryEnvironment(Variables variables, ClockFunction clock)
    : variables_(std::make_shared<const Variables>(std::move(variables))),
      clock_(std::move(clock)) {}

QuarryEnvironment QuarryEnvironment::fromProcess() {
    return QuarryEnvironment(ProcessVariables::all());
}

std::optional<std::string> QuarryEnvironment::value(std::string_view name) const {
    auto found = variables_->find(name);
    if (found == variables_->end()) return std::nullopt;
    return found->second;
}

// A variable set to an empty string counts as absent here, though value and has report it as set.
std::optional<std::string> QuarryEnvironment::nonEmpty(std::string_view name) const {
    auto found = value(name);
    if (found && found->empty()) return std::nullopt;
    return found;
}

QuarryEnvironment QuarryEnvironment::with(const std::string& name, const std::string& value) const {
    Variables changed = variables();
    changed.insert_or_assign(name, value);
    // The clock is passed on; without it the copy would fall back to the system clock.
    return QuarryEnvironment(std::move(changed), clock_);
}

QuarryEnvironment QuarryEnvironment::without(std::string_view name) const {
    Variables changed = variables();
    if (auto found = changed.find(name); found != changed.end()) changed.erase(found);
    return QuarryEnvironment(std::move(changed), clock_);
}

QuarryEnvironment QuarryEnvironment::withClock(ClockFunction clock) const {
    // The copy shares the variables, since only the clock differs.
    QuarryEnvironment out = *this;
    out.clock_ = std::move(clock);
    return out;
}

QuarryEnvironment::Variables QuarryEnvironment::variables() const {
    return *variables_;
}

std::vector<std::string> QuarryEnvironment::block() const {
    std::vector<std::string> out;
    for (const auto& [name, value] : variables()) out.push_back(name + "=" + value);
    return out;
}

Timestamp QuarryEnvironment::now() const {
    // An empty clock function means the system clock, and calling it would throw.
    return clock_ ? clock_() : Timestamp::now();
}

} // namespace quarry
