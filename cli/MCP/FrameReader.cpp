/*
 * Cuts the byte stream of a file descriptor into messages, either one per line or behind a
 * Content-Length header. The first non-blank byte picks the framing, which then stays for the life
 * of the reader. `read` drives the rest: it finishes a pending skip, tries to extract a frame from
 * the shared buffer, and only then waits for more input. A message over the limit is dropped piece
 * by piece while its first bytes are kept, and is then reported as an oversized frame, so the
 * messages after it can still be read.
 */
#include "cli/MCP/FrameReader.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>
#include <utility>

#include <unistd.h>

#include "QuarryCore/Text/Text.h"

namespace quarry {
using namespace Text;

namespace {

constexpr std::string_view headerTerminator = "\r\n\r\n";

bool isBlankByte(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

std::string trimSpacesAndTabs(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
    return std::string(s.substr(b, e - b));
}

// An optional sign and one or more digits, nothing else, within 64 bits; else 0. A negative
// length also counts as 0, so no arithmetic on it can reach outside the buffer.
std::uint64_t declaredLength(std::string_view text) {
    if (text.empty()) return 0;
    bool negative = false;
    // `from_chars` accepts no leading plus, so the sign is taken off by hand. The digit check
    // below then turns down a second sign, as in "+-5".
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return 0;
    if (negative) return 0;
    return static_cast<std::uint64_t>(value);
}

} // namespace

FrameReader::FrameReader(int inputFd, std::size_t maxFrameBytes)
    : input_(inputFd), maxFrameBytes_(maxFrameBytes) {}

// An extractor returns nothing both when it needs more bytes and when it met an oversized message;
// `skip_` and `skipped_` tell the two apart.
std::optional<FrameReader::Frame> FrameReader::read() {
    for (;;) {
        if (discardOversized()) {
            if (skipped_) {
                skipped_ = false;
                // Taking the head out by exchange leaves it empty, so the next oversized message
                // starts its own.
                return Frame{std::exchange(skippedHead_, {}), true};
            }
            detectFramingIfNeeded();
            std::optional<std::string> frame;
            if (framing_ == Framing::line)
                frame = extractLine();
            else if (framing_ == Framing::contentLength)
                frame = extractContentLengthFrame();
            if (frame) return Frame{std::move(*frame)};
            // Goes round again before reading: the end of the skipped message may already be in
            // the buffer, and waiting for input first could block although there is something to
            // report.
            if (skip_ != Skip::none || skipped_) continue;
        }
        if (!readMore()) break;
    }
    // At the end of input an incomplete header-framed message or an unfinished skip is dropped. In
    // line framing the last line counts even without a line break; `extractLine` has already
    // erased the served lines, so the buffer holds just that line.
    if (framing_ == Framing::contentLength || skip_ != Skip::none) {
        buffer_.clear();
        return std::nullopt;
    }
    if (auto line = takeTrailingLine()) return Frame{std::move(*line)};
    return std::nullopt;
}

// Passes over oversized frames without a word; `read` is the call that reports them.
std::optional<std::string> FrameReader::next() {
    while (auto frame = read())
        if (!frame->oversized) return std::move(frame->text);
    return std::nullopt;
}

// Takes only what still fits, so the kept part is bounded however long the message runs. If
// `keptHeadBytes` were 100 and 90 were held, a piece of 50 would add 10.
void FrameReader::keepHead(std::string_view bytes) {
    if (skippedHead_.size() < keptHeadBytes)
        skippedHead_.append(bytes.substr(0, keptHeadBytes - skippedHead_.size()));
}

// False stands for the end of input and for a failed read alike; a read interrupted by a signal is
// tried again.
bool FrameReader::readMore() {
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(input_, chunk, sizeof chunk);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return false;
    }
}

// True means the buffer starts at fresh input and extraction may go on; false means the skip has
// used up what it could and needs more bytes.
bool FrameReader::discardOversized() {
    switch (skip_) {
    case Skip::none:
        return true;
    case Skip::line: {
        auto lf = buffer_.find('\n');
        if (lf == std::string::npos) {
            keepHead(buffer_);
            buffer_.clear();
            return false;
        }
        keepHead(std::string_view(buffer_).substr(0, lf));
        buffer_.erase(0, lf + 1);
        break;
    }
    // No header bytes are kept, so such a frame is reported with an empty head.
    case Skip::header: {
        auto end = buffer_.find(headerTerminator);
        if (end == std::string::npos) {
            // Keep a possible start of the terminator for the next read.
            if (buffer_.size() > 3) buffer_.erase(0, buffer_.size() - 3);
            return false;
        }
        buffer_.erase(0, end + headerTerminator.size());
        break;
    }
    case Skip::body: {
        // With 100 bytes left to skip and 60 in the buffer, all 60 go and 40 remain for the next
        // round.
        auto n = static_cast<std::uint64_t>(buffer_.size());
        if (n < skipBodyBytes_) {
            keepHead(buffer_);
            skipBodyBytes_ -= n;
            buffer_.clear();
            return false;
        }
        keepHead(std::string_view(buffer_).substr(0, static_cast<std::size_t>(skipBodyBytes_)));
        buffer_.erase(0, static_cast<std::size_t>(skipBodyBytes_));
        skipBodyBytes_ = 0;
        break;
    }
    }
    skip_ = Skip::none;
    skipped_ = true;
    return true;
}

// With nothing but blanks so far the framing stays undetermined and is tried again after the next
// read.
void FrameReader::detectFramingIfNeeded() {
    if (framing_ != Framing::undetermined) return;
    for (char c : buffer_) {
        if (isBlankByte(c)) continue;
        framing_ = (c == '{' || c == '[') ? Framing::line : Framing::contentLength;
        return;
    }
}

std::optional<std::string> FrameReader::extractLine() {
    for (;;) {
        auto lf = buffer_.find('\n', lineStart_);
        if (lf == std::string::npos) {
            // The lines served are dropped at once, not each as it is served.
            buffer_.erase(0, lineStart_);
            lineStart_ = 0;
            // Too long already with no line break in sight: the bytes are let go now, and the skip
            // runs until the break arrives.
            if (buffer_.size() > maxFrameBytes_) {
                skippedHead_.clear();
                keepHead(buffer_);
                buffer_.clear();
                skip_ = Skip::line;
            }
            return std::nullopt;
        }
        const std::size_t length = lf - lineStart_;
        std::string text = trimWhitespaceAndNewlines(
            sanitizedUTF8(std::string_view(buffer_).substr(lineStart_, length)));
        // The whole line is here, so it is marked as skipped at once and needs no skip state. The
        // limit applies to the raw bytes, before cleaning and trimming.
        if (length > maxFrameBytes_) {
            skippedHead_.assign(buffer_, lineStart_, std::min(length, keptHeadBytes));
            skipped_ = true;
            lineStart_ = lf + 1;
            return std::nullopt;
        }
        lineStart_ = lf + 1;
        // Blank lines are not messages; the loop moves on to the next line.
        if (!text.empty()) return text;
    }
}

std::optional<std::string> FrameReader::takeTrailingLine() {
    std::string text = trimWhitespaceAndNewlines(sanitizedUTF8(buffer_));
    buffer_.clear();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> FrameReader::extractContentLengthFrame() {
    auto end = buffer_.find(headerTerminator);
    if (end == std::string::npos) {
        // The caller discards it; a skip finished here would leave the bytes behind it unread
        // until more input came.
        if (buffer_.size() > maxFrameBytes_) {
            skippedHead_.clear();
            skip_ = Skip::header;
        }
        return std::nullopt;
    }
    // A header block over the limit is skipped whether or not its end has arrived yet.
    if (end > maxFrameBytes_) {
        skippedHead_.clear();
        skip_ = Skip::header;
        return std::nullopt;
    }
    std::string header = sanitizedUTF8(std::string_view(buffer_).substr(0, end));
    std::uint64_t length = 0;
    std::size_t start = 0;
    // Walks the header lines. The name matches in any letter case, a repeated field overrides the
    // earlier one, and a header without the field leaves the length at 0, which yields an empty
    // frame.
    while (start <= header.size()) {
        auto crlf = header.find("\r\n", start);
        std::string_view line = std::string_view(header).substr(
            start, crlf == std::string::npos ? std::string::npos : crlf - start);
        if (!line.empty()) {
            std::string lower = lowercased(line);
            constexpr std::string_view name = "content-length:";
            if (lower.starts_with(name)) {
                auto colon = line.find(':');
                length = declaredLength(trimSpacesAndTabs(line.substr(colon + 1)));
            }
        }
        if (crlf == std::string::npos) break;
        start = crlf + 2;
    }
    std::size_t bodyStart = end + headerTerminator.size();
    if (length > maxFrameBytes_) {
        // Only the header is erased, so the buffer starts at the body when the skip begins to
        // count.
        buffer_.erase(0, bodyStart);
        skippedHead_.clear();
        skip_ = Skip::body;
        skipBodyBytes_ = length;
        return std::nullopt;
    }
    // `bodyStart` cannot exceed the buffer size, because the terminator was found, so the
    // subtraction does not wrap. With the body at 20, a length of 50 and 60 bytes buffered, 40 are
    // there and the header stays to be parsed again.
    if (buffer_.size() - bodyStart < length) return std::nullopt;
    // The body is cut by raw bytes before it is cleaned, since the declared length counts bytes as
    // sent.
    std::string body = sanitizedUTF8(std::string_view(buffer_).substr(bodyStart, length));
    buffer_.erase(0, bodyStart + length);
    return body;
}

} // namespace quarry
