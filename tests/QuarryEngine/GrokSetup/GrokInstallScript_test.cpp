/*
 * Checks how an install command is judged and how a downloaded install script is shown, compared
 * with a pinned digest and run. prepareInstall downloads the script and keeps it in a folder of
 * its own; installGrok then runs that kept file, or downloads one itself if nothing was prepared.
 * ScriptServer supplies the script over loopback and a runner whose temporary folder the test can
 * list, and Collected gathers the progress lines. The marker file left by the script shows whether
 * it really ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Grok/GrokInstallScript.h"
#include "QuarryEngine/Grok/GrokSetupRunner.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;
using Form = GrokInstallScript::Form;
using Stream = SetupProgressLine::Stream;

TEST(GrokInstallScript, TellsADownloadPipedIntoAShellFromOtherCommands) {
    const std::string url = "https://x.ai/cli/install.sh";
    struct Case {
        std::string command;
        GrokInstallScript::Classification expected;
    };
    // The default value stands for a command that pipes no download into a shell and is left
    // alone.
    const GrokInstallScript::Classification plain{};
    // A refused command reports neither an address nor a shell.
    const GrokInstallScript::Classification refused{Form::refused, "", ""};
    // For an accepted command the shell is reported as written, so "/bin/bash" is not shortened,
    // while the quotes around the address are dropped. A pipe alone decides nothing: "yes |
    // apt-get install grok" feeds no shell, and in "grep -c bash" the word is only an argument.
    // Reading a local file with cat into bash is refused all the same.
    const std::vector<Case> cases = {
        {GrokDefaults::installCommand(), {Form::pipedDownload, url, "bash"}},
        {"curl -fsSL '" + url + "' | sh", {Form::pipedDownload, url, "sh"}},
        {"wget -qO- " + url + " | /bin/bash", {Form::pipedDownload, url, "/bin/bash"}},
        {"brew install grok", plain},
        {"npm i -g grok && grok --version", plain},
        {"echo \"$0\" | grep -c bash", plain},
        {"yes | apt-get install grok", plain},
        // Piped into a shell, but not only a download of one address: never run.
        {"curl -fsSL " + url + " | sudo bash", refused},
        {"curl -fsSL " + url + " | env FOO=1 bash", refused},
        {"curl -fsSL " + url + " | bash -s -- --yes", refused},
        {"curl -fsSL " + url + " -o /tmp/x | bash", refused},
        {"curl -fsSL " + url + " " + url + " | bash", refused},
        {"curl -fsSL " + url + " | bash; rm -rf ~", refused},
        {"curl -fsSL \"$(cat /tmp/u)\" | bash", refused},
        {"cat install.sh | bash", refused},
        {"curl -fsSL " + url + " | (bash)", refused},
        {"echo start; curl -fsSL " + url + " | bash", refused},
        {"curl -fsSL " + url + " | tee log | bash", refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(GrokInstallScript::classify(c.command), c.expected);
    }

    const std::string digest(64, 'a');
    // Blanks around the digest are trimmed and capitals lowered, so 64 times "A" becomes 64 times
    // "a".
    EXPECT_EQ(GrokInstallScript::normalizedSHA256(" " + std::string(64, 'A') + "\t"), digest);
    EXPECT_FALSE(GrokInstallScript::normalizedSHA256(std::string(63, 'a')));
    // The length is right at 64 here, but g is no hexadecimal digit.
    EXPECT_FALSE(GrokInstallScript::normalizedSHA256(std::string(63, 'a') + "g"));
    EXPECT_FALSE(GrokInstallScript::normalizedSHA256(""));
}

// A publisher's server on this machine: serves the install script and counts the downloads.
struct ScriptServer {
    // The order of these members matters: marker is built from temp and script from marker, and
    // members are initialized in the order they are declared.
    testing::TemporaryHome temp;
    testing::LoopbackServer server;
    // Atomic because the server's handlers raise it on threads other than the test's.
    std::atomic<int> downloads{0};
    fs::path marker = temp.base() / "installed";
    // Printing $0 reveals the path the shell was given, which tells a run from a file apart from a
    // run through a pipe.
    std::string script =
        "echo installing from script\necho \"ran $0\"\ntouch '" + marker.string() + "'\n";

    ScriptServer() {
        // This folder becomes TMPDIR and must exist before a runner keeps a script or keptFolders
        // lists it.
        fs::create_directories(temp.base() / "tmp");
        // Only this route counts downloads. A request for /moved counts once its redirect arrives
        // here, and one for /empty not at all.
        server.server().Get("/install.sh", [this](const httplib::Request&, httplib::Response& r) {
            ++downloads;
            r.set_content(script, "text/x-shellscript");
        });
        server.server().Get("/moved", [](const httplib::Request&, httplib::Response& r) {
            r.status = 302;
            r.set_header("Location", "/install.sh");
        });
        server.server().Get("/empty", [](const httplib::Request&, httplib::Response& r) {
            r.set_content("", "text/plain");
        });
        server.start();
    }
    std::string url(const std::string& path = "/install.sh") { return server.baseURL() + path; }
    // The runner over this home's program environment; the kept script's folder (TMPDIR) lies
    // where the test can see it.
    GrokSetupRunner runner(std::map<std::string, std::string> settings = {}) {
        // A test's own address wins over the default, but SHELL and TMPDIR are overwritten in any
        // case.
        if (!settings.count("QUARRY_GROK_INSTALL_URL")) settings["QUARRY_GROK_INSTALL_URL"] = url();
        settings["SHELL"] = "/bin/bash";
        settings["TMPDIR"] = (temp.base() / "tmp").string();
        const auto variables =
            temp.programEnvironment({settings.begin(), settings.end()}).variables();
        return GrokSetupRunner(nullptr, std::nullopt, std::nullopt,
                               {variables.begin(), variables.end()});
    }
    // Lists whatever lies in TMPDIR, so an empty result means that nothing at all was left behind.
    std::vector<fs::path> keptFolders() {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(temp.base() / "tmp")) out.push_back(entry);
        return out;
    }
};

// The callback locks, so it may be called from another thread. It holds a pointer to this object,
// which must therefore outlive the install; the tests read lines without the lock, after
// installGrok has returned.
struct Collected {
    std::mutex lock;
    std::vector<SetupProgressLine> lines;
    GrokSetupExecuting::ProgressCallback callback() {
        return [this](const SetupProgressLine& l) {
            std::lock_guard g(lock);
            lines.push_back(l);
        };
    }
};

TEST(GrokInstallScript, TheScriptIsDownloadedShownByDigestAndRunFromAFile) {
    ScriptServer s;
    auto runner = s.runner();
    // Consent still shows the command a user would recognise.
    EXPECT_EQ(runner.consentInstallCommand(), GrokDefaults::installCommand({s.url()}));

    auto prepared = runner.prepareInstall();
    const auto digest = Crypto::sha256Hex(s.script);
    // The comparison takes in the error too, which must be unset.
    EXPECT_EQ(prepared, (GrokInstallPreparation{s.url(), digest, std::nullopt}));
    EXPECT_FALSE(fs::exists(s.marker)) << "nothing runs before consent";
    ASSERT_EQ(s.keptFolders().size(), 1u);
    // Masked to the permission bits, the folder is open to its owner alone, so other users cannot
    // read or swap the script while it waits for consent.
    EXPECT_EQ(fs::status(s.keptFolders()[0]).permissions() & fs::perms::all, fs::perms::owner_all);

    Collected progress;
    auto result = runner.installGrok(progress.callback());
    ASSERT_TRUE(result.isSuccess()) << result.error()->message;
    EXPECT_TRUE(fs::exists(s.marker));
    // The count stays at 1 because the install ran the file kept by prepareInstall and did not
    // fetch it again.
    EXPECT_EQ(s.downloads.load(), 1) << "the script shown is the script run";
    // Three status lines and, between the second and the third, the script's two lines of output.
    ASSERT_EQ(progress.lines.size(), 5u);
    EXPECT_EQ(progress.lines[0], (SetupProgressLine{Stream::status, "Starting install\u2026"}));
    EXPECT_EQ(progress.lines[1],
              (SetupProgressLine{Stream::status, "Install script SHA-256: " + digest}));
    EXPECT_EQ(progress.lines[2],
              (SetupProgressLine{Stream::standardOutput, "installing from script"}));
    // The path starts inside TMPDIR, so the script ran from the kept file; the rest of the name is
    // not fixed, hence the prefix check.
    EXPECT_TRUE(progress.lines[3].text.starts_with("ran " + (s.temp.base() / "tmp").string()))
        << progress.lines[3].text;
    EXPECT_EQ(progress.lines[4], (SetupProgressLine{Stream::status, "Install finished."}));
    EXPECT_TRUE(s.keptFolders().empty()) << "the kept script goes when the install ends";

    // Without a preparation the install downloads the script itself; a redirect is followed.
    fs::remove(s.marker);
    auto redirected = s.runner({{"QUARRY_GROK_INSTALL_URL", s.url("/moved")}});
    // An empty callback is accepted, and the install then runs without reporting progress.
    EXPECT_TRUE(redirected.installGrok({}).isSuccess());
    EXPECT_TRUE(fs::exists(s.marker));
    EXPECT_EQ(s.downloads.load(), 2);
}

// The cases share one server, so each starts by clearing the download count and the marker.
TEST(GrokInstallScript, APinnedDigestDecidesWhetherTheScriptMayRun) {
    ScriptServer s;
    const auto digest = Crypto::sha256Hex(s.script);
    struct Case {
        std::string name;
        std::map<std::string, std::string> settings;
        // Empty: the install runs.
        std::string refusal;
        // Counts requests for /install.sh only, which is why the empty and the missing script
        // expect 0 although the server was asked.
        int downloads;
    };
    const std::string other = Crypto::sha256Hex("something else");
    // The served script's own digest in capitals, to show that a pin matches whatever its case.
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A wrong but well-formed pin needs one download, since the script must be there to be
    // compared. A malformed pin or a plain http address on another machine is refused before
    // anything is fetched.
    const std::vector<Case> cases = {
        {"the pinned digest, in capitals", {{"QUARRY_GROK_INSTALL_SHA256", upper}}, "", 1},
        {"another digest",
         {{"QUARRY_GROK_INSTALL_SHA256", other}},
         "The Grok install script from " + s.url() + " has SHA-256 " + digest +
             ", not the pinned " + other + "; it was not run.",
         1},
        {"a setting that is no digest",
         {{"QUARRY_GROK_INSTALL_SHA256", "abc"}},
         "The pinned SHA-256 of the Grok install script must be 64 hexadecimal digits; nothing "
         "was downloaded.",
         0},
        {"plain http to another machine",
         {{"QUARRY_GROK_INSTALL_URL", "http://192.0.2.1/install.sh"}},
         "The Grok install script's address must be an https URL: http://192.0.2.1/install.sh",
         0},
        {"an empty script",
         {{"QUARRY_GROK_INSTALL_URL", s.url("/empty")}},
         "The Grok install script downloaded from " + s.url("/empty") + " is empty.",
         0},
        {"a missing script",
         {{"QUARRY_GROK_INSTALL_URL", s.url("/gone")}},
         "Could not download the Grok install script from " + s.url("/gone") + ": HTTP 404.",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.downloads = 0;
        fs::remove(s.marker);
        auto runner = s.runner(c.settings);
        Collected progress;
        auto result = runner.installGrok(progress.callback());
        EXPECT_EQ(s.downloads.load(), c.downloads);
        if (c.refusal.empty()) {
            EXPECT_TRUE(result.isSuccess());
            EXPECT_TRUE(fs::exists(s.marker));
            continue;
        }
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error()->code, "GROK_RUN_FAILED");
        EXPECT_EQ(result.error()->message, c.refusal);
        EXPECT_FALSE(result.error()->requiresManual);
        EXPECT_FALSE(fs::exists(s.marker));
        // A refused install stops after its first line; even with a wrong pin the digest appears
        // in the error and not in the progress.
        EXPECT_EQ(progress.lines,
                  (std::vector<SetupProgressLine>{{Stream::status, "Starting install\u2026"}}));
        // Preparing afterwards meets the same error, so a user learns of the refusal before giving
        // consent as well.
        EXPECT_EQ(runner.prepareInstall().error, result.error());
        // Covers both attempts: neither the refused install nor the refused preparation leaves a
        // folder.
        EXPECT_TRUE(s.keptFolders().empty());
    }
}

TEST(GrokInstallScript, AScriptChangedAfterConsentIsNotRun) {
    ScriptServer s;
    auto runner = s.runner();
    // A digest here means that the script was downloaded and kept, and is waiting for the install.
    ASSERT_TRUE(runner.prepareInstall().scriptSHA256);
    ASSERT_EQ(s.keptFolders().size(), 1u);
    // Appending alters the kept file after its digest was reported, and the install must notice
    // that before it starts the shell.
    std::ofstream(s.keptFolders()[0] / "install.sh", std::ios::app) << "echo extra\n";
    auto result = runner.installGrok({});
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error()->message,
              "The downloaded Grok install script changed after it was shown; it was not run.");
    EXPECT_FALSE(fs::exists(s.marker));

    // A download piped into a shell in any other form is refused outright.
    GrokSetupRunner odd(nullptr, "curl -fsSL " + s.url() + " | sudo bash", std::nullopt,
                        {{"SHELL", "/bin/bash"}});
    // The form of the command alone decides this, so the refusal comes without a request to the
    // server.
    auto refused = odd.installGrok({});
    ASSERT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.error()->message,
              "Refusing to pipe a download into a shell: curl -fsSL " + s.url() + " | sudo bash");
    // The single download is the one made by prepareInstall above; neither refused install added
    // another.
    EXPECT_EQ(s.downloads.load(), 1);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
