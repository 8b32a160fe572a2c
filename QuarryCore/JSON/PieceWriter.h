#pragma once

// One JSON document handed on in pieces as it is written, so that a document of any size holds
// one piece of its text at a time; the pieces joined are the text the whole-document writer
// gives.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/CompactWriter.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/JSONWriter.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::json {

class PieceWriter {
public:
    // Takes the next piece; false stops the document.
    using Write = std::function<bool(std::string_view)>;
    // Thrown by `flush` when `write` stopped the document.
    struct Stopped {};
    // The text goes on in pieces of about this size.
    static constexpr std::size_t pieceSize = std::size_t{1} << 16;

    explicit PieceWriter(const Write& write) : write_(write), writer_(text_) {}
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    Writer& writer() { return writer_; }
    // Hands on what is written once it fills a piece (or always, at the end).
    void flush(bool always = false) {
        if (text_.empty() || (!always && text_.size() < pieceSize)) return;
        if (!write_(text_)) throw Stopped{};
        text_.clear();
    }

private:
    const Write& write_;
    std::string text_;
    Writer writer_;
};

// The same for the compact text CompactWriter writes (into a string that starts empty).
class CompactPieceWriter {
public:
    using Write = PieceWriter::Write;
    using Stopped = PieceWriter::Stopped;
    static constexpr std::size_t pieceSize = PieceWriter::pieceSize;

    explicit CompactPieceWriter(const Write& write) : write_(write), writer_(text_) {}
    CompactPieceWriter(const CompactPieceWriter&) = delete;
    CompactPieceWriter& operator=(const CompactPieceWriter&) = delete;

    CompactWriter& writer() { return writer_; }
    void flush(bool always = false) {
        const std::size_t n = writer_.writtenSize();
        if (n == 0 || (!always && n < pieceSize)) return;
        bool stopped = false;
        writer_.handOn([&](std::string_view text) { stopped = !write_(text); });
        if (stopped) throw Stopped{};
    }

private:
    const Write& write_;
    std::string text_;
    CompactWriter writer_;
};

// Appends `s` escaped as the writer escapes a string's text, without the quotes: a long string
// escaped a piece at a time gives the text of the whole when no piece ends inside a character.
// Throws EncodeError as the writer does.
inline void appendEscaped(std::string& out, std::string_view s) {
    const std::size_t at = out.size();
    appendQuoted(out, s);
    out.pop_back();
    out.erase(at, 1);
}

// The compact text of `record` before and after the value of its member `M`, so that the value
// can come from elsewhere between them; absent when the text would not read back. Throws
// EncodeError as CompactWriter does.
template <auto M, class T>
std::optional<std::pair<std::string, std::string>> compactTextAround(const T& record) {
    // No text of the writer's holds a control character unescaped, so the escaped marker is
    // found only where it was put.
    static constexpr std::string_view marker = "\x01"
                                               "value"
                                               "\x01";
    std::string text;
    {
        CompactWriter writer(text);
        encodeRecordStreaming<M>(writer, record, [&] { writer.string(marker); });
        if (writer.unreadable()) return std::nullopt;
    }
    std::string quoted;
    appendCompactQuoted(quoted, marker);
    const auto at = text.find(quoted);
    if (at == std::string::npos) return std::nullopt;
    return std::pair{text.substr(0, at), text.substr(at + quoted.size())};
}

// Appends `s` escaped as CompactWriter escapes a string's text, without the quotes; throws
// EncodeError when `s` is not valid UTF-8, as the writer does.
inline void appendCompactEscaped(std::string& out, std::string_view s) {
    if (!Text::isValidUTF8(s)) throw EncodeError("text that is not valid UTF-8 has no JSON form");
    const std::size_t at = out.size();
    appendCompactQuoted(out, s);
    out.pop_back();
    out.erase(at, 1);
}

} // namespace quarry::json
