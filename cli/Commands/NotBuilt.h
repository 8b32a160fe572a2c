#pragma once

#include <string>
#include <string_view>

#include "cli/CLIOutput.h"

namespace quarry {

// A command whose handler has not landed yet answers as a usage error.
inline int commandNotBuilt(std::string_view name) {
    CLIOutput::errorLine("CLI_USAGE_ERROR: not available yet: " + std::string(name));
    return 2;
}

} // namespace quarry
