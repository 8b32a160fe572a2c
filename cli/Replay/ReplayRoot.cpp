/*
 * Picks the folder a replay writes into and creates it. Choosing a path makes nothing on disk;
 * create does that and hands back a failure as a ReplayError.
 */
#include "cli/Replay/ReplayRoot.h"

#include <system_error>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Crypto.h"

namespace quarry {
namespace fs = std::filesystem;

fs::path ReplayRoot::asGiven(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    // If the path cannot be made absolute it stays as written. Trailing slashes go, but a lone "/"
    // is kept.
    std::string text = (ec ? folder : absolute).string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(text);
}

fs::path ReplayRoot::fresh(const std::string& prefix) {
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec) temporary = "/tmp";
    return temporary / (prefix + Text::uppercased(Crypto::randomUUID()));
}

Result<void, ReplayError> ReplayRoot::create(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A path that exists without being a folder counts as a failure too.
    if (!ec && !fs::is_directory(folder, ec)) ec = std::make_error_code(std::errc::not_a_directory);
    if (ec) return ReplayError{"Could not create " + folder.string() + ": " + ec.message()};
    return {};
}

} // namespace quarry
