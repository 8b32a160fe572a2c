#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"

namespace quarry {

// The content of Setup/probes.json: the records of the last save.
struct ToolProbeSnapshot {
    std::vector<ToolProbeRecord> records;
    std::optional<Timestamp> updatedAt;
    bool operator==(const ToolProbeSnapshot&) const = default;
};
QY_RECORD(ToolProbeSnapshot, records, updatedAt)

// The latest probe records, so the last known state of the CLI survives the process. Every save
// replaces the whole file atomically; the last writer wins.
class ToolProbeStore {
public:
    explicit ToolProbeStore(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}
    // Setup/probes.json under the support folder of `environment`.
    static std::filesystem::path defaultFile(const QuarryEnvironment& environment);

    // Failures are ignored: the previous file then stays.
    void save(const std::vector<ToolProbeRecord>& records, Timestamp at);
    // Empty when the file is missing or does not decode.
    ToolProbeSnapshot load();

private:
    std::mutex lock_;
    std::filesystem::path fileURL_;
};

} // namespace quarry
