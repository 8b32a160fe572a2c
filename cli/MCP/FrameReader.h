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
    // How much of a skipped frame is kept: enough for the members a request starts with.
    static constexpr std::size_t keptHeadBytes = 4096;

    // A frame as read: its text, or for one skipped for its size, the first bytes it had (from
    // which its id may still be read).
    struct Frame {
        std::string text;
        bool oversized = false;
    };

    explicit FrameReader(int inputFd = 0, std::size_t maxFrameBytes = defaultMaxFrameBytes);

    // The next complete frame or the next skipped one, waiting for input as needed; absent once
    // the input has ended and no further frame can be formed.
    std::optional<Frame> read();
    // The next complete frame, passing over skipped ones.
    std::optional<std::string> next();

    Framing framing() const { return framing_; }
    std::size_t maxFrameBytes() const { return maxFrameBytes_; }

private:
    void detectFramingIfNeeded();
    std::optional<std::string> extractLine();
    std::optional<std::string> extractContentLengthFrame();
    std::optional<std::string> takeTrailingLine();
    // Drops what an oversized frame still has in the buffer; true when the skip is over.
    bool discardOversized();
    // Keeps the start of a frame being skipped.
    void keepHead(std::string_view bytes);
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
    // The first bytes of the frame skipped; `skipped_` once its skip is over and not yet told.
    std::string skippedHead_;
    bool skipped_ = false;
};

} // namespace quarry
