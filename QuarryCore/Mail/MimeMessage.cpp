/*
 * Turns a message into the bytes of a two-part e-mail, or into an error text. render() first
 * checks every header value, the addresses and the token, and only then writes, because the
 * helpers that build the header lines insert addresses and the token without checking them again.
 * Names and the subject go out plain when they are short printable ASCII and as encoded words
 * otherwise; both bodies go through quotedPrintable(). The functions share no state, so the same
 * message and token give the same bytes.
 */
#include "QuarryCore/Mail/MimeMessage.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>

#include "QuarryCore/Encoding/Base64.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

constexpr std::string_view crlf = "\r\n";
// Bytes of UTF-8 in one encoded word: 45 bytes are 60 Base64 characters, and with the 12 of
// "=?UTF-8?B?" and "?=" the word stays within 75.
constexpr std::size_t wordBytes = 45;
constexpr std::size_t foldedLineLimit = 78;
constexpr std::size_t qpLineLimit = 76;
constexpr std::size_t addressLimit = 254;

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Tabs and line breaks count as unprintable here, so a value that holds one is encoded; an empty
// text passes.
bool isPrintableASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e) return false;
    return true;
}

// The length of the UTF-8 sequence that starts with `lead`.
std::size_t sequenceLength(unsigned char lead) {
    // The top bits of the first byte tell the length: 0xC3 shifted right by 5 is 6, so "é" takes
    // two bytes. The final 1 keeps the loop in encodedWords moving forward on a byte that starts
    // no sequence.
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) return 2;
    if ((lead >> 4) == 0xe) return 3;
    if ((lead >> 3) == 0x1e) return 4;
    return 1;
}

// "Name: value" as one line when it is plain printable ASCII that fits, else encoded words.
std::string unstructured(std::string_view name, std::string_view value) {
    const std::string prefix = std::string(name) + ": ";
    // A plain "=?" could be taken by the reader for the start of an encoded word, so such a value
    // is encoded as well. The limit covers the whole line: "Subject: " takes 9 characters, which
    // leaves 69 for a plain subject.
    if (isPrintableASCII(value) && value.find("=?") == std::string_view::npos &&
        prefix.size() + value.size() <= foldedLineLimit)
        return prefix + std::string(value);
    return prefix + MimeWriter::encodedWords(value);
}

// A display name: a quoted string when it is short printable ASCII, else encoded words.
std::string phrase(std::string_view name) {
    if (isPrintableASCII(name) && name.find("=?") == std::string_view::npos && name.size() <= 60) {
        std::string out = "\"";
        for (char c : name) {
            // Inside a quoted string these two characters need a backslash, or a quote in the name
            // would end the string early.
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }
    return MimeWriter::encodedWords(name);
}

// Gives the bare address when the name is absent or blank, else the name followed by the address
// in angle brackets. The address is inserted as it stands, so render() must have accepted it
// before.
std::string mailbox(const MailMailbox& box) {
    if (!box.name || Text::trimWhitespace(*box.name).empty()) return box.address;
    return phrase(Text::trimWhitespace(*box.name)) + " <" + box.address + ">";
}

// Text with every line end made "\n" and any invalid UTF-8 replaced.
std::string normalisedText(std::string_view text) {
    const std::string clean = Text::sanitizedUTF8(text);
    std::string out;
    out.reserve(clean.size());
    for (std::size_t i = 0; i < clean.size(); ++i) {
        // A CRLF pair and a lone "\r" both become one "\n"; the extra step skips the second half
        // of the pair.
        if (clean[i] == '\r') {
            out += '\n';
            if (i + 1 < clean.size() && clean[i + 1] == '\n') ++i;
        } else {
            out += clean[i];
        }
    }
    return out;
}

// The token goes unquoted into the Message-ID and the boundary, so nothing but letters and digits
// may pass, and the length cap keeps the boundary line short.
bool isToken(std::string_view token) {
    if (token.empty() || token.size() > 64) return false;
    for (unsigned char c : token)
        if (!std::isalnum(c)) return false;
    return true;
}

} // namespace

bool MimeWriter::isAcceptedAddress(std::string_view address) {
    if (address.empty() || address.size() > addressLimit) return false;
    const auto at = address.find('@');
    // A missing "@", an empty local part and a second "@" are all refused, so the first "@" found
    // later is the only one.
    if (at == std::string_view::npos || at == 0 ||
        address.find('@', at + 1) != std::string_view::npos)
        return false;
    const auto domain = address.substr(at + 1);
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' ||
        domain.find("..") != std::string_view::npos)
        return false;
    for (unsigned char c : address) {
        // Works on unsigned bytes, so every byte of a non-ASCII character is at least 0x80 and is
        // refused along with spaces and control characters.
        if (c <= 0x20 || c >= 0x7f) return false;
        if (std::string_view("<>()[]\\,;:\"").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string MimeWriter::dateHeader(Timestamp at) {
    static constexpr std::array<const char*, 7> days{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> months{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The time is broken down in UTC, which is what the fixed "+0000" states. Day and month names
    // come from the tables above, so the process locale cannot change them.
    const std::time_t seconds = static_cast<std::time_t>(at.floorSeconds());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d +0000",
                  days[static_cast<std::size_t>(parts.tm_wday)], parts.tm_mday,
                  months[static_cast<std::size_t>(parts.tm_mon)], parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return buffer;
}

std::string MimeWriter::encodedWords(std::string_view text) {
    const std::string clean = Text::sanitizedUTF8(text);
    std::string out;
    std::size_t start = 0;
    while (start < clean.size()) {
        std::size_t end = start;
        // Takes whole characters while they fit in 45 bytes: 15 of three bytes each, or 11 of four
        // bytes (44). A character has at most four bytes, so each round takes at least one and the
        // outer loop ends.
        while (end < clean.size()) {
            const std::size_t next = end + sequenceLength(static_cast<unsigned char>(clean[end]));
            if (next - start > wordBytes) break;
            end = next;
        }
        // The line break and space fold the header. Readers drop the white space between
        // neighbouring encoded words, so the text joins up again without a gap.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?" + Base64::encode(std::string_view(clean).substr(start, end - start)) +
               "?=";
        start = end;
    }
    return out;
}

std::string MimeWriter::quotedPrintable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    const std::string clean = normalisedText(text);
    std::string out;
    std::size_t column = 0;
    // Adds a piece without ever splitting it, so an escape such as "=3D" stays on one line. With
    // 74 characters on the line, a three-character escape would pass 75, so the soft break comes
    // first and its "=" is the 75th.
    const auto put = [&](std::string_view piece) {
        // A soft break keeps room for its "=" at the end of the line.
        if (column + piece.size() > qpLineLimit - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < clean.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(clean[i]);
        // A line end of the text is written as a real CRLF and starts the column count afresh;
        // escaping it would lose the break as a line end.
        if (c == '\n') {
            out += crlf;
            column = 0;
            continue;
        }
        // A space or tab at the end of a line is escaped as "=20" or "=09", because mail servers
        // may strip trailing white space. The end of the whole text counts as a line end too.
        const bool lineEnds = i + 1 == clean.size() || clean[i + 1] == '\n';
        const bool literal =
            (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
        if (literal) {
            const char one[1] = {static_cast<char>(c)};
            put(std::string_view(one, 1));
        } else {
            // One byte becomes "=" and two upper-case hex digits, so "é" turns into "=C3=A9".
            const char escaped[3] = {'=', hex[c >> 4], hex[c & 0xf]};
            put(std::string_view(escaped, 3));
        }
    }
    return out;
}

// All checks come before the first write, so a refused message returns with empty bytes and an
// empty identifier, and the caller has to look at ok() first.
MimeRenderResult MimeWriter::render(const MimeMessage& message, std::string_view uniqueToken) {
    MimeRenderResult result;
    const auto refuse = [&](std::string text) {
        result.error = std::move(text);
        return result;
    };
    // Stands in for an absent name. The array below holds pointers, so this string has to live as
    // long as the loop that reads them.
    const std::string noName;
    const std::array<std::pair<const char*, const std::string*>, 5> values{{
        {"From", &message.from.address},
        {"From", message.from.name ? &*message.from.name : &noName},
        {"To", &message.to.address},
        {"To", message.to.name ? &*message.to.name : &noName},
        {"Subject", &message.subject},
    }};
    for (const auto& [name, value] : values)
        if (hasLineBreak(*value))
            return refuse(std::string("The ") + name +
                          " header would hold a line break, so the message was not sent.");
    if (!isAcceptedAddress(message.from.address))
        return refuse("The sender address \"" + Text::sanitizedUTF8(message.from.address) +
                      "\" is not an e-mail address.");
    if (!isAcceptedAddress(message.to.address))
        return refuse("The recipient address \"" + Text::sanitizedUTF8(message.to.address) +
                      "\" is not an e-mail address.");
    if (!isToken(uniqueToken)) return refuse("The message could not be given an identifier.");

    const std::string token(uniqueToken);
    // Relies on the address check above: without an "@", find() would return npos, adding 1 would
    // wrap to 0, and the whole address would be taken as the domain.
    const std::string domain = message.from.address.substr(message.from.address.find('@') + 1);
    // "=_" never occurs in quoted-printable text, so no part can contain the boundary.
    const std::string boundary = "=_quarry_" + token;
    result.messageId = "<" + token + "@" + domain + ">";

    std::string& out = result.bytes;
    const auto header = [&](const std::string& line) {
        out += line;
        out += crlf;
    };
    header("Date: " + dateHeader(message.date));
    header("From: " + mailbox(message.from));
    header("To: " + mailbox(message.to));
    header(unstructured("Subject", message.subject));
    header("Message-ID: " + result.messageId);
    header("MIME-Version: 1.0");
    // Marks the message as sent by a program, so that mail servers send no vacation replies.
    header("Auto-Submitted: auto-generated");
    header("Content-Type: multipart/alternative; boundary=\"" + boundary + "\"");
    // This empty line ends the message headers; a header written after it would be read as body
    // text.
    out += crlf;
    // Writes the delimiter, the part's own headers, an empty line and the encoded body. The final
    // CRLF puts the next delimiter at the start of a line, even when the body has no line end of
    // its own.
    const auto part = [&](const char* type, std::string_view body) {
        header("--" + boundary);
        header(std::string("Content-Type: ") + type + "; charset=UTF-8");
        header("Content-Transfer-Encoding: quoted-printable");
        out += crlf;
        out += quotedPrintable(body);
        out += crlf;
    };
    // The order matters: in multipart/alternative the last form a reader can show is preferred, so
    // HTML must follow the plain text.
    part("text/plain", message.text);
    part("text/html", message.html);
    // The two extra hyphens mark the end of the last part.
    header("--" + boundary + "--");
    return result;
}

} // namespace quarry
