#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quarry {

// The Grok CLI's install script, fetched to a file instead of being piped from the network
// into a shell: its digest can then be shown, pinned and checked before anything runs.
struct GrokInstallScript {
    // What an install command line does with the network.
    enum class Form {
        // Anything but a download piped into a shell: run as given.
        plain,
        // One download command (curl or wget) of one address, piped into a bare shell.
        pipedDownload,
        // Pipes into a shell in some other way; never run.
        refused,
    };
    struct Classification {
        Form form = Form::plain;
        // For a piped download: the address and the shell it was piped into.
        std::string url;
        std::string shell;
        bool operator==(const Classification&) const = default;
    };
    static Classification classify(std::string_view command);

    // A SHA-256 written as 64 hexadecimal digits (either case, blanks around ignored), in
    // lower case; none for any other text.
    static std::optional<std::string> normalizedSHA256(std::string_view text);

    struct Fetched {
        std::string body;
        std::string sha256;
    };
    // Downloads the script over https (http only to this machine), following at most 5
    // redirects under the same rule; refuses an empty script and, when `pinnedSHA256` is
    // given, one whose digest differs. The error is a message for people.
    static std::variant<Fetched, std::string> fetch(const std::string& url,
                                                    const std::optional<std::string>& pinnedSHA256,
                                                    std::chrono::milliseconds timeout);

    static constexpr int maxRedirects = 5;
    static constexpr std::size_t maxScriptBytes = 4 * 1024 * 1024;
};

} // namespace quarry
