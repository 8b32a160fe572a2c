/*
 * Serialises rewrites of one file between processes through a lock file beside it. hold prepares
 * the folder and takes the lock; apply calls it, then reads, edits and replaces the file before
 * letting go.
 */
#include "QuarryEngine/Platform/LockedFileUpdate.h"

#include <cerrno>
#include <exception>
#include <system_error>

namespace quarry {

namespace fs = std::filesystem;

// The lock has its own file because each write renames a new file over the target: "a.json" is
// guarded by ".a.json.lock".
fs::path LockedFileUpdate::lockPath(const fs::path& file) {
    return file.parent_path() / ("." + file.filename().string() + ".lock");
}

Result<FileLock, FileError> LockedFileUpdate::hold(const fs::path& file,
                                                   std::chrono::milliseconds timeout) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return FileError::fromErrno(ec.value());
    auto acquired = FileLock::acquire(lockPath(file), timeout);
    if (acquired.ok()) Files::removeStaleTemporaries(file);
    return acquired;
}

Result<void, FileError> LockedFileUpdate::apply(const fs::path& file, const Edit& edit, mode_t mode,
                                                std::chrono::milliseconds timeout) {
    auto held = hold(file, timeout);
    if (!held.ok()) return held.error();
    std::optional<std::string> bytes;
    try {
        // Read only once the lock is held, so the edit builds on the last finished change.
        bytes = edit(Files::read(file));
    } catch (const std::exception& e) {
        // An edit that cannot be encoded changes nothing.
        return FileError{EINVAL, e.what()};
    }
    if (!bytes) return {};
    auto written = Files::writeAtomically(file, *bytes, mode);
    if (!written && !written.error().targetReplaced) return written;
    return {};
}

} // namespace quarry
