/*
 * Asks the C library to return unused heap pages to the system.
 */
#include "QuarryEngine/Platform/FreedMemory.h"

#include <malloc.h>

namespace quarry {

void returnFreedMemory() {
    ::malloc_trim(0);
}

} // namespace quarry
