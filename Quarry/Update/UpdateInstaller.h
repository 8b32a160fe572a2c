#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarry {

// Puts a downloaded, signature-checked update archive in place under an install prefix. The
// archive is unpacked into a staging folder inside the prefix (so that every file moves by a
// rename on one file system) and checked against the manifest it carries: its signed version
// must be newer than the running one and equal the feed's, and it may hold exactly the listed
// files, each one of Quarry's installed files, with the listed size and SHA-256. Programs are
// installed 0755 and everything else 0644, whatever the archive says.
class UpdateInstaller {
public:
    // Staging folders are ".quarry-update-<pid>-<random>", so that one whose process is gone
    // can be told from one in use.
    static constexpr std::string_view stagingPrefix = ".quarry-update-";

    struct Unpacked {
        std::filesystem::path staging;
        // The files to move into place, relative to the prefix, bin/Quarry last.
        std::vector<std::string> files;
        std::optional<std::string> error;
    };

    // Sweeps stale staging folders, then unpacks and checks `archive`. On an error nothing is
    // left behind and the installed files are untouched.
    static Unpacked unpack(const std::filesystem::path& installRoot, std::string_view archive,
                           std::string_view feedVersion, std::string_view runningVersion);

    // Moves the staged files into place as one step: each old file is kept aside before its
    // replacement is renamed in, and when any step fails every replaced file is put back (and
    // every file the update added is removed). The staging folder goes either way. Why it
    // failed, if it did.
    static std::optional<std::string> replace(const std::filesystem::path& installRoot,
                                              const Unpacked& unpacked);
    // A desktop entry's text with its Exec and TryExec naming the app in `installRoot` (the
    // staged entries are rewritten so before they replace the installed ones).
    static std::string entryForPrefix(std::string_view entry,
                                      const std::filesystem::path& installRoot);

    // Removes the staging folders in the prefix that no live process owns (left by an updater
    // killed mid-download or mid-unpack). Returns how many went.
    static std::size_t sweepStaleStaging(const std::filesystem::path& installRoot);

    // Mode an installed file gets: programs and shared libraries 0755, the rest 0644.
    static std::filesystem::perms installedMode(const std::string& relativePath);
};

} // namespace quarry
