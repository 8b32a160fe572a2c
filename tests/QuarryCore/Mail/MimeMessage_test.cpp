/*
 * Checks that outgoing mail renders to well-formed MIME and that lead notices are worded and
 * escaped as intended. The MimeWriter tests begin with one valid message, change some fields and
 * inspect the result, either directly, by decoding its encoded words, or through a separate MIME
 * reader. The LeadMailContent tests cover the wording helpers first and then send finished content
 * through the writer. That last path joins the two halves: the writer refuses line breaks in
 * header values, so the content side has to clean monitor names before they reach a subject.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "QuarryCore/Encoding/Base64.h"
#include "QuarryCore/Mail/LeadMailContent.h"
#include "QuarryCore/Mail/MimeMessage.h"
#include "QuarryCore/Text/Text.h"
#include "tests/support/MimeReader.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Valid baseline, built anew on each call so that a test can alter its copy freely. The sender
// name and subject hold non-ASCII characters, which forces header encoding. Sender and recipient
// use different domains, so a Message-ID check can tell which of the two was used.
MimeMessage message() {
    return {{"quarry@example.com", "Zoë's Alerts"},
            {"me@example.org", std::nullopt},
            "3 new leads \xC2\xB7 Désigners",
            Timestamp::fromSeconds(1'800'000'000),
            "hello\n",
            "<p>hello</p>\n"};
}

// A line break inside a header value would start a new header line, here a Bcc. The rows cover
// CRLF, a lone LF and a lone CR, since a check for just one form would let the others through.
// Refusal means an error that mentions the line break and no partial output.
TEST(MimeWriter, ALineBreakInAnyHeaderValueIsRefusedAndNothingIsWritten) {
    struct Row {
        const char* label;
        void (*spoil)(MimeMessage&);
    };
    for (const auto& row : std::vector<Row>{
             {"subject", [](MimeMessage& m) { m.subject = "Hi\r\nBcc: victim@example.com"; }},
             {"subject LF", [](MimeMessage& m) { m.subject = "Hi\nBcc: x@example.com"; }},
             {"from name", [](MimeMessage& m) { m.from.name = "Q\rBcc: x@example.com"; }},
             {"from", [](MimeMessage& m) { m.from.address = "a@example.com\r\nBcc: x@y.z"; }},
             {"to", [](MimeMessage& m) { m.to.address = "b@example.com\nBcc: x@y.z"; }},
         }) {
        // Starting from a new message per row leaves one spoiled field, so a refusal can be traced
        // to the field named in the label.
        auto m = message();
        row.spoil(m);
        const auto rendered = MimeWriter::render(m, "abc123");
        EXPECT_FALSE(rendered.ok()) << row.label;
        EXPECT_TRUE(rendered.bytes.empty()) << row.label;
        EXPECT_NE(rendered.error->find("line break"), std::string::npos) << row.label;
    }
    // An address can also be refused for its form, without containing a line break.
    auto bad = message();
    bad.to.address = "not an address";
    EXPECT_FALSE(MimeWriter::render(bad, "abc123").ok());
}

// RFC 2047 limits an encoded word to 75 characters, so long text is split into several, folded
// with CRLF and a space. A reader may decode each word separately, so a multi-byte character must
// not straddle two words. The 200-byte row has to split: 75 less 12 framing characters leaves 63,
// which holds 60 Base64 characters or 45 bytes, so at least five words are needed.
TEST(MimeWriter, EncodedWordsStayShortAndHoldWholeCharacters) {
    for (const std::string& text :
         {std::string("Désigners"), std::string(40, 'a') + "\xF0\x9F\x98\x80",
          std::string(200, 'x'),
          std::string("日本語のデザイナー募集中です") + "日本語のデザイナー募集中です"}) {
        const auto words = MimeWriter::encodedWords(text);
        std::string decoded;
        std::size_t start = 0;
        while (start <= words.size()) {
            auto end = words.find("\r\n ", start);
            if (end == std::string::npos) end = words.size();
            const auto word = words.substr(start, end - start);
            EXPECT_LE(word.size(), 75u) << word;
            ASSERT_TRUE(word.starts_with("=?UTF-8?B?") && word.ends_with("?=")) << word;
            // The prefix takes 10 characters and the closing mark 2, so the payload starts at 10
            // and is 12 shorter than the word.
            const auto bytes = Base64::decode(word.substr(10, word.size() - 12));
            ASSERT_TRUE(bytes);
            EXPECT_TRUE(Text::isValidUTF8(*bytes)) << word;
            decoded += *bytes;
            // Skips the three-character fold. After the last word, end equals the size, so start
            // moves past it and the loop stops.
            start = end + 3;
        }
        EXPECT_EQ(decoded, text);
    }
}

TEST(MimeWriter, LongLinesTrailingSpacesAndNonASCIINamesSurviveAnIndependentReader) {
    TemporaryHome home;
    auto m = message();
    // Covers what transport tends to damage: a line far over the 998-character limit of mail,
    // trailing spaces and a trailing tab, and an equals sign, which quoted-printable uses as its
    // escape.
    m.text = std::string(5000, 'w') + "\nends with spaces   \n=sign and tab\t\n";
    m.html = "<p>" + std::string(3000, 'h') + "</p>\n";
    m.subject = std::string(120, 's') + " \xC3\xA9";
    const auto rendered = MimeWriter::render(m, "tok42");
    ASSERT_TRUE(rendered.ok()) << *rendered.error;
    // The Message-ID is the given token joined to the sender's domain, example.com, not the
    // recipient's example.org.
    EXPECT_EQ(rendered.messageId, "<tok42@example.com>");
    const auto read = readMime(rendered.bytes, home.base());
    // Stops here if the reader itself failed, because the lookups below throw when a key is
    // absent.
    ASSERT_FALSE(read.contains("readerFailed")) << read;
    EXPECT_TRUE(read.at("defects").as_array().empty()) << read;
    EXPECT_FALSE(read.at("bareLineFeed").as_bool());
    EXPECT_FALSE(read.at("bareCarriageReturn").as_bool());
    EXPECT_LE(read.at("longestLine").to_number<int>(), 84);
    EXPECT_EQ(read.at("headers").at("From"), "Zoë's Alerts <quarry@example.com>");
    EXPECT_EQ(read.at("headers").at("Subject").as_string(), m.subject);
    EXPECT_EQ(read.at("headers").at("Date"), "Fri, 15 Jan 2027 08:00:00 +0000");
    // Plain text is part 0 and HTML part 1. Both must come back exactly, including trailing white
    // space and the final newline.
    EXPECT_EQ(read.at("parts").at(0).at("text").as_string(), m.text);
    EXPECT_EQ(read.at("parts").at(1).at("text").as_string(), m.html);
    EXPECT_EQ(read.at("parts").at(0).at("charset"), "utf-8");
}

// Ages round down to the largest whole unit: 3599 seconds is 59 minutes, not an hour, and 86399
// seconds is 23 hours. The -30 row puts the time half a minute after now, and a future time also
// reads as just now.
TEST(LeadMailContent, AgesAddressesAndCountsReadAsAPersonWouldSayThem) {
    const auto now = Timestamp::fromSeconds(1'800'000'000);
    for (const auto& [seconds, text] :
         std::vector<std::pair<int, std::string>>{{-30, "just now"},
                                                  {59, "just now"},
                                                  {60, "1 min ago"},
                                                  {3599, "59 min ago"},
                                                  {3600, "1 h ago"},
                                                  {86399, "23 h ago"},
                                                  {86400, "1 day ago"},
                                                  {3 * 86400, "3 days ago"}})
        EXPECT_EQ(LeadMailContent::age(now.addingSeconds(-seconds), now), text) << seconds;

    // The same lead is changed step by step, so the order matters. A usable URL is returned as it
    // is. A script scheme or a quote mark, which could end an HTML attribute, makes the address be
    // rebuilt from handle and post id. With an unusable handle the form without a handle is used,
    // and with a non-numeric id as well there is no address.
    LeadDigestLead lead{};
    lead.postId = "1790";
    lead.handle = "alice";
    lead.url = "https://x.com/alice/status/1790";
    EXPECT_EQ(LeadMailContent::postAddress(lead), lead.url);
    lead.url = "javascript:alert(1)";
    EXPECT_EQ(LeadMailContent::postAddress(lead), "https://x.com/alice/status/1790");
    lead.url = "https://x.com/a\"onmouseover=\"x";
    EXPECT_EQ(LeadMailContent::postAddress(lead), "https://x.com/alice/status/1790");
    lead.handle = "<b>";
    EXPECT_EQ(LeadMailContent::postAddress(lead), "https://x.com/i/web/status/1790");
    lead.postId = "12a";
    EXPECT_FALSE(LeadMailContent::postAddress(lead));

    EXPECT_EQ(LeadMailContent::leadCount(1), "1 new lead");
    EXPECT_EQ(LeadMailContent::leadCount(3), "3 new leads");
    // By now the lead has no usable address, yet the notice is still built. Names are escaped in
    // the HTML, while the subject is plain text and keeps its bare ampersand.
    lead.displayName = "<i>Eve</i>";
    const auto content = LeadMailContent::instant("A & B", {lead}, now);
    EXPECT_EQ(content.subject, "1 new lead \xC2\xB7 A & B");
    EXPECT_NE(content.html.find("&lt;i&gt;Eve&lt;/i&gt;"), std::string::npos);
    EXPECT_NE(content.html.find("A &amp; B"), std::string::npos);
    EXPECT_EQ(content.html.find("<i>"), std::string::npos);
}

TEST(LeadMailContent, AMonitorNameWithLineBreaksOrControlsNeverGetsTheMailRefused) {
    const auto now = Timestamp::fromSeconds(1'800'000'000);
    LeadDigestLead lead{};
    lead.postId = "1790";
    lead.handle = "alice";
    lead.caughtAt = now;
    // Names an older build saved unchecked.
    const std::string forged = "Leads\r\nBcc: everyone@example.com";
    // Holds an escape character, a bell and a tab, none of them a line break, so the writer's line
    // break rule alone would not show whether they were cleaned.
    const std::string titled = "Ops \x1b]0;owned\x07\tteam";
    const LeadDigestResult digest{true,
                                  now,
                                  std::nullopt,
                                  {{"monitor-a", forged, MonitorEmailDelivery::digest, {lead}},
                                   {"monitor-b", "Designers", MonitorEmailDelivery::digest, {lead}},
                                   {"monitor-c", titled, MonitorEmailDelivery::digest, {lead}}},
                                  3};
    const std::vector<LeadMailContent> contents{LeadMailContent::digest(digest, now),
                                                LeadMailContent::instant(forged, {lead}, now),
                                                LeadMailContent::instant(titled, {lead}, now)};
    // Puts the content into an otherwise valid message, so a refusal by the writer can come only
    // from the generated subject or bodies.
    for (const auto& content : contents) {
        SCOPED_TRACE(content.subject);
        EXPECT_FALSE(Text::hasControlCharacters(content.subject, false));
        auto m = message();
        m.subject = content.subject;
        m.text = content.text;
        m.html = content.html;
        EXPECT_TRUE(MimeWriter::render(m, "abc123").ok());
    }
    // CR and LF each become a space, hence the two spaces after Leads. The tab becomes one space,
    // while the escape and bell characters vanish without leaving any.
    EXPECT_EQ(contents[0].subject, "Daily digest \xC2\xB7 3 new leads \xC2\xB7 Leads  Bcc: "
                                   "everyone@example.com, Designers, Ops ]0;owned team");
    // Every section is there, the sound one included.
    EXPECT_NE(contents[0].text.find("Designers \xC2\xB7 1 new lead\n"), std::string::npos);
    // Cleaning applies to the plain text body too, not just to the subject.
    EXPECT_EQ(contents[0].text.find('\x1b'), std::string::npos);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
