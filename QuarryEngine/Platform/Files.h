#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Error/Result.h"

namespace quarry {

// A failed file operation: the errno value and its system description ("No space left on device").
struct FileError {
    int code = 0;
    std::string message;
    // An atomic write whose rename has replaced the target all the same: the new bytes are
    // there, only their surviving a crash is in doubt (the folder could not be synced).
    bool targetReplaced = false;

    static FileError fromErrno(int code);
    // The system's description of `code`, led by what it means for a person where that is not
    // plain: ENOSPC reads "the disk is full (No space left on device)".
    static std::string describe(int code);
    bool operator==(const FileError&) const = default;
};

// The result of reading a whole file: its bytes, or that nothing is there, or why it failed.
struct FileReadResult {
    enum class Status { ok, missing, failed };
    Status status = Status::missing;
    std::string bytes;
    std::optional<FileError> error;

    bool ok() const { return status == Status::ok; }
};

// Whole-file reads and writes shared by every store.
struct Files {
    // Mode of the files the product writes; secrets are never readable by others.
    static constexpr mode_t regularMode = 0644;
    static constexpr mode_t secretMode = 0600;

    // Every byte of `bytes` to `fd`, on through interrupted and short writes.
    static Result<void, FileError> writeAll(int fd, std::string_view bytes);

    // Replaces the file in one step: readers see the whole old file or the whole new one.
    // The bytes go to a temporary file in the same folder (".<name>.tmp-XXXXXX", created 0600
    // before the first byte and flock-ed by its writer until the rename), which is synced,
    // given `mode`, renamed over the target, and the folder is synced. On a failure before the
    // rename the temporary file is removed and the target is untouched; a failure to sync the
    // folder after it comes back with `targetReplaced` set. The folder must exist.
    static Result<void, FileError> writeAtomically(const std::filesystem::path& target,
                                                   std::string_view bytes,
                                                   mode_t mode = regularMode);
    // The same, asking `beforeRename` once the bytes are synced, just before the rename: an
    // error from it stops the write there (the target untouched) and comes back. For writers
    // of files that another program rewrites, who must see a change made since they read.
    static Result<void, FileError>
    writeAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode,
                    const std::function<Result<void, FileError>()>& beforeRename);

    // The same with the bytes written by `fill` into the temporary file's descriptor, for a
    // file too large to hold whole: a failure from it stops the write there (the target
    // untouched) and comes back.
    static Result<void, FileError>
    writeAtomicallyFrom(const std::filesystem::path& target,
                        const std::function<Result<void, FileError>(int fd)>& fill,
                        mode_t mode = regularMode);

    // The same, but only where nothing exists at `target` yet: EEXIST when something does, and
    // then it is left untouched. Of writers racing for one path, exactly one succeeds.
    static Result<void, FileError> writeExclusively(const std::filesystem::path& target,
                                                    std::string_view bytes,
                                                    mode_t mode = regularMode);

    // Removes the temporary files that writers of `target` killed mid-write left beside it:
    // those no writer holds locked and that have not changed for `quietFor`. Returns how many
    // went. Safe beside live writers.
    static std::size_t removeStaleTemporaries(const std::filesystem::path& target,
                                              std::chrono::seconds quietFor = staleTemporaryAge);
    static constexpr std::chrono::seconds staleTemporaryAge{10};

    // Test seam: replaces fsync(2) of the folder after an atomic rename; nullptr restores it.
    static void setFolderSyncForTesting(int (*sync)(int fd));

    static FileReadResult read(const std::filesystem::path& path);

    // Copies a regular file to a destination that must not exist yet (O_EXCL); a partial copy
    // is removed on failure. The copy is synced before it counts as made. Without `mode` the
    // copy keeps the source's permission bits.
    static Result<void, FileError> copyExclusive(const std::filesystem::path& source,
                                                 const std::filesystem::path& destination,
                                                 std::optional<mode_t> mode = std::nullopt);

    // Replaces `target` with a copy of `source` in one rename: the copy is made under a
    // temporary name in the target's folder, given `mode` and synced first, so the target is
    // never missing or half-written, and a symbolic link there is replaced, not followed.
    static Result<void, FileError> copyAtomically(const std::filesystem::path& source,
                                                  const std::filesystem::path& target, mode_t mode);

    // Something exists at the path (links followed).
    static bool exists(const std::filesystem::path& path);
    // A regular file (links followed) that this process may execute.
    static bool isExecutableFile(const std::filesystem::path& path);
    // The item itself (not its target) is a symbolic link.
    static bool isSymlink(const std::filesystem::path& path);
    // This process may write into the folder.
    static bool isWritableDirectory(const std::filesystem::path& path);
    // What keeps `folder` from being made or written, naming the path at fault: a file where
    // it or one of its parents should be a folder, or the nearest existing folder not writable.
    // Nothing when the folder can be written.
    static std::optional<std::string> folderProblem(const std::filesystem::path& folder);
    // A descriptor of the regular file at the path, created with `mode` when missing, for a
    // log or a lock: a symbolic link (even a dangling one) or anything but a regular file there
    // is refused, so that nothing is written or created where a link points. `flags` are the
    // access flags (O_RDWR, O_WRONLY | O_APPEND).
    static Result<int, FileError> openRegularFile(const std::filesystem::path& path, int flags,
                                                  mode_t mode);
};

} // namespace quarry
