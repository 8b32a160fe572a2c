/*
 * Keeps driver manifests in a map keyed by id and can fill it from a folder of JSON files.
 * loadDirectory collects and sorts the paths, reads and decodes each file, then passes the list to
 * make, which registers the manifests in order. One unreadable or undecodable file fails the whole
 * load with an error naming its path, whereas a folder that cannot be opened gives an empty
 * registry and no error.
 */
#include "QuarryCore/Driver/DriverRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// The whole file, or the system's reason why not (a folder gives "Is a directory").
std::optional<std::string> readWhole(const std::filesystem::path& path, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buffer[16384];
    for (;;) {
        // Opening a folder read-only succeeds, so its error only appears at this read.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // A read interrupted by a signal (EINTR) skips this branch and is tried again. The
            // message is taken before the close, which may change errno.
            error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return out;
}

} // namespace

DriverRegistry DriverRegistry::make(const std::vector<DriverManifest>& list) {
    DriverRegistry registry;
    for (const auto& m : list) registry.registerManifest(m);
    return registry;
}

std::optional<DriverManifest> DriverRegistry::manifest(const std::string& id) const {
    auto it = manifests.find(id);
    if (it == manifests.end()) return std::nullopt;
    return it->second;
}

std::vector<DriverManifest> DriverRegistry::all() const {
    std::vector<DriverManifest> out;
    out.reserve(manifests.size());
    for (const auto& [id, m] : manifests) out.push_back(m);
    return out;
}

void DriverRegistry::registerManifest(const DriverManifest& manifest) {
    // A later manifest with the same id replaces the earlier one.
    manifests.insert_or_assign(manifest.id, manifest);
}

DriverRegistryLoadResult DriverRegistry::loadDirectory(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return {DriverRegistry{}, {}};
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) return {DriverRegistry{}, {}};
        const auto& path = it->path();
        // The extension is compared in lower case, so "A.JSON" is loaded too.
        if (Text::lowercased(path.extension().string()) == ".json") files.push_back(path);
    }
    // Directory iteration has no specified order. Sorting by file name settles which manifest wins
    // when two share an id ("b.json" replaces "a.json") and which bad file is reported first.
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
        return a.filename().string() < b.filename().string();
    });

    std::vector<DriverManifest> list;
    for (const auto& path : files) {
        std::string error;
        auto text = readWhole(path, error);
        if (!text) return {std::nullopt, path.string() + ": " + error};
        try {
            list.push_back(CoreJSON::decode<DriverManifest>(*text));
        } catch (const std::exception& e) {
            return {std::nullopt, path.string() + ": " + e.what()};
        }
    }
    return {make(list), {}};
}

} // namespace quarry
