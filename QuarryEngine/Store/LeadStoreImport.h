#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"

namespace quarry {

// How an imported exchange file's records stood against the store's: new to it, newer than the
// one it held (and written over it), older than the one it held (which was kept), equal to it,
// or refused.
struct LeadStoreImportCounts {
    std::int64_t added = 0;
    std::int64_t updated = 0;
    std::int64_t kept = 0;
    std::int64_t unchanged = 0;
    std::int64_t refused = 0;
    bool operator==(const LeadStoreImportCounts&) const = default;
};
QY_RECORD(LeadStoreImportCounts, added, updated, kept, unchanged, refused)

// A record of the file that was not taken in: the member it is under ("monitors", ...), its
// key, and why.
struct LeadStoreImportRefusal {
    std::string member;
    std::string key;
    std::string reason;
    bool operator==(const LeadStoreImportRefusal&) const = default;
};
QY_RECORD(LeadStoreImportRefusal, member, key, reason)

// A merge of an exchange file into the store: `state` says how the file read (anything but
// `loaded` and nothing was merged).
struct LeadStoreImport {
    MonitorStoreLoadState state = MonitorStoreLoadState::loaded;
    LeadStoreImportCounts counts;
    std::vector<LeadStoreImportRefusal> refused;
};

} // namespace quarry
