#pragma once

#include <sys/stat.h>

#include <filesystem>

namespace quarry {

// Whether two file times are the same instant, to the nanosecond.
inline bool sameFileTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file at a path is still the one a store last read, so that a query answers from
// memory until another process (or this one) replaces the file. The file read is held open,
// so its inode cannot be reused by a later file at the same path while the two are compared.
// Move-only; not thread-safe (the owning store's lock guards it).
class StoreFileStamp {
public:
    StoreFileStamp() = default;
    StoreFileStamp(StoreFileStamp&& other) noexcept;
    StoreFileStamp& operator=(StoreFileStamp&& other) noexcept;
    StoreFileStamp(const StoreFileStamp&) = delete;
    StoreFileStamp& operator=(const StoreFileStamp&) = delete;
    ~StoreFileStamp();

    // The file now at `path`, or its absence. Take it before reading the file and keep it only
    // when `matches` still holds after the read.
    static StoreFileStamp capture(const std::filesystem::path& path);

    // True when a stamp was taken and the path still names the same unchanged file (or still
    // names nothing).
    bool matches(const std::filesystem::path& path) const;
    bool isSet() const { return set_; }

private:
    bool set_ = false;
    bool missing_ = false;
    int fd_ = -1;
    struct ::stat stat_ {};
};

} // namespace quarry
