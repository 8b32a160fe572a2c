/*
 * Checks an address or folder, then hands it to openWebAddress, which a subclass supplies. Both
 * open calls clear the problem text first, so what explained adds belongs to the latest call. The
 * file-backed opener appends the address to its file instead of showing it.
 */
#include "Quarry/Platform/UrlOpener.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QUrl>

namespace quarry {

bool UrlOpener::isWebAddress(std::string_view url) {
    const QUrl parsed(QString::fromUtf8(url.data(), static_cast<qsizetype>(url.size())),
                      QUrl::StrictMode);
    // A relative address such as "example.com/a" can parse, but it has no host and is refused
    // here.
    if (!parsed.isValid() || parsed.host().isEmpty()) return false;
    const auto scheme = parsed.scheme();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http");
}

std::string UrlOpener::explained(std::string_view message) const {
    std::string text(message);
    if (problem_.empty()) return text;
    // "Not opened" gains a full stop and a space before the problem, "Not opened." just the space.
    if (!text.empty()) text += text.back() == '.' ? " " : ". ";
    return text + problem_;
}

bool UrlOpener::open(std::string_view url) {
    problem_.clear();
    if (!isWebAddress(url)) return false;
    return openWebAddress(std::string(url));
}

bool UrlOpener::openFolder(const std::filesystem::path& folder) {
    problem_.clear();
    std::error_code error;
    // The error_code overload turns a missing folder into false instead of an exception.
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) return false;
    const auto url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    return openWebAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

bool FileSinkUrlOpener::openWebAddress(const std::string& url) {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string line = url + "\n";
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok;
}

} // namespace quarry
