/*
 * Turns a downloaded tar archive into installed files in two stages. `unpack` extracts it into a
 * staging folder inside the prefix and checks it; `replace` renames the checked files into place,
 * or rolls back. The staging path and file list in `Unpacked` carry the work from the first stage
 * to the second, so `replace` needs a result that has no error. The checks build on each other:
 * the manifest's versions and paths come first, then the tree is compared with the manifest, and
 * only then are modes set and the order of files fixed.
 */
#include "Quarry/Update/UpdateInstaller.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <set>
#include <system_error>

#include <signal.h>
#include <unistd.h>

#include "Quarry/Update/InstalledFiles.h"
#include "Quarry/Update/UpdateFeed.h"
#include "Quarry/Update/UpdateManifest.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry {
namespace fs = std::filesystem;

namespace {

using Unpacked = UpdateInstaller::Unpacked;

const fs::path appProgram = fs::path("bin") / "Quarry";

// Looks in fixed places instead of searching PATH, so the environment does not choose which tar
// runs. When neither is executable the first is returned anyway, and running it then fails in
// `unpack`.
fs::path tarProgram() {
    for (const char* path : {"/usr/bin/tar", "/bin/tar"})
        if (Files::isExecutableFile(path)) return path;
    return "/usr/bin/tar";
}

// Removes a folder even when the archive gave some of its folders no write or search bit.
void removeTree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!ec) return;
    // Grants the owner full access folder by folder and then tries again. The bits are added
    // before the iterator advances, because advancing is what opens the folder. Links are skipped,
    // since changing permissions would follow them to a target outside the tree.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(folder, ec);
}

// The process that made a staging folder, from its name; none for any other name.
std::optional<pid_t> stagingOwner(std::string_view name) {
    if (!name.starts_with(UpdateInstaller::stagingPrefix)) return std::nullopt;
    name.remove_prefix(UpdateInstaller::stagingPrefix.size());
    const auto dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + dash, pid);
    // The whole text before the dash must be a positive number: ".quarry-update-412-ab" gives 412,
    // while "12x-ab" after the prefix, or a number too large for `pid_t`, gives none. Zero and
    // negative values must not reach `kill`, where they address process groups.
    if (ec != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
    return pid;
}

// Signal 0 delivers nothing and only probes for the process. EPERM means that it exists but may
// not be signalled by this user, so its staging folder still counts as in use.
bool processIsAlive(pid_t pid) {
    return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM;
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

std::string nothingInstalled(std::string why) {
    return why + "; nothing was installed.";
}

// A manifest path that names a file below the prefix in its one plain spelling.
bool isPlainRelativePath(const std::string& text) {
    const fs::path path(text);
    // The text must equal its own normal form, which refuses "bin//Quarry", "./bin/Quarry" and
    // "lib/../bin/Quarry". With one spelling per file, the later duplicate and tree checks can
    // compare paths as plain strings.
    if (text.empty() || path.is_absolute() || path.lexically_normal().string() != text)
        return false;
    // Normalising keeps a leading "..", so "../x" passes the comparison above and is caught here.
    // A trailing slash, as in "lib/", leaves an empty last part and is refused too.
    return std::none_of(path.begin(), path.end(), [](const fs::path& part) {
        return part == ".." || part == "." || part.empty();
    });
}

std::optional<std::string> checkManifest(const UpdateManifest& manifest,
                                         std::string_view feedVersion,
                                         std::string_view runningVersion) {
    // Tested ahead of the comparison so that the message names the real cause; `isNewerVersion`
    // would merely answer false for such text.
    if (!versionParts(manifest.version))
        return nothingInstalled("The update's manifest names no version number");
    // A running version that is not a version number ends here as well, because the comparison
    // then answers false.
    if (!isNewerVersion(manifest.version, runningVersion))
        return nothingInstalled("The update is Quarry " + manifest.version +
                                ", which is not newer than this Quarry " +
                                std::string(runningVersion));
    // Equality is tested as neither version being newer, so "1.2" in the feed agrees with "1.2.0"
    // in the manifest, where comparing the texts would not.
    if (isNewerVersion(manifest.version, feedVersion) ||
        isNewerVersion(feedVersion, manifest.version))
        return nothingInstalled("The update feed offers version " + std::string(feedVersion) +
                                ", but the signed update is version " + manifest.version);
    std::set<std::string> seen;
    for (const auto& file : manifest.files) {
        if (!isPlainRelativePath(file.path) || !InstalledFiles::contains(file.path))
            return nothingInstalled("The update would write " + quoted(file.path) +
                                    ", which is not one of Quarry's installed files");
        if (!seen.insert(file.path).second)
            return nothingInstalled("The update's manifest lists " + quoted(file.path) + " twice");
    }
    // `unpack` relies on this: it looks the program up in the file list and rotates it to the end,
    // which needs the entry to exist.
    if (!seen.contains(appProgram.string()))
        return nothingInstalled("The update holds no bin/Quarry program");
    return std::nullopt;
}

// Every item of the unpacked tree is a folder, the manifest or a listed file with the listed
// bytes.
std::optional<std::string> checkTree(const fs::path& tree, const UpdateManifest& manifest) {
    // Works in two passes that complement each other: the walk finds items the manifest does not
    // name, and the loop over the manifest finds listed files that are missing or changed.
    std::set<std::string> listed;
    for (const auto& file : manifest.files) listed.insert(file.path);
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(tree, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const auto relative = it->path().lexically_relative(tree).string();
        // Looks at the item itself and not through it, so a symbolic link is refused as not a
        // plain file, whatever it points to.
        const auto status = it->symlink_status(ec);
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status))
            return nothingInstalled("The update holds " + quoted(relative) +
                                    ", which is not a plain file");
        if (relative != UpdateManifest::fileName && !listed.contains(relative))
            return nothingInstalled("The update holds " + quoted(relative) +
                                    ", which its manifest does not list");
    }
    // An iteration error ends the loop just as reaching the end does, so it has to be tested here,
    // or a partly read tree would go on to the next pass.
    if (ec) return nothingInstalled("The update could not be read: " + ec.message());
    for (const auto& file : manifest.files) {
        const auto staged = tree / file.path;
        const auto read = fs::is_regular_file(fs::symlink_status(staged, ec)) ? Files::read(staged)
                                                                              : FileReadResult{};
        // The hash is computed last, only for a file that was read and has the listed length. The
        // letter case of the manifest's digest does not matter.
        if (read.status != FileReadResult::Status::ok || read.bytes.size() != file.size ||
            Crypto::sha256Hex(read.bytes) != Text::lowercased(file.sha256))
            return nothingInstalled("The update's " + quoted(file.path) +
                                    " does not match its manifest");
    }
    return std::nullopt;
}

Unpacked failed(const fs::path& staging, std::string why) {
    // An empty path means the caller has made no staging folder of its own, so there is nothing to
    // remove.
    if (!staging.empty()) removeTree(staging);
    Unpacked out;
    out.error = std::move(why);
    return out;
}

// Makes the folders above `target` that are missing, noting each one made.
std::optional<std::string> makeParents(const fs::path& installRoot, const fs::path& relative,
                                       std::vector<fs::path>& made) {
    // Walks down from the prefix one folder at a time, so `made` lists parents before children and
    // holds only folders created here. For "share/applications/x.desktop" with "share" already
    // present, just "share/applications" is noted. The list is also filled when a later step
    // fails, so that `replace` can undo it.
    fs::path folder = installRoot;
    for (const auto& part : relative.parent_path()) {
        folder /= part;
        std::error_code ec;
        if (fs::is_directory(folder, ec)) continue;
        if (!fs::create_directory(folder, ec) || ec)
            return "cannot make the folder " + folder.string() +
                   (ec ? ": " + ec.message() : std::string(": something else is there"));
        // Set explicitly because the process's umask may have narrowed the mode at creation.
        fs::permissions(folder, fs::perms(0755), ec);
        made.push_back(folder);
    }
    return std::nullopt;
}

// Keeps the installed file at `target` as `backup`, leaving it in place: a hard link, or a
// copy where the file system has none.
std::optional<std::string> keepAside(const fs::path& target, const fs::path& backup) {
    std::error_code ec;
    fs::create_directories(backup.parent_path(), ec);
    if (ec) return "cannot keep the old file aside: " + ec.message();
    // The link gives the old content a second name without copying it. The later rename over
    // `target` changes only what that name refers to, so the backup keeps the old bytes.
    fs::create_hard_link(target, backup, ec);
    if (!ec) return std::nullopt;
    if (const auto copied = Files::copyExclusive(target, backup); !copied)
        return "cannot keep the old file aside: " + copied.error().message;
    return std::nullopt;
}

} // namespace

fs::perms UpdateInstaller::installedMode(const std::string& relativePath) {
    const fs::path path(relativePath);
    const auto name = path.filename().string();
    // Versioned library names count too: "libx.so" matches the first test and "libx.so.1" the
    // second.
    const bool library = name.ends_with(".so") || name.find(".so.") != std::string::npos;
    const bool program = path.begin() != path.end() && *path.begin() == "bin";
    return (program || library) ? fs::perms(0755) : fs::perms(0644);
}

std::size_t UpdateInstaller::sweepStaleStaging(const fs::path& installRoot) {
    // Paths are collected before anything is deleted, because removing entries during a directory
    // walk leaves it unspecified what the iterator still reports.
    std::vector<fs::path> stale;
    std::error_code ec;
    for (auto it = fs::directory_iterator(installRoot, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (!name.starts_with(stagingPrefix)) continue;
        const auto owner = stagingOwner(name);
        // A name with the prefix but no readable process id has no owner to wait for and counts as
        // stale. Folders of this process are kept, since it is alive by definition.
        if (owner && processIsAlive(*owner)) continue;
        stale.push_back(it->path());
    }
    for (const auto& folder : stale) {
        // Removes the link itself; the fallback in `removeTree` would change permissions through
        // it.
        if (fs::is_symlink(fs::symlink_status(folder, ec)))
            fs::remove(folder, ec);
        else
            removeTree(folder);
    }
    return stale.size();
}

Unpacked UpdateInstaller::unpack(const fs::path& installRoot, std::string_view archive,
                                 std::string_view feedVersion, std::string_view runningVersion) {
    sweepStaleStaging(installRoot);
    const fs::path staging =
        installRoot /
        (std::string(stagingPrefix) + std::to_string(::getpid()) + "-" + Crypto::randomUUID());
    const fs::path tree = staging / "tree";
    std::error_code ec;
    // `create_directory` returns false for a folder that already exists, so only one newly made by
    // this call is accepted. The empty path given to `failed` keeps it from deleting a folder that
    // this call did not make.
    if (!fs::create_directory(staging, ec) || ec)
        return failed({}, "The update could not be unpacked: " +
                              (ec ? ec.message() : std::string("the folder exists")));
    // Closes the folder to other users before the archive is written and unpacked in it.
    fs::permissions(staging, fs::perms::owner_all, ec);
    fs::create_directory(tree, ec);
    if (ec) return failed(staging, "The update could not be unpacked: " + ec.message());
    const fs::path file = staging / "update.tar";
    if (const auto written = Files::writeAtomically(file, archive, 0600); !written)
        return failed(staging, "The update could not be written beside the installed app: " +
                                   written.error().message);
    Subprocess::Options tar;
    tar.executable = tarProgram().string();
    // Owners and modes are never taken from the archive, not even while unpacking as root.
    tar.arguments = {"-x", "--no-same-owner", "--no-same-permissions", "-f", file.string(),
                     "-C", tree.string()};
    Subprocess::RunOptions limits;
    limits.timeout = std::chrono::minutes(5);
    limits.maxCapturedBytes = 16 * 1024;
    const auto extracted = Subprocess::run(tar, limits);
    if (!extracted.succeeded())
        return failed(staging, "The update is not a readable archive: " +
                                   Text::trimWhitespaceAndNewlines(extracted.standardError));
    fs::remove(file, ec);

    const auto manifestPath = tree / UpdateManifest::fileName;
    // A link under the manifest's name is not accepted, so nothing outside the tree is read in its
    // place.
    if (!fs::is_regular_file(fs::symlink_status(manifestPath, ec)))
        return failed(staging, nothingInstalled(std::string("The update holds no ") +
                                                UpdateManifest::fileName));
    UpdateManifest manifest;
    // Decoding reports bad content by throwing; turning that into error text here also lets the
    // staging folder be removed.
    try {
        manifest = CoreJSON::decode<UpdateManifest>(Files::read(manifestPath).bytes);
    } catch (const std::exception& error) {
        return failed(staging, nothingInstalled(std::string("The update's manifest is not "
                                                            "readable: ") +
                                                error.what()));
    }
    // This order matters: `checkTree` joins the manifest's paths to the tree and reads them, so
    // they must first have passed the test against ".." and absolute paths.
    if (auto problem = checkManifest(manifest, feedVersion, runningVersion))
        return failed(staging, std::move(*problem));
    if (auto problem = checkTree(tree, manifest)) return failed(staging, std::move(*problem));

    Unpacked out;
    out.staging = staging;
    for (const auto& entry : manifest.files) {
        fs::permissions(tree / entry.path, installedMode(entry.path), ec);
        if (ec) return failed(staging, "The update could not be unpacked: " + ec.message());
        out.files.push_back(entry.path);
    }
    // The app goes last, so that it is only ever replaced once everything it needs is there.
    std::sort(out.files.begin(), out.files.end());
    const auto app = std::find(out.files.begin(), out.files.end(), appProgram.string());
    // Moves the app to the end and keeps the rest sorted: bin/Quarry, lib/a.so, share/b becomes
    // lib/a.so, share/b, bin/Quarry. `app` is a valid position because `checkManifest` refused any
    // list without it.
    std::rotate(app, app + 1, out.files.end());
    return out;
}

std::string UpdateInstaller::entryForPrefix(std::string_view entry, const fs::path& installRoot) {
    // The publisher's entry names the app where it was built (…/bin/Quarry); this one names
    // the app in the prefix the update goes into, keeping any arguments after it.
    const std::string app = (installRoot / appProgram).string();
    std::string out;
    std::size_t start = 0;
    while (start < entry.size()) {
        std::size_t end = entry.find('\n', start);
        if (end == std::string_view::npos) end = entry.size();
        std::string_view line = entry.substr(start, end - start);
        for (std::string_view key : {"Exec=", "TryExec="}) {
            if (!line.starts_with(key)) continue;
            const std::string_view value = line.substr(key.size());
            // The program is the text up to the first space, or the whole value if there is none.
            // With the prefix /opt/q, "Exec=/build/bin/Quarry %U" becomes "Exec=/opt/q/bin/Quarry
            // %U"; a bare "Exec=Quarry" does not match and stays.
            const std::string_view program = value.substr(0, value.find(' '));
            if (program.ends_with("/" + appProgram.string())) {
                out += std::string(key) + app + std::string(value.substr(program.size()));
                // Emptied so that the append after the loop does not write the original line as
                // well.
                line = {};
            }
            break;
        }
        out += line;
        // A last line without a newline gets none added.
        if (end < entry.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

std::optional<std::string> UpdateInstaller::replace(const fs::path& installRoot,
                                                    const Unpacked& unpacked) {
    const fs::path tree = unpacked.staging / "tree";
    const fs::path backups = unpacked.staging / "backup";
    // One finished rename; `hadOld` tells the rollback whether to bring back a backup or delete an
    // added file.
    struct Replaced {
        fs::path relative;
        bool hadOld;
    };
    std::vector<Replaced> replaced;
    std::vector<fs::path> made;
    std::optional<std::string> failure;
    for (const auto& name : unpacked.files) {
        const fs::path relative(name);
        const auto target = installRoot / relative;
        if (auto problem = makeParents(installRoot, relative, made)) {
            failure = "The update could not replace " + target.string() + ": " + *problem;
            break;
        }
        // The entry is rewritten while still staged, so the rename installs it complete. It cannot
        // happen before `checkTree`, as the changed bytes would no longer match the manifest.
        if (relative.parent_path() == "share/applications" && relative.extension() == ".desktop") {
            const auto entry = Files::read(tree / relative);
            if (!entry.ok() ||
                !Files::writeAtomically(tree / relative, entryForPrefix(entry.bytes, installRoot),
                                        0644)) {
                failure = "The update could not write " + target.string();
                break;
            }
        }
        std::error_code ec;
        // The target is not followed if it is a link: a dangling link still counts as an old file
        // to keep, and a link to a folder is not taken for a folder.
        const auto old = fs::symlink_status(target, ec);
        const bool hadOld = fs::exists(old);
        if (fs::is_directory(old)) {
            failure = "The update could not replace " + target.string() + ": it is a folder";
            break;
        }
        if (hadOld) {
            if (auto problem = keepAside(target, backups / relative)) {
                failure = "The update could not replace " + target.string() + ": " + *problem;
                break;
            }
        }
        // The rename switches the name in one step, so `target` refers to the old file or the new
        // one and never to a half-written one.
        fs::rename(tree / relative, target, ec);
        if (ec) {
            failure = "The update could not replace " + target.string() + ": " + ec.message();
            break;
        }
        // Recorded only after the rename succeeded; a file whose step failed still stands in its
        // old form and needs no rollback.
        replaced.push_back({relative, hadOld});
    }
    if (!failure) {
        removeTree(unpacked.staging);
        return std::nullopt;
    }

    // Back to the files as they were, newest change first.
    std::string unrestored;
    for (auto it = replaced.rbegin(); it != replaced.rend(); ++it) {
        std::error_code ec;
        const auto target = installRoot / it->relative;
        if (it->hadOld)
            fs::rename(backups / it->relative, target, ec);
        else
            fs::remove(target, ec);
        // One file that cannot be restored does not stop the others; it is collected for the
        // message.
        if (ec) unrestored += " " + target.string() + " (" + ec.message() + ")";
    }
    // Children go before their parents because `remove` takes only empty folders. Errors are
    // ignored, so a folder that has gained other content stays.
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        std::error_code ec;
        fs::remove(*it, ec);
    }
    if (!unrestored.empty()) {
        // The old copies move out of the staging folder, which a later start would sweep, so
        // that the person can put them back.
        const auto kept = installRoot / ("quarry-update-backup-" + Crypto::randomUUID());
        std::error_code ec;
        fs::rename(backups, kept, ec);
        // If the move failed, the staging folder has to stay, since it still holds the old copies
        // that the message points to.
        if (!ec) removeTree(unpacked.staging);
        return *failure + "; these could not be put back, their old copies are in " +
               (ec ? backups : kept).string() + ":" + unrestored;
    }
    removeTree(unpacked.staging);
    return *failure + "; the installed files were put back as they were.";
}

} // namespace quarry
