/*
 * Reads, writes, copies and checks files through POSIX calls, reporting failures as FileError
 * built from errno. The atomic and exclusive writes share one path: fill a temporary file beside
 * the target, set its mode, sync it, put it in place and sync the folder, so a reader of the
 * target finds the old content or the whole new one. The names and locks of those temporary files
 * are also what removeStaleTemporaries goes by, so the two must change together.
 */
#include "QuarryEngine/Platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

namespace quarry {
namespace fs = std::filesystem;

namespace {

// A write may take fewer bytes than offered: if 60 of 100 go out, the pointer moves on by 60 and
// the next turn offers the other 40. Empty input succeeds without a call.
Result<void, FileError> writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileError::fromErrno(errno);
        }
        // Progress of zero is turned into an error, since the loop would otherwise spin forever.
        if (n == 0) return FileError::fromErrno(EIO);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Null means the real fsync. Atomic, so it can be swapped while other threads write.
std::atomic<int (*)(int)> folderSync{nullptr};

Result<void, FileError> syncDirectory(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return FileError::fromErrno(errno);
    auto* sync = folderSync.load();
    int rc = sync ? sync(fd) : ::fsync(fd);
    // Taken before close can change errno; it counts only when the sync failed.
    int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename has happened all the same.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) return FileError::fromErrno(err);
    return {};
}

// A bare name such as "notes.txt" has an empty parent, which cannot be opened as a folder, so "."
// stands in for it.
fs::path parentOf(const fs::path& target) {
    fs::path parent = target.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Fills a temporary file beside the target through `fill`, then renames it over the target.
// The temporary file is created 0600, so nothing can read it before `mode` is set at the end.
// Exclusive: the whole file is put in place only where nothing stands yet (EEXIST otherwise).
template <class Fill>
Result<void, FileError>
replaceThroughTemporary(const fs::path& target, mode_t mode, Fill fill,
                        const std::function<Result<void, FileError>()>& beforeRename = {},
                        bool exclusive = false) {
    const fs::path folder = parentOf(target);
    // For a target b.json the pattern is .b.json.tmp-XXXXXX. It lies in the target's own folder
    // because rename and link work only within one file system.
    std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp writes the chosen characters over the X's, so it needs a writable, NUL-terminated
    // buffer; afterwards this buffer holds the real path.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return FileError::fromErrno(errno);
    // Held until after the rename: a temporary file nobody holds is a dead writer's.
    ::flock(fd, LOCK_EX | LOCK_NB);

    // Drops the temporary file and passes the error on. Callers build the error from errno in the
    // argument, before the unlink and close here can change it.
    auto fail = [&](FileError error) -> Result<void, FileError> {
        ::unlink(name.data());
        ::close(fd);
        return error;
    };
    if (auto filled = fill(fd); !filled) return fail(filled.error());
    if (::fchmod(fd, mode) != 0) return fail(FileError::fromErrno(errno));
    // Synced before the rename, so that after a crash the target's name does not lead to content
    // that never reached the disk.
    if (::fsync(fd) != 0) return fail(FileError::fromErrno(errno));
    // The last point at which the caller can call off the write; an error here leaves the target
    // untouched.
    if (beforeRename)
        if (auto ready = beforeRename(); !ready) return fail(ready.error());
    if (exclusive) {
        // link(2) never replaces: of two writers, exactly one puts its file in place.
        if (::link(name.data(), target.c_str()) != 0) return fail(FileError::fromErrno(errno));
        ::unlink(name.data());
    } else if (::rename(name.data(), target.c_str()) != 0) {
        return fail(FileError::fromErrno(errno));
    }
    // The file is in place; a close error after a successful fsync loses nothing.
    ::close(fd);
    // The new name itself lives in the folder, so the folder is synced too. A failure at this
    // point comes after the replacement, and targetReplaced lets the caller tell it from failures
    // that left the target as it was.
    if (auto synced = syncDirectory(folder); !synced) {
        FileError error = std::move(synced).error();
        error.targetReplaced = true;
        return error;
    }
    return {};
}

// Copies from the current position of one descriptor to the other until a read returns 0, the end
// of the file. Both stay open for the caller to close.
Result<void, FileError> copyInto(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileError::fromErrno(errno);
        }
        if (n == 0) return {};
        QY_TRY(writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n))));
    }
}

} // namespace

FileError FileError::fromErrno(int code) {
    return FileError{code, describe(code)};
}

std::optional<std::string> Files::folderProblem(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    // The nearest part of the path that exists decides: a file there, or a folder not writable.
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        // Climbs until stat succeeds. For /data/a/b with only /data present, b and a are skipped
        // and /data is judged; if a is a file, stat on b fails and a is then reported.
        struct ::stat st {};
        if (::stat(at.c_str(), &st) != 0) {
            // The parent of "/" is "/" itself, so without this check the loop would not end there.
            // A relative path ends when its parent becomes empty.
            if (at == at.parent_path()) break;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return at.string() + " is a file where a folder should be";
        // Creating an entry in a folder takes both write and search permission.
        if (::access(at.c_str(), W_OK | X_OK) != 0) return at.string() + " is not writable";
        return std::nullopt;
    }
    return std::nullopt;
}

std::string FileError::describe(int code) {
    // A person reads what to mend first; the system's words follow for a search.
    if (code == ENOSPC) return std::string("the disk is full (") + std::strerror(code) + ")";
    if (code == EDQUOT)
        return std::string("the disk quota is used up (") + std::strerror(code) + ")";
    return std::strerror(code);
}

void Files::setFolderSyncForTesting(int (*sync)(int fd)) {
    folderSync.store(sync);
}

// Returns how many files it removed; a folder that cannot be opened gives 0. A file goes only if
// its name has the temporary form for this very target, it is a regular file, it has been quiet
// long enough and its lock is free.
std::size_t Files::removeStaleTemporaries(const fs::path& target, std::chrono::seconds quietFor) {
    const fs::path folder = parentOf(target);
    const std::string prefix = "." + target.filename().string() + ".tmp-";
    // mkostemp's six characters.
    const std::size_t nameSize = prefix.size() + 6;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    // With the clock at 1000 and a quiet time of 60 the limit is 940: a file last changed at 939
    // may go, one changed at 940 stays.
    const std::time_t quietSince = std::time(nullptr) - static_cast<std::time_t>(quietFor.count());
    std::size_t removed = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        // The exact length matters as well as the prefix: for a.json the prefix has 12 characters,
        // so only names of 18 match.
        if (name.size() != nameSize || name.substr(0, prefix.size()) != prefix) continue;
        const fs::path path = folder / std::string(name);
        // A symbolic link is refused rather than followed, and a FIFO of that name cannot hold the
        // open.
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st {};
        // The lock answers whether a writer is still there; the quiet time covers the moment
        // between a writer's creating the file and locking it.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime < quietSince &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Unlinked while the lock is still held; the close that follows releases it.
            if (::unlink(path.c_str()) == 0) ++removed;
        }
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

Result<void, FileError> Files::writeAtomically(const fs::path& target, std::string_view bytes,
                                               mode_t mode) {
    return replaceThroughTemporary(target, mode, [&](int fd) { return writeAll(fd, bytes); });
}

Result<void, FileError>
Files::writeAtomically(const fs::path& target, std::string_view bytes, mode_t mode,
                       const std::function<Result<void, FileError>()>& beforeRename) {
    return replaceThroughTemporary(
        target, mode, [&](int fd) { return writeAll(fd, bytes); }, beforeRename);
}

Result<void, FileError>
Files::writeAtomicallyFrom(const fs::path& target,
                           const std::function<Result<void, FileError>(int fd)>& fill,
                           mode_t mode) {
    // The callback writes through the descriptor but must leave it open, because its mode is set
    // and it is synced and closed afterwards.
    return replaceThroughTemporary(target, mode, fill);
}

Result<void, FileError> Files::writeExclusively(const fs::path& target, std::string_view bytes,
                                                mode_t mode) {
    return replaceThroughTemporary(
        target, mode, [&](int fd) { return writeAll(fd, bytes); }, {}, true);
}

Result<void, FileError> Files::copyAtomically(const fs::path& source, const fs::path& target,
                                              mode_t mode) {
    // The source is opened and checked before the temporary file exists, so a bad source leaves
    // nothing beside the target.
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FileError::fromErrno(errno);
    struct stat st {};
    int statError = ::fstat(in, &st) != 0 ? errno : 0;
    if (statError == 0 && !S_ISREG(st.st_mode)) statError = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (statError != 0) {
        ::close(in);
        return FileError::fromErrno(statError);
    }
    auto result = replaceThroughTemporary(target, mode, [&](int fd) { return copyInto(in, fd); });
    ::close(in);
    return result;
}

FileReadResult Files::read(const fs::path& path) {
    FileReadResult result;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // A file that does not exist is not reported as failed: the result goes back with the
        // status it started with and no error set.
        if (err == ENOENT) return result;
        result.status = FileReadResult::Status::failed;
        result.error = FileError::fromErrno(err);
        return result;
    }
    struct stat st {};
    // A folder can be opened for reading, so it is turned away here by name of its error.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        result.status = FileReadResult::Status::failed;
        result.error = FileError::fromErrno(EISDIR);
        return result;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            result.status = FileReadResult::Status::failed;
            result.error = FileError::fromErrno(err);
            // Bytes read before the failure are dropped, so that a partial file is not taken for
            // the whole.
            result.bytes.clear();
            return result;
        }
        if (n == 0) break;
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    result.status = FileReadResult::Status::ok;
    return result;
}

// Writes straight into the destination instead of going through a temporary file, so the name is
// visible while the copy grows. Any failure after its creation removes it again.
Result<void, FileError> Files::copyExclusive(const fs::path& source, const fs::path& destination,
                                             std::optional<mode_t> mode) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FileError::fromErrno(errno);
    struct stat st {};
    int statError = ::fstat(in, &st) != 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : 0);
    if (statError == 0 && !S_ISREG(st.st_mode)) statError = EINVAL;
    if (statError != 0) {
        ::close(in);
        return FileError::fromErrno(statError);
    }
    // Without a mode given, the source's permission, set-id and sticky bits are taken and its file
    // type is masked off: 0100644 becomes 0644.
    const mode_t outMode = mode.value_or(st.st_mode & 07777);
    // O_EXCL fails with EEXIST if anything has that name, even a dangling link. That failure
    // returns without an unlink, since the file there is not ours. Created 0600, the copy stays
    // private until its final mode is set.
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return FileError::fromErrno(err);
    }
    auto fail = [&](int err) -> Result<void, FileError> {
        ::close(in);
        ::close(out);
        ::unlink(destination.c_str());
        return FileError::fromErrno(err);
    };
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (n == 0) break;
        if (auto written = writeAll(out, std::string_view(buffer, static_cast<std::size_t>(n)));
            !written)
            return fail(written.error().code);
    }
    // Set after creation so that the umask cannot widen or narrow what the caller asked for.
    if (::fchmod(out, outMode) != 0) return fail(errno);
    if (::fsync(out) != 0) return fail(errno);
    ::close(in);
    // Some file systems report a write error only on close. Both descriptors have been given up by
    // now, so fail, which would close them a second time, is not used.
    if (::close(out) != 0) {
        int err = errno;
        ::unlink(destination.c_str());
        return FileError::fromErrno(err);
    }
    return {};
}

// stat follows links, so a dangling link, like any path that cannot be examined, counts as absent.
bool Files::exists(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool Files::isExecutableFile(const fs::path& path) {
    struct stat st {};
    // The type is checked too, because folders carry execute bits of their own.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Opens the file, creating it with the mode less the umask when it is missing, and returns a
// descriptor the caller must close. The returned descriptor blocks, even if the flags passed in
// asked for O_NONBLOCK.
Result<int, FileError> Files::openRegularFile(const fs::path& path, int flags, mode_t mode) {
    int fd;
    // Not blocking, so that a FIFO put there cannot hold the open.
    do {
        fd = ::open(path.c_str(), flags | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP)
            return FileError{ELOOP, path.string() + " is a symbolic link, which is not followed"};
        return FileError::fromErrno(errno);
    }
    struct stat st {};
    // Checked on the open descriptor rather than the path, so the answer holds for the file
    // actually opened, even if the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileError{EINVAL, path.string() + " is not a regular file"};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool Files::isSymlink(const fs::path& path) {
    struct stat st {};
    // lstat looks at the link itself; stat would report on what it points to.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool Files::isWritableDirectory(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.c_str(), W_OK) == 0;
}

Result<void, FileError> Files::writeAll(int fd, std::string_view bytes) {
    // The qualified name reaches the helper above; a plain writeAll would find this member and
    // call itself without end.
    return quarry::writeAll(fd, bytes);
}

} // namespace quarry
