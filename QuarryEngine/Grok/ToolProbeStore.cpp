/*
 * Keeps the latest probe records in one JSON file, written and read whole. A failed write or
 * decode raises no error: the caller of load() just gets an empty snapshot.
 */
#include "QuarryEngine/Grok/ToolProbeStore.h"

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

std::filesystem::path ToolProbeStore::defaultFile(const QuarryEnvironment& environment) {
    return QuarryPaths::support(environment) / "Setup" / "probes.json";
}

void ToolProbeStore::save(const std::vector<ToolProbeRecord>& records, Timestamp at) {
    // The mutex orders saves and loads of this object only; two stores on the same file rely on
    // the atomic replacement.
    std::lock_guard guard(lock_);
    QuarryPaths::ensureDirectory(fileURL_.parent_path());
    try {
        // The last known state only: the next probe measures again and saves again.
        (void)Files::writeAtomically(fileURL_, CoreJSON::encode(ToolProbeSnapshot{records, at}));
    } catch (...) {
    }
}

ToolProbeSnapshot ToolProbeStore::load() {
    std::lock_guard guard(lock_);
    auto read = Files::read(fileURL_);
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<ToolProbeSnapshot>(read.bytes).value_or(ToolProbeSnapshot{});
}

} // namespace quarry
