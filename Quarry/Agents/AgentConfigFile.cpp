/*
 * Applies one edit to a file that another program may write at the same time. The path is followed
 * through its symbolic links; then each round stamps the file, reads it, hands the bytes to the
 * caller's edit and writes the answer. The stamp is checked after the read and again just before
 * the rename, and a mismatch at either point starts a new round until the rounds run out.
 */
#include "Quarry/Agents/AgentConfigFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Store/StoreFileStamp.h"

namespace fs = std::filesystem;

namespace quarry {

namespace {

// As many links as the system itself follows before it gives up.
constexpr int maxLinks = 40;
// A change seen between read and rename starts the edit again this many times.
constexpr int attempts = 2;

} // namespace

fs::path AgentConfigFile::resolved(const fs::path& path) {
    fs::path current = path;
    for (int i = 0; i < maxLinks && Files::isSymlink(current); ++i) {
        std::error_code ec;
        fs::path target = fs::read_symlink(current, ec);
        if (ec) break;
        // A relative target counts from the link's own folder: /home/u/cfg pointing to dots/cfg
        // leads to /home/u/dots/cfg.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.lexically_normal();
}

AgentConfigFile::Outcome AgentConfigFile::apply(const fs::path& path, const Edit& edit,
                                                const BeforeRename& beforeRename) {
    const fs::path target = resolved(path);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        return {false, "Couldn't create the folder " + target.parent_path().string() + ": " +
                           ec.message()};

    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Taken before the read, so a change made during the read shows as a mismatch.
        const StoreFileStamp stamp = StoreFileStamp::capture(target);
        struct ::stat before {};
        const bool exists = ::stat(target.c_str(), &before) == 0;
        const auto read = Files::read(target);
        if (read.status == FileReadResult::Status::failed)
            return {false, "Couldn't read " + target.string() + ": " + read.error->message};
        // Changed while it was read: the bytes may be half of two versions.
        if (!stamp.matches(target)) continue;

        // A second round calls the edit again, so it must not carry state over from the first.
        auto decision = edit(read.ok() ? std::optional<std::string>(read.bytes) : std::nullopt);
        if (std::holds_alternative<Keep>(decision)) return {false, std::nullopt};
        if (auto* refused = std::get_if<Refuse>(&decision)) return {false, refused->message};

        bool changed = false;
        // The mask drops the file type bits: 0100644 becomes 0644.
        const mode_t mode = exists ? (before.st_mode & 07777) : newFileMode;
        auto written = Files::writeAtomically(target, std::get<std::string>(decision), mode,
                                              [&]() -> Result<void, FileError> {
                                                  if (beforeRename) beforeRename(target);
                                                  if (stamp.matches(target)) return {};
                                                  changed = true;
                                                  // The error only stops the rename; `changed` tells
                                                  // this case from a real write failure.
                                                  return FileError::fromErrno(ESTALE);
                                              });
        if (changed) continue;
        // An error that comes after the target was replaced counts as written, since the new bytes
        // are in place.
        if (!written && !written.error().targetReplaced)
            return {false, "Couldn't write " + target.string() + ": " + written.error().message};
        return {true, std::nullopt};
    }
    return {false, target.string() +
                       " kept changing while Quarry was updating it; nothing was written. Try "
                       "again."};
}

} // namespace quarry
