#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Where the product keeps its durable state, by the environment given. Nothing is cached.
struct QuarryPaths {
    // The support root: QUARRY_HOME when it holds more than blanks (taken exactly as set, made
    // absolute against the current folder), else the user's data folder for the product.
    // Creates nothing.
    static std::filesystem::path support(const QuarryEnvironment& environment);
    // The user's data folder for the product, whatever QUARRY_HOME says: where the real data
    // lives when nothing points elsewhere. Creates nothing.
    static std::filesystem::path userSupport(const QuarryEnvironment& environment);
    // The folders inside the support root.
    static std::filesystem::path scratch(const QuarryEnvironment& environment);
    // Creates the Scratch folder when missing and returns its path.
    static std::string scratchPath(const QuarryEnvironment& environment);
    static std::filesystem::path setup(const QuarryEnvironment& environment);
    static std::filesystem::path backups(const QuarryEnvironment& environment);
    static std::filesystem::path grokSessions(const QuarryEnvironment& environment);
    // Logs/runs: one audit file per monitor run.
    static std::filesystem::path runAudits(const QuarryEnvironment& environment);

    // The folder for short-lived files: TMPDIR when set and not empty, else the system's.
    static std::filesystem::path temporary(const QuarryEnvironment& environment);

    // The current user's home folder: HOME when set and not empty, else the password database.
    static std::filesystem::path homeDirectory(const QuarryEnvironment& environment);

    // Creates the folder and its missing parents; every failure is ignored (callers meet any
    // real problem when they write into it).
    static std::filesystem::path ensureDirectory(const std::filesystem::path& folder);

    // One file-name component made from an identifier: Unicode letters, marks and digits and
    // "-", "_", "." stay; every other byte becomes "%XX". "default" when nothing is left. A
    // name longer than `fileNameStemLimit` bytes (which, with a suffix such as ".lock", would
    // pass the file system's 255-byte limit) keeps its start and ends in a hash of the whole
    // identifier, so that it stays one name per identifier.
    static std::string fileName(std::string_view identifier);
    static constexpr std::size_t fileNameStemLimit = 250;
};

} // namespace quarry
