#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Workflow/MonitorStoreLoadState.h"
#include "QuarryEngine/Platform/FileLock.h"

namespace quarry {

namespace guardedfile {

// How long a writer waits for another holder of the lock beside the file.
inline constexpr std::chrono::milliseconds lockTimeout{30000};

// Takes the exclusive lock on ".<name>.lock" beside `file`, creating the folder, within
// `timeout` ("STORAGE_LOCK_FAILED" after it); else the error code. With the lock held, the
// temporary files that killed writers left beside `file` are removed.
Result<FileLock, std::string> lock(const std::filesystem::path& file,
                                   std::chrono::milliseconds timeout = lockTimeout);

enum class ReadStatus { ok, missing, failed };
ReadStatus readFile(const std::filesystem::path& file, std::string& bytes);
// Writes atomically, creating the folder; false on any failure.
bool writeFile(const std::filesystem::path& file, const std::string& bytes);
std::filesystem::path lockPath(const std::filesystem::path& file);

} // namespace guardedfile

// One JSON document in one file, for a store that keeps its whole state as one value. A file
// that could be seen but not read is never overwritten (every write re-reads it under the
// lock first), and every rewrite is preceded by the pre-rewrite hook. Changes go through
// `update`, a read-modify-write under an exclusive lock beside the file, so that two processes
// never erase each other's changes. The lock is waited for before the in-process mutex, so
// `load` keeps answering while another process holds it.
template <class T> class GuardedStoreFile {
public:
    using PreRewriteHook = std::function<std::optional<std::string>()>;

    explicit GuardedStoreFile(std::filesystem::path path, PreRewriteHook preRewrite = {})
        : path_(std::move(path)), preRewrite_(std::move(preRewrite)) {}
    GuardedStoreFile(const GuardedStoreFile&) = delete;
    GuardedStoreFile& operator=(const GuardedStoreFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    std::optional<T> load() {
        std::lock_guard guard(lock_);
        return loadLocked();
    }
    std::optional<T> reload() { return load(); }

    MonitorStoreLoadState loadState() {
        std::lock_guard guard(lock_);
        return loadState_;
    }

    // Replaces the whole file with `value` unless the file there cannot be read; else the
    // error code.
    Result<void, std::string> save(const T& value) {
        auto held = guardedfile::lock(path_);
        if (!held.ok()) return held.error();
        std::lock_guard guard(lock_);
        loadLocked();
        if (failed()) return std::string("STORAGE_NEEDS_RECOVERY");
        return writeLocked(value);
    }

    // Holding the lock beside the file: re-reads the file (`emptyValue` when there is none),
    // lets `change` edit the value (it returns false when nothing needs writing) and writes it.
    // The value as the file now holds it, or the error code.
    Result<T, std::string> update(const std::function<bool(T&)>& change, T emptyValue = T{}) {
        auto held = guardedfile::lock(path_);
        if (!held.ok()) return held.error();
        std::lock_guard guard(lock_);
        std::optional<T> current = loadLocked();
        if (failed()) return std::string("STORAGE_NEEDS_RECOVERY");
        T value = current ? std::move(*current) : std::move(emptyValue);
        if (!change(value)) return value;
        QY_TRY(writeLocked(value));
        return value;
    }

private:
    bool failed() const { return isFailed(loadState_); }

    std::optional<T> loadLocked() {
        std::string bytes;
        switch (guardedfile::readFile(path_, bytes)) {
        case guardedfile::ReadStatus::missing:
            loadState_ = MonitorStoreLoadState::missingNewStore;
            return std::nullopt;
        case guardedfile::ReadStatus::failed:
            loadState_ = MonitorStoreLoadState::decodeFailed;
            return std::nullopt;
        case guardedfile::ReadStatus::ok:
            break;
        }
        try {
            T value = CoreJSON::decode<T>(bytes);
            loadState_ = MonitorStoreLoadState::loaded;
            return value;
        } catch (...) {
            loadState_ = MonitorStoreLoadState::decodeFailed;
            return std::nullopt;
        }
    }

    Result<void, std::string> writeLocked(const T& value) {
        if (preRewrite_) {
            if (auto code = preRewrite_()) return std::move(*code);
        }
        std::string bytes;
        try {
            bytes = CoreJSON::encode(value);
        } catch (...) {
            return std::string("STORAGE_WRITE_FAILED");
        }
        if (!guardedfile::writeFile(path_, bytes)) return std::string("STORAGE_WRITE_FAILED");
        loadState_ = MonitorStoreLoadState::loaded;
        return {};
    }

    std::filesystem::path path_;
    std::mutex lock_;
    MonitorStoreLoadState loadState_ = MonitorStoreLoadState::missingNewStore;
    PreRewriteHook preRewrite_;
};

} // namespace quarry
