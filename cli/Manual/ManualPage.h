#pragma once

#include <string>

namespace quarry {

// quarryctl(1) in roff, written from the command catalogue.
struct ManualPage {
    static std::string roff();
};

} // namespace quarry
