#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quarry {

// Turns the byte stream of the MCP host into message texts. The first meaningful byte fixes the
// framing for the rest of the process: "{" or "[" means one JSON text per line, anything else
// means header blocks with a Content-Length. Replies use the same framing.
class FrameReader {
public:
    enum class Framing { undetermined, line, contentLength };

    // A frame larger than this is skipped as it arrives, never buffered whole.
    static constexpr std::size_t defaultMaxFrameBytes = 16 * 1024 * 1024;

    explicit FrameReader(int inputFd = 0, std::size_t maxFrameBytes = defaultMaxFrameBytes);

    // The next complete frame, waiting for input as needed; absent once the input has ended and
    // no further frame can be formed.
    std::optional<std::string> next();

    Framing framing() const { return framing_; }

private:
    void detectFramingIfNeeded();
    std::optional<std::string> extractLine();
    std::optional<std::string> extractContentLengthFrame();
    std::optional<std::string> takeTrailingLine();
    // Drops what an oversized frame still has in the buffer; true when the skip is over.
    bool discardOversized();
    // Appends what the input has; false at the end of input.
    bool readMore();

    int input_;
    std::size_t maxFrameBytes_;
    Framing framing_ = Framing::undetermined;
    std::string buffer_;
    // Line framing: where the next line begins; the lines before it are served. Zero whenever
    // anything but the line search reads the buffer.
    std::size_t lineStart_ = 0;
    // Skipping an oversized frame: a line up to its line feed, a header block up to its
    // terminator, or this many body bytes.
    enum class Skip { none, line, header, body } skip_ = Skip::none;
    std::uint64_t skipBodyBytes_ = 0;
};

} // namespace quarry
