/*
 * Works out where the program keeps its files and turns identifiers into file names. The folder
 * methods build on support(), which takes an override from the environment or falls back to
 * userSupport() and, where needed, homeDirectory(). They only compose paths; a folder is created
 * when ensureDirectory() is called, as scratchPath() does. Nothing is cached, so a changed
 * environment gives changed paths.
 */
#include "QuarryEngine/Platform/QuarryPaths.h"

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"

#include <pwd.h>
#include <unistd.h>

#include <system_error>
#include <vector>

#include <unicode/utf8.h>

namespace quarry {
namespace fs = std::filesystem;

namespace {

// Resolves a relative path against the current directory, so the result depends on when it is
// called; if that fails the path comes back still relative.
fs::path makeAbsolute(const fs::path& p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    fs::path abs = fs::absolute(p, ec);
    return ec ? p : abs;
}

} // namespace

fs::path QuarryPaths::homeDirectory(const QuarryEnvironment& environment) {
    if (auto home = environment.nonEmpty("HOME")) return fs::path(*home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return fs::path(found->pw_dir);
    return fs::path("/");
}

fs::path QuarryPaths::support(const QuarryEnvironment& environment) {
    // A blank override counts as none; otherwise its spaces would name a folder under the current
    // directory.
    if (auto home = environment.quarryHome(); home && !Text::isBlank(*home))
        return makeAbsolute(fs::path(*home));
    return userSupport(environment);
}

// Ignores the quarryHome() override, so it can differ from support().
fs::path QuarryPaths::userSupport(const QuarryEnvironment& environment) {
#ifdef __APPLE__
    return homeDirectory(environment) / "Library" / "Application Support" / "Quarry";
#else
    // XDG requires an absolute path here; anything else is ignored.
    if (auto data = environment.dataHome(); data && data->starts_with('/'))
        return fs::path(*data) / "Quarry";
    return homeDirectory(environment) / ".local" / "share" / "Quarry";
#endif
}

fs::path QuarryPaths::scratch(const QuarryEnvironment& environment) {
    return support(environment) / "Scratch";
}
fs::path QuarryPaths::setup(const QuarryEnvironment& environment) {
    return support(environment) / "Setup";
}
fs::path QuarryPaths::backups(const QuarryEnvironment& environment) {
    return support(environment) / "Backups";
}
fs::path QuarryPaths::grokSessions(const QuarryEnvironment& environment) {
    return support(environment) / "GrokSessions";
}
fs::path QuarryPaths::runAudits(const QuarryEnvironment& environment) {
    return support(environment) / "Logs" / "runs";
}
std::string QuarryPaths::scratchPath(const QuarryEnvironment& environment) {
    return ensureDirectory(scratch(environment)).string();
}

fs::path QuarryPaths::temporary(const QuarryEnvironment& environment) {
    if (auto folder = environment.nonEmpty("TMPDIR")) return *folder;
    return "/tmp";
}

// Creation errors are dropped and the path is returned regardless; a caller learns of a failure
// only when it uses the folder.
fs::path QuarryPaths::ensureDirectory(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

std::string QuarryPaths::fileName(std::string_view identifier) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(identifier.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(identifier.data());
    const auto length = static_cast<int32_t>(identifier.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        // Advances i past one whole character; malformed bytes give a negative c and so are
        // escaped below.
        U8_NEXT(bytes, i, length, c);
        bool keep = c == '-' || c == '_' || c == '.' ||
                    (c >= 0 && Text::isAlphanumericCodePoint(static_cast<char32_t>(c)));
        if (keep) {
            out.append(identifier.substr(static_cast<std::size_t>(start),
                                         static_cast<std::size_t>(i - start)));
        } else {
            // Escapes each byte of the character: "a/b" becomes "a%2Fb". A literal "%" becomes
            // "%25", so it can't be mistaken for an escape.
            for (int32_t k = start; k < i; ++k) {
                out += '%';
                out += hex[bytes[k] >> 4];
                out += hex[bytes[k] & 0xF];
            }
        }
    }
    if (out.empty()) return "default";
    if (out.size() <= fileNameStemLimit) return out;
    // Names this long never fitted, so no file of an older build is left behind by the cut.
    constexpr std::size_t hashLength = 16;
    // Leaves room for the dash and the hash, so the limit must be at least 17 or this unsigned
    // subtraction wraps.
    std::size_t keep = fileNameStemLimit - hashLength - 1;
    // Cut on a whole character or escape: back over continuation bytes and a split "%XX".
    while (keep > 0 && (static_cast<unsigned char>(out[keep]) & 0xC0) == 0x80) --keep;
    // With "ab%2F" and keep at 4, the "%" is at keep - 2, so keep drops to 2 and "ab" remains.
    if (keep >= 1 && out[keep - 1] == '%')
        keep -= 1;
    else if (keep >= 2 && out[keep - 2] == '%')
        keep -= 2;
    // The hash covers the whole identifier, so long names that share a beginning still get
    // different files.
    return out.substr(0, keep) + "-" + Crypto::sha256Hex(identifier).substr(0, hashLength);
}

} // namespace quarry
