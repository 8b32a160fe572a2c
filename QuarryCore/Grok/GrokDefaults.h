#pragma once

#include <string_view>

namespace quarry::GrokDefaults {

// Where the Grok CLI's publisher serves its install script; the install command and the
// setup advice are built from this one value.
inline constexpr std::string_view installScriptURL = "https://x.ai/cli/install.sh";

} // namespace quarry::GrokDefaults
