// Must not compile: `count` is missing from the field list, so it would vanish from the JSON.
#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {
struct Forgetful {
    std::string name;
    std::int64_t count;
    bool operator==(const Forgetful&) const = default;
};
QY_RECORD(Forgetful, name)
} // namespace quarry
