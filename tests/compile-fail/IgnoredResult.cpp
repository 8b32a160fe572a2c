// Must not compile: a result whose error nobody looks at is a failure nobody hears of.
#include "QuarryCore/Error/Result.h"

namespace quarry {
Result<int> parse();
Result<void> save();

void careless() {
#ifdef QUARRY_TAKE_RESULTS
    // The control: taken, or dropped with a reason, they build.
    const auto parsed = parse();
    (void)parsed;
    (void)save();
#else
    parse();
    save();
#endif
}
} // namespace quarry
