#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/GuardedStoreFile.h"

namespace quarry {

// A small JSON document that several processes keep at once, each changing its own entries.
// Reading never fails: a file that is missing, unreadable or undecodable reads as `T{}`. Every
// change takes the exclusive lock on ".<name>.lock" beside the file, re-reads the file, edits
// that fresh value and writes it atomically, so a long-lived process never erases what another
// process wrote after it loaded the file.
template <class T> class SharedJSONFile {
public:
    // How long a change waits for another process's write to finish.
    static constexpr std::chrono::milliseconds lockTimeout{10000};

    explicit SharedJSONFile(std::filesystem::path file) : file_(std::move(file)) {}

    const std::filesystem::path& path() const { return file_; }

    T read() const {
        std::string bytes;
        if (guardedfile::readFile(file_, bytes) != guardedfile::ReadStatus::ok) return T{};
        try {
            return CoreJSON::decode<T>(bytes);
        } catch (...) {
            return T{};
        }
    }

    // The file's value with `edit` applied, when the change reached the file; none when the
    // lock, the encoding or the write failed (the file is then as it was).
    std::optional<T> change(const std::function<void(T&)>& edit) const {
        std::error_code ec;
        std::filesystem::create_directories(file_.parent_path(), ec);
        auto held = FileLock::acquire(guardedfile::lockPath(file_), lockTimeout);
        if (!std::holds_alternative<FileLock>(held)) return std::nullopt;
        // What killed writers left beside the file goes while no writer can be at work.
        Files::removeStaleTemporaries(file_);
        T value = read();
        edit(value);
        std::string bytes;
        try {
            bytes = CoreJSON::encode(value);
        } catch (...) {
            return std::nullopt;
        }
        // Replaced but perhaps not yet durable counts as written: readers see the new file.
        if (auto error = Files::writeAtomically(file_, bytes); error && !error->targetReplaced)
            return std::nullopt;
        return value;
    }

private:
    std::filesystem::path file_;
};

} // namespace quarry
