#include "QuarryEngine/Judge/InstallIdentity.h"

#include <cerrno>
#include <cstdlib>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

bool allowedCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

} // namespace

std::optional<std::string> InstallIdentity::sanitize(std::string_view text) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    // Every allowed character is one ASCII byte, so once all pass, bytes count characters.
    for (char c : trimmed)
        if (!allowedCharacter(c)) return std::nullopt;
    if (trimmed.size() < 8 || trimmed.size() > 128) return std::nullopt;
    return trimmed;
}

std::string InstallIdentity::generate() {
    std::string out = "inst_";
    for (char c : Crypto::randomUUID())
        if (c != '-') out += c;
    return out;
}

std::string InstallIdentity::resolve(const QuarryEnvironment& environment) {
    if (auto env = environment.installId())
        if (auto id = sanitize(*env)) return *id;
    auto folder = QuarryPaths::ensureDirectory(QuarryPaths::support(environment));
    auto file = folder / "install-id";
    auto stored = Files::read(file);
    if (stored.ok())
        if (auto id = sanitize(stored.bytes)) return *id;
    std::string id = generate();
    if (stored.status == FileReadResult::Status::missing) {
        // Of first processes starting together, one writes its identifier; the others read it.
        auto written = Files::writeExclusively(file, id);
        if (written) return id;
        if (written.error().code == EEXIST)
            if (auto winner = Files::read(file); winner.ok())
                if (auto winnerId = sanitize(winner.bytes)) return *winnerId;
        return id;
    }
    // A failed write only means this process keeps an identifier of its own.
    (void)Files::writeAtomically(file, id);
    return id;
}

const std::string& InstallIdentity::current(const QuarryEnvironment& environment) {
    static const std::string value = resolve(environment);
    return value;
}

} // namespace quarry
