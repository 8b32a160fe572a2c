/*
 * Hands one rendered message to an SMTP server through a libcurl easy handle and turns the outcome
 * into a sentence for the user. `send` checks the settings, builds the URL, sets the options and
 * runs the transfer, during which libcurl calls `readUpload` for the message bytes and `onReply`
 * for each line the server answers. When the transfer fails, `failureText` combines the libcurl
 * result, the last reply code and the collected lines, and the password is masked in that text
 * before it is returned.
 */
#include "QuarryEngine/Mail/SmtpClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "QuarryCore/Text/SecretMask.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Mail/MailSettingsStore.h"
#include "QuarryEngine/Platform/CurlTarget.h"
#include "QuarryEngine/Platform/HttpClient.h"
#include "QuarryEngine/Platform/ServiceURL.h"

namespace quarry {

namespace {

// How far libcurl has read into the message. It only views the bytes, so the caller's message must
// outlive the transfer.
struct Upload {
    std::string_view bytes;
    std::size_t offset = 0;
};

// Copies as much as fits and moves the offset on. A message of 40000 bytes read with room for
// 16384 goes out as 16384, 16384 and 7232 bytes; the next call returns 0, which tells libcurl that
// the body has ended.
size_t readUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->bytes.size() - upload->offset;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->bytes.data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// The server's reply lines as libcurl hands them on; the last one is what an error quotes.
struct Replies {
    std::vector<std::string> lines;
};

size_t onReply(char* data, size_t size, size_t count, void* user) {
    auto* replies = static_cast<Replies*>(user);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // The cap bounds the memory a talkative server can use; lines after the 200th are dropped, yet
    // still reported as consumed below, because any other return value makes libcurl abort the
    // transfer.
    if (replies->lines.size() < 200) replies->lines.push_back(Text::sanitizedUTF8(line));
    return size * count;
}

// "535 5.7.8 Authentication failed" gives "5.7.8 Authentication failed".
std::string replyText(const Replies& replies, long code) {
    const std::string prefix = std::to_string(code);
    // Searches from the newest line back, so the latest reply with this code wins. A "-" after the
    // code marks a line of a multi-line reply and is dropped just like the blank.
    for (auto it = replies.lines.rbegin(); it != replies.lines.rend(); ++it) {
        if (!it->starts_with(prefix)) continue;
        std::string text = it->substr(prefix.size());
        if (!text.empty() && (text.front() == ' ' || text.front() == '-')) text.erase(0, 1);
        return text.substr(0, 300);
    }
    return "";
}

// Code 550 with the text "5.1.1 Unknown user" gives "(550): 5.1.1 Unknown user"; without a
// matching line it gives "(550).".
std::string quoted(const Replies& replies, long code) {
    std::string text = replyText(replies, code);
    return "(" + std::to_string(code) + ")" + (text.empty() ? "." : ": " + text);
}

std::string serverName(const SmtpSettings& settings) {
    return settings.host + ":" + std::to_string(settings.port);
}

std::string failureText(CURLcode rc, long code, const Replies& replies, const char* detail,
                        const SmtpSettings& settings) {
    const std::string server = serverName(settings);
    // libcurl's error buffer is more specific than the general text for the code, but it may be
    // empty.
    const std::string why = detail && *detail ? detail : curl_easy_strerror(rc);
    switch (rc) {
    case CURLE_LOGIN_DENIED:
        // A refused sign-in may come without a reply code; 535, SMTP's code for failed
        // authentication, then stands in.
        return "The mail server refused the sign-in " + quoted(replies, code ? code : 535);
    case CURLE_COULDNT_RESOLVE_HOST:
        return "The mail server " + settings.host + " could not be found: " + why;
    case CURLE_COULDNT_CONNECT:
        return "Could not connect to the mail server at " + server + ": " + why;
    case CURLE_OPERATION_TIMEDOUT:
        return "The mail server at " + server + " did not answer in time: " + why;
    case CURLE_USE_SSL_FAILED:
        return "The mail server at " + server +
               " does not offer STARTTLS, so nothing was sent in the clear.";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "The mail server's certificate could not be verified: " + why;
    case CURLE_SSL_CACERT_BADFILE:
        return "The certificate authorities file could not be read: " + why;
    case CURLE_SSL_CONNECT_ERROR:
        return "The secure connection to the mail server at " + server + " failed: " + why;
    default:
        break;
    }
    // SMTP replies from 400 up are refusals, so 552 is quoted as the server's answer, while 0 or
    // 250 falls through to libcurl's own reason.
    if (code >= 400) return "The mail server refused the message " + quoted(replies, code);
    return "The message could not be sent to the mail server at " + server + ": " + why;
}

} // namespace

std::string SmtpClient::greetingName() {
    char name[256] = {0};
    // The last byte is kept out of the call and stays zero, since a name cut short need not be
    // terminated.
    if (::gethostname(name, sizeof name - 1) != 0 || !*name) return "localhost";
    // The name becomes the path of the URL in `send`, so one such as "my_box" is replaced as a
    // whole instead of being passed on.
    for (const char* c = name; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '-' && *c != '.')
            return "localhost";
    return name;
}

SmtpSendResult SmtpClient::send(const SmtpSettings& settings,
                                const std::optional<std::string>& password,
                                std::string_view message,
                                const std::optional<std::string>& certificateAuthorities,
                                const Deadlines& deadlines) {
    // The settings file may have been edited by hand since it was saved.
    if (auto why = MailSettingsStore::problem(settings)) return {*why};
    if (settings.username && !password)
        return {"No password is saved for the mail server's user " + *settings.username + "."};

    HttpClient::initialiseLibrary();
    CURL* curl = curl_easy_init();
    if (!curl) return {"The mail could not be sent: libcurl could not be started."};

    // STARTTLS and plain SMTP share the smtp scheme; CURLOPT_USE_SSL below tells them apart.
    const std::string scheme = settings.security == SmtpSecurity::tls ? "smtps" : "smtp";
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1" with
    // port 25 becomes "[::1]:25". A host that already has them is left alone.
    const bool bracketed =
        settings.host.find(':') != std::string::npos && settings.host.front() != '[';
    const std::string host = bracketed ? "[" + settings.host + "]" : settings.host;
    // libcurl takes the path of an SMTP URL as the name to give in EHLO.
    const std::string url =
        scheme + "://" + host + ":" + std::to_string(settings.port) + "/" + greetingName();
    const std::string from = "<" + settings.fromAddress + ">";
    curl_slist* recipients = curl_slist_append(nullptr, ("<" + settings.toAddress + ">").c_str());
    // libcurl keeps only pointers to the upload, the replies, the error buffer and the recipient
    // list, so all of them must live until the transfer is over.
    Upload upload{message};
    Replies replies;
    char errorBuffer[CURL_ERROR_SIZE] = {0};

    CurlTarget::aim(curl, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // CURLUSESSL_ALL makes the transfer fail with CURLE_USE_SSL_FAILED when the server offers no
    // STARTTLS, before any sign-in or message is sent.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     settings.security == SmtpSecurity::none ? static_cast<long>(CURLUSESSL_NONE)
                                                             : static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (certificateAuthorities && !certificateAuthorities->empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, certificateAuthorities->c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(deadlines.connect.count()));
    // This option takes whole seconds, so the deadline is rounded up: 30000 ms gives 30, 1500 ms
    // gives 2, and 1 ms gives 1 instead of 0.
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                     static_cast<long>((deadlines.reply.count() + 999) / 1000));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(deadlines.total.count()));
    if (settings.username) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings.username->c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password->c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    // Upload mode is what makes libcurl send a mail body; without it the recipients would be used
    // for a VRFY command.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onReply);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &replies);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    // The code has to be read before the cleanup below frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc == CURLE_OK) return {};
    // A server that quotes the password back in its reply never gets it shown or logged.
    std::string failure = failureText(rc, code, replies, errorBuffer, settings);
    if (password) failure = SecretMask::masked(failure, *password);
    return {std::move(failure)};
}

} // namespace quarry
