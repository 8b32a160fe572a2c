#include "Quarry/Kit/DropdownHighlight.h"

namespace quarry {

int DropdownHighlight::moved(int highlight, int step, int count) {
    if (count <= 0) return highlight;
    // A highlight left out of range by a shorter list still lands on a row.
    return (((highlight + step) % count) + count) % count;
}

} // namespace quarry
