#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <variant>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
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
        auto changed =
            LockedFileUpdate::change<T>(file_, edit, T{}, Files::regularMode, lockTimeout);
        if (!changed.ok()) return std::nullopt;
        return std::move(changed).value();
    }

private:
    std::filesystem::path file_;
};

} // namespace quarry
