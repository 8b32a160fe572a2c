#pragma once

#include <string>
#include <string_view>

#include "QuarryCore/Driver/DriverManifest.h"
#include "QuarryCore/Driver/DriverRegistry.h"

namespace quarry::GrokDefaults {

// Where the Grok CLI's publisher serves its install script; the install command and the
// setup advice are built from this one value.
inline constexpr std::string_view installScriptURL = "https://x.ai/cli/install.sh";
// The Grok CLI's documentation page, also the sign-in help of the built-in manifest.
inline constexpr std::string_view docsURL = "https://docs.x.ai/docs/grok-cli";
// The Grok service's usage page, where the user sees usage and adds credits.
inline constexpr std::string_view usageURL = "https://grok.com/usage";

// The id of the built-in manifest and the Grok driver, and the source id of session keys.
inline constexpr std::string_view grokDriverId = "grok";
// The model filled into "{{model}}" when a request names none.
inline constexpr std::string_view defaultGrokModel = "grok-build";

// The addresses the built-in manifest is made from; they default to the values above and can
// be set otherwise.
struct Addresses {
    std::string installScriptURL{GrokDefaults::installScriptURL};
    std::string docsURL{GrokDefaults::docsURL};
};

// The Grok CLI's install command: its install script fetched with curl and piped to bash.
std::string installCommand(const Addresses& addresses = {});
// The text of the built-in Grok manifest; it always decodes.
std::string grokManifestText(const Addresses& addresses = {});
// The built-in manifest, decoded from its text on every call.
DriverManifest grokManifest(const Addresses& addresses = {});
// A registry holding only the built-in manifest.
DriverRegistry registry(const Addresses& addresses = {});

} // namespace quarry::GrokDefaults
