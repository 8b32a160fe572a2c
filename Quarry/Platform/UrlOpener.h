#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quarry {

// Opens web addresses in the user's browser. Only http and https addresses are opened: the
// addresses come from posts and services, and any other scheme would start another program.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the address was refused or could not be handed on.
    bool open(std::string_view url);
    // Shows a folder of this computer in the file manager, as a file:// address. Only an
    // existing folder: a file could be a program.
    bool openFolder(const std::filesystem::path& folder);

    // Why the last address was not handed on, in the user's words ("" when it was, or when the
    // address itself was refused): no program opens links here, and what to install.
    const std::string& problem() const { return problem_; }
    // `message`, and the problem after it when there is one.
    std::string explained(std::string_view message) const;

    // An absolute http or https address with a host.
    static bool isWebAddress(std::string_view url);

    static constexpr const char* sinkVariable = "QUARRY_URL_SINK";

protected:
    // Hands on an address already checked; a failure may say why (setProblem).
    virtual bool openWebAddress(const std::string& url) = 0;
    void setProblem(std::string problem) { problem_ = std::move(problem); }

private:
    std::string problem_;
};

// Appends each address to a file as one line, in place of a browser (QUARRY_URL_SINK).
class FileSinkUrlOpener : public UrlOpener {
public:
    explicit FileSinkUrlOpener(std::string path) : path_(std::move(path)) {}

protected:
    bool openWebAddress(const std::string& url) override;

private:
    std::string path_;
};

} // namespace quarry
