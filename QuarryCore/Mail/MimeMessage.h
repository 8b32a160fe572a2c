#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/JSON/Timestamp.h"

namespace quarry {

// One mailbox: an address and the name shown beside it.
struct MailMailbox {
    std::string address;
    std::optional<std::string> name;

    bool operator==(const MailMailbox&) const = default;
};

// What one e-mail says: the envelope's two mailboxes, the subject, the moment it was written and
// the same content as plain text and as HTML. Texts are UTF-8 with "\n" line ends.
struct MimeMessage {
    MailMailbox from;
    MailMailbox to;
    std::string subject;
    Timestamp date;
    std::string text;
    std::string html;

    bool operator==(const MimeMessage&) const = default;
};

// The bytes of a message as they go on the wire, or why it cannot be written.
struct [[nodiscard]] MimeRenderResult {
    std::string bytes;
    std::string messageId;
    std::optional<std::string> error;

    bool ok() const { return !error.has_value(); }
};

// Writes a message as RFC 5322 headers over a multipart/alternative body (plain text, then
// HTML), both parts UTF-8 in quoted-printable, so that every line ends in CRLF and stays far
// below 998 bytes whatever the content. Non-ASCII names and subjects become RFC 2047 encoded
// words. A header value with a line break is refused rather than sent: it would let a name or
// subject add headers of its own.
struct MimeWriter {
    // `uniqueToken` (letters and digits) makes the part boundary and the Message-ID.
    static MimeRenderResult render(const MimeMessage& message, std::string_view uniqueToken);

    // A bare address the writer accepts: ASCII, one "@", a local part and a dotted domain,
    // without spaces, quotes, angle brackets or control characters.
    static bool isAcceptedAddress(std::string_view address);
    // "Tue, 03 Mar 2026 08:00:00 +0000".
    static std::string dateHeader(Timestamp at);
    // The text as "=?UTF-8?B?...?=" words of at most 75 characters each, joined by CRLF and a
    // space; each word holds whole characters.
    static std::string encodedWords(std::string_view text);
    // The text in quoted-printable with CRLF line ends and lines of at most 76 characters.
    static std::string quotedPrintable(std::string_view text);
};

} // namespace quarry
