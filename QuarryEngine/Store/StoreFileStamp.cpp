/*
 * Remembers which file a path named at one moment, so that a later look can tell whether it is
 * still the same unchanged file. capture opens the file and takes its stat data, and matches
 * compares those with a fresh stat of the path. The descriptor belongs to one stamp at a time.
 */
#include "QuarryEngine/Store/StoreFileStamp.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace quarry {

namespace {

bool missingError(int error) {
    return error == ENOENT || error == ENOTDIR;
}

} // namespace

StoreFileStamp::StoreFileStamp(StoreFileStamp&& other) noexcept
    : set_(other.set_), missing_(other.missing_), fd_(std::exchange(other.fd_, -1)),
      stat_(other.stat_) {
    // The source is left unset and without a descriptor, so its destructor closes nothing and its
    // matches returns false.
    other.set_ = false;
}

StoreFileStamp& StoreFileStamp::operator=(StoreFileStamp&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        set_ = std::exchange(other.set_, false);
        missing_ = other.missing_;
        fd_ = std::exchange(other.fd_, -1);
        stat_ = other.stat_;
    }
    return *this;
}

StoreFileStamp::~StoreFileStamp() {
    if (fd_ >= 0) ::close(fd_);
}

StoreFileStamp StoreFileStamp::capture(const std::filesystem::path& path) {
    StoreFileStamp stamp;
    // O_NONBLOCK keeps the open from waiting when the path names a FIFO without a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Only an absent file is a state worth remembering; any other failure is read again.
        if (missingError(errno)) {
            stamp.set_ = true;
            stamp.missing_ = true;
        }
        return stamp;
    }
    if (::fstat(fd, &stamp.stat_) != 0) {
        ::close(fd);
        return stamp;
    }
    stamp.fd_ = fd;
    stamp.set_ = true;
    return stamp;
}

bool StoreFileStamp::matches(const std::filesystem::path& path) const {
    if (!set_) return false;
    struct ::stat now {};
    if (::stat(path.c_str(), &now) != 0) return missing_ && missingError(errno);
    if (missing_) return false;
    // The change time also catches a rewrite of equal size whose modification time was set back.
    return now.st_dev == stat_.st_dev && now.st_ino == stat_.st_ino &&
           now.st_size == stat_.st_size && sameFileTime(now.st_mtim, stat_.st_mtim) &&
           sameFileTime(now.st_ctim, stat_.st_ctim);
}

} // namespace quarry
