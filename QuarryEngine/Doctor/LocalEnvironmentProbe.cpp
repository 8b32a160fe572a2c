/*
 * Answers whether the support folder can take a new file by making one: the folder is created if
 * needed, a uniquely named file is written and removed, and errors or exceptions become false.
 */
#include "QuarryEngine/Doctor/LocalEnvironmentProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <system_error>

#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry::LocalEnvironmentProbe {

namespace {

// A plain write: the probe only asks whether a file can be made here, so nothing is synced.
bool writeProbe(const std::filesystem::path& file) {
    // O_EXCL makes the open fail when the name already exists, even as a link, so the probe never
    // overwrites a file.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    const char bytes[] = {'o', 'k'};
    ssize_t written;
    // A write interrupted before any byte went out is repeated; a short write of 1 byte is not and
    // fails the probe.
    do {
        written = ::write(fd, bytes, sizeof bytes);
    } while (written < 0 && errno == EINTR);
    bool closed = ::close(fd) == 0;
    return written == static_cast<ssize_t>(sizeof bytes) && closed;
}

} // namespace

std::filesystem::path applicationSupportURL(const QuarryEnvironment& environment) {
    return QuarryPaths::support(environment);
}

bool storageWritable(const QuarryEnvironment& environment) {
    try {
        auto folder = applicationSupportURL(environment);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec || !std::filesystem::is_directory(folder, ec)) return false;
        // The probe's name carries an upper-case UUID.
        auto uuid = Crypto::randomUUID();
        std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        auto file = folder / (std::string(probeFilePrefix) + uuid);
        bool ok = writeProbe(file);
        // Runs after a failed write too, which can leave the file behind.
        std::filesystem::remove(file, ec);
        return ok;
    } catch (...) {
        return false;
    }
}

} // namespace quarry::LocalEnvironmentProbe
