#pragma once

#include <string_view>

namespace quarry {

// The app's terms of service, end-user licence agreement and privacy policy as one text in the
// legal prose dialect (see LegalProse). It is compiled in, never read from a file or fetched, so
// that the text a user accepts is the text of the build they run.
extern const std::string_view termsMarkdown;

} // namespace quarry
