#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarry::ErrorAdvice {

// What a person at the command line does about an error of `code`: one line, in their words
// (the catalogue's advice speaks to agents and names tools). A code the catalogue lacks gets
// the general step, doctor.
std::string forPeople(std::string_view code);

// The advice of `code` when it has its own; it lives as long as the program.
std::optional<std::string_view> own(std::string_view code);

// Whether `code` has advice of its own (for the check that every catalogued code has).
bool hasOwnAdvice(std::string_view code);

} // namespace quarry::ErrorAdvice
