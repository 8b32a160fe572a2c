#pragma once

#include <string>

#include "QuarryCore/JSON/Record.h"

namespace quarry {

// One copy of one store file, taken before a client version first rewrote it.
struct MonitorStoreBackupRecord {
    std::string root;
    std::string version;
    std::string build;
    std::string storeId;
    std::string sourceRelativePath;
    std::string backupRelativePath;
    Timestamp createdAt;

    // Names the (support folder, version, build) triple.
    std::string tupleKey() const { return root + "::" + version + "::" + build; }

    bool operator==(const MonitorStoreBackupRecord&) const = default;
};
QY_RECORD(MonitorStoreBackupRecord, root, version, build, storeId, sourceRelativePath,
          backupRelativePath, createdAt)

} // namespace quarry
