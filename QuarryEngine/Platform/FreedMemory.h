#pragma once

namespace quarry {

// Hands the heap's free pages back to the system. A store decode, a catch-up or a screen's new
// snapshot frees many small blocks in the middle of the heap, which the allocator would
// otherwise keep for good in a long-running app. Costs about a millisecond per 100 MB of heap.
void returnFreedMemory();

} // namespace quarry
