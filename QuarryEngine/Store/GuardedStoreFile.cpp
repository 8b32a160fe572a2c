#include "QuarryEngine/Store/GuardedStoreFile.h"

#include <cerrno>
#include <system_error>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"

namespace quarry::guardedfile {

namespace fs = std::filesystem;

fs::path lockPath(const fs::path& file) {
    return LockedFileUpdate::lockPath(file);
}

Result<FileLock, std::string> lock(const fs::path& file, std::chrono::milliseconds timeout) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::string("STORAGE_WRITE_FAILED");
    auto held = LockedFileUpdate::hold(file, timeout);
    if (!held.ok()) return std::string("STORAGE_LOCK_FAILED");
    return std::move(held).value();
}

ReadStatus readFile(const fs::path& file, std::string& bytes) {
    FileReadResult read = Files::read(file);
    switch (read.status) {
    case FileReadResult::Status::ok:
        bytes = std::move(read.bytes);
        return ReadStatus::ok;
    case FileReadResult::Status::missing:
        return ReadStatus::missing;
    case FileReadResult::Status::failed:
        // A file where a folder of the path should be: nothing exists at the path.
        if (read.error && read.error->code == ENOTDIR) return ReadStatus::missing;
        break;
    }
    return ReadStatus::failed;
}

bool writeFile(const fs::path& file, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return false;
    // Replaced but perhaps not yet durable still counts as written: readers see the new file.
    auto written = Files::writeAtomically(file, bytes);
    return written || written.error().targetReplaced;
}

} // namespace quarry::guardedfile
