#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// The one way to change a whole file that other processes change too: take the exclusive lock
// on ".<name>.lock" beside it, read the file afresh, edit those bytes, replace the file
// atomically, let the lock go. Two processes that each change a different part of one file both
// keep their change; a reader never takes the lock and sees the old file or the new one.
struct LockedFileUpdate {
    // How long a change waits for another process's change of the same file.
    static constexpr std::chrono::milliseconds lockTimeout{30000};

    static std::filesystem::path lockPath(const std::filesystem::path& file);

    // Takes the lock beside `file` (creating its folder) within `timeout`, then removes the
    // temporary files that killed writers left beside it. For a change that does more than
    // rewrite the file while it holds the lock.
    static Result<FileLock, FileError> hold(const std::filesystem::path& file,
                                            std::chrono::milliseconds timeout = lockTimeout);

    // Gets the file as it is now (missing, unreadable or its bytes) and gives the bytes to write,
    // or none to leave the file as it is.
    using Edit = std::function<std::optional<std::string>(const FileReadResult& current)>;

    // One locked read-modify-write. Success when the file holds the edit's bytes (or the edit
    // left it alone); else why not, the file then as it was. A replace whose folder could not be
    // synced counts as written: readers see the new bytes.
    static Result<void, FileError> apply(const std::filesystem::path& file, const Edit& edit,
                                         mode_t mode = Files::regularMode,
                                         std::chrono::milliseconds timeout = lockTimeout);

    // The same over a JSON value: the file decoded (`fallback` when it is missing or cannot be
    // read or decoded), edited in place and written back through the codec. The value as
    // written, or the error.
    template <class T>
    static Result<T, FileError>
    change(const std::filesystem::path& file, const std::function<void(T&)>& edit, T fallback = T{},
           mode_t mode = Files::regularMode, std::chrono::milliseconds timeout = lockTimeout) {
        std::optional<T> written;
        QY_TRY(apply(
            file,
            [&](const FileReadResult& current) -> std::optional<std::string> {
                T value = fallback;
                if (current.ok()) {
                    if (auto decoded = CoreJSON::tryDecode<T>(current.bytes))
                        value = std::move(*decoded);
                }
                edit(value);
                std::string bytes = CoreJSON::encode(value);
                written = std::move(value);
                return bytes;
            },
            mode, timeout));
        return std::move(*written);
    }
};

} // namespace quarry
