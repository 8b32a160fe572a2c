#pragma once

#include <cstdint>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"

namespace quarry {

// How many of an imported exchange file's records were new to the store, replaced one it held,
// or equal to the one it held.
struct LeadStoreImportCounts {
    std::int64_t added = 0;
    std::int64_t changed = 0;
    std::int64_t unchanged = 0;
    bool operator==(const LeadStoreImportCounts&) const = default;
};
QY_RECORD(LeadStoreImportCounts, added, changed, unchanged)

// A merge of an exchange file into the store: `state` says how the file read (anything but
// `loaded` and nothing was merged).
struct LeadStoreImport {
    MonitorStoreLoadState state = MonitorStoreLoadState::loaded;
    LeadStoreImportCounts counts;
};

} // namespace quarry
