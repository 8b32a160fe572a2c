#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "QuarryEngine/Support/SupportReport.h"
#include "QuarryEngine/Support/SupportReportScrubber.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

TEST(SupportReportScrubber, SecretsAndAddressesLeaveOnlyTheirPlaceholders) {
    const std::string home = "/home/ana";
    const std::vector<std::pair<std::string, std::string>> cases = {
        // Tokens.
        {"curl: Authorization: Bearer abc.def-123", "curl: Authorization: [redacted]"},
        {R"({"authorization":"Basic YWxhZGRpbjpvcGVu"})", R"({"authorization":[redacted])"},
        {"sent with bearer eyJhbGciOi.J9.sig done", "sent with bearer [redacted] done"},
        {"api_key=sk-live-1 next", "api_key=[redacted] next"},
        {R"("apiKey": "k-19_x", "ok": 1)", R"("apiKey": "[redacted]", "ok": 1)"},
        {"X-API-Key: 7fa91 and more", "X-API-Key: [redacted] and more"},
        {"password=hunter2&user=bo", "password=[redacted]&user=bo"},
        {"smtp passwd: 's3cr3t'", "smtp passwd: '[redacted]'"},
        {"token=abc;refresh_token=def", "token=[redacted];refresh_token=[redacted]"},
        {"https://bo:pa55@mail.example.org:465/x", "https://[redacted]@mail.example.org:465/x"},
        {"key 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 end",
         "key [redacted] end"},
        {"cookie AbCdEfGh12345678IjKlMnOp90123456+/Qr== end", "cookie [redacted] end"},
        // E-mail addresses.
        {"reply to ana.b+leads@mail.example.co.uk now", "reply to [email] now"},
        {"<bo@example.org>", "<[email]>"},
        // IP addresses.
        {"connect to 192.168.1.20:587 failed", "connect to [ip]:587 failed"},
        {"from 2001:db8:85a3:0:0:8a2e:370:7334 and fe80::1 and ::1", "from [ip] and [ip] and [ip]"},
        // Home folders.
        {"open /home/ana/.local/share/Quarry/Logs/quarry.log",
         "open ~/.local/share/Quarry/Logs/quarry.log"},
        {"HOME=/home/ana", "HOME=~"},
        {"other /home/bo/notes.txt", "other ~/notes.txt"},
        // What stays: times, versions, ids, paths, words joined by hyphens, this code's names.
        {"2026-12-17T22:34:09Z run 12:30:05 ok", "2026-12-17T22:34:09Z run 12:30:05 ok"},
        {"Linux 6.1.0 app 1.4.2 post 1869999999123456789",
         "Linux 6.1.0 app 1.4.2 post 1869999999123456789"},
        {"id 0f8fad5b-d9cb-469f-a165-70867728950e", "id 0f8fad5b-d9cb-469f-a165-70867728950e"},
        {"/usr/lib/x86_64-linux-gnu/libQt6Core.so.6", "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6"},
        {"quarry::GrokCLIService failed: the-monitor-run-was-stopped-by-the-user-early",
         "quarry::GrokCLIService failed: the-monitor-run-was-stopped-by-the-user-early"},
        {"/home/anabel/x", "~/x"},
        {"token count 3", "token count 3"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(SupportReportScrubber::scrubbed(in, home), out) << in;
}

class SupportReportTest : public ::testing::Test {
protected:
    void writeLog(int lines, const std::string& each) {
        std::filesystem::create_directories(home.root() / "Logs");
        std::ofstream out(SupportReport::logFile(home.root()));
        for (int i = 1; i <= lines; ++i) out << "line " << i << " " << each << "\n";
    }
    SupportReportInput input{"1.4.2", "Linux 6.1.0", "Error",
                             "x_api_rejected: key sk-abcdef rejected for ana@example.org"};
    TemporaryHome home;
};

TEST_F(SupportReportTest, TheFileHoldsTheVersionsTheErrorAndTheLastLinesScrubbedForTheUserAlone) {
    writeLog(250, "user bo@example.org token=t0k at " + home.home().string() + "/x");
    const auto at = Timestamp::fromSeconds(1'800'000'000);
    const auto report = SupportReport::write(home.root(), input, at, home.home().string());
    ASSERT_TRUE(report.saved()) << report.error->message;
    EXPECT_EQ(report.path, home.root() / "Support" / "report-20270115-080000.txt");

    struct ::stat st {};
    ASSERT_EQ(::stat(report.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(report.path.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::ifstream in(report.path);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(text, report.text);
    std::string expected = "Quarry support report\n"
                           "Written: 2027-01-15T08:00:00Z\n"
                           "App version: 1.4.2\n"
                           "System: Linux 6.1.0\n"
                           "Error: x_api_rejected: key sk-abcdef rejected for [email]\n\n"
                           "The last 200 lines of Logs/quarry.log:\n";
    for (int i = 51; i <= 250; ++i)
        expected += "line " + std::to_string(i) + " user [email] token=[redacted] at ~/x\n";
    EXPECT_EQ(text, expected);

    // A second report in the same second is a new file beside it.
    const auto again = SupportReport::write(home.root(), input, at, home.home().string());
    ASSERT_TRUE(again.saved());
    EXPECT_EQ(again.path.filename(), "report-20270115-080000-2.txt");
}

TEST_F(SupportReportTest, AShortOrMissingLogAndAnUnwritableFolder) {
    const auto at = Timestamp::fromSeconds(1'800'000'000);
    auto report = SupportReport::write(home.root(), input, at, home.home().string());
    ASSERT_TRUE(report.saved());
    EXPECT_TRUE(report.text.ends_with("\n\nLogs/quarry.log has no lines.\n")) << report.text;

    writeLog(3, "ok");
    EXPECT_EQ(SupportReport::lastLines(SupportReport::logFile(home.root())),
              (std::vector<std::string>{"line 1 ok", "line 2 ok", "line 3 ok"}));
    EXPECT_EQ(SupportReport::lastLines(SupportReport::logFile(home.root()), 2),
              (std::vector<std::string>{"line 2 ok", "line 3 ok"}));

    // A file where the folder should be: a clear failure, and the file is left as it was.
    std::filesystem::remove_all(SupportReport::folder(home.root()));
    { std::ofstream(SupportReport::folder(home.root())) << "mine"; }
    report = SupportReport::write(home.root(), input, at, home.home().string());
    ASSERT_FALSE(report.saved());
    EXPECT_EQ(report.error->code, ENOTDIR);
    EXPECT_FALSE(report.text.empty());
    std::ifstream in(SupportReport::folder(home.root()));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "mine");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
