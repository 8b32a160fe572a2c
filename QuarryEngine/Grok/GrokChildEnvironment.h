#pragma once

#include <map>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry::GrokChildEnvironment {

// True for the product's own secrets: QUARRY_JUDGE_TOKEN, QUARRY_REPLY_TOKEN, QUARRY_X_API_KEY
// and any other QUARRY_ variable whose name speaks of a token, key, secret or password. A Grok
// child reads text from X posts and may run tools, so it never sees them.
bool isProductSecret(std::string_view name);

// The environment of a Grok child: `base` with `extra` set into it (an equal name takes the
// `extra` value), then every product secret removed, also one that `extra` names.
std::map<std::string, std::string> make(const std::map<std::string, std::string>& base,
                                        const std::map<std::string, std::string>& extra = {});

// The same over the variables of `environment`, the one a Grok child is handed.
std::map<std::string, std::string> make(const QuarryEnvironment& environment,
                                        const std::map<std::string, std::string>& extra = {});

} // namespace quarry::GrokChildEnvironment
