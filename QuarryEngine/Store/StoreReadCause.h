#pragma once

namespace quarry {

// Why the lead store's database could not be opened or read, for the advice that fits it: a
// damaged file, a log beside it that belongs to another database, no free space, a folder that
// cannot be written, another program's lock, or some other failure of the system.
enum class StoreReadCause { none, damaged, foreignLog, noSpace, readOnly, locked, failed };

} // namespace quarry
