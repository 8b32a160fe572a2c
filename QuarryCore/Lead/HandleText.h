#pragma once

#include <string>
#include <string_view>

// The two ways an X handle is cleaned before it is stored.
namespace quarry::HandleText {

// The handle with every "@" removed, wherever it stands; nothing else changes.
std::string removingAtSigns(std::string_view handle);
// Every "@" removed, then lower-cased by the Unicode default mapping; no trimming.
std::string normalized(std::string_view handle);

} // namespace quarry::HandleText
