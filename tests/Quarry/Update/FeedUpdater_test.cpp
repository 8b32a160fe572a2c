#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Update/FeedUpdater.h"
#include "Quarry/Update/UpdateUserDriver.h"
#include "QuarryCore/Encoding/Base64.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TemporaryHome.h"

// The feed updater against a loopback update source: it offers only a newer version, installs
// only a download whose signature verifies, replaces the installed files and relaunches, and
// refuses addresses it may not reach.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;
namespace fs = std::filesystem;
using Controller = UpdateAvailableController;

// An Ed25519 key pair made for one test.
class SigningKey {
public:
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
    std::string publicKey() const {
        std::string raw(32, '\0');
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &size);
        return Base64::encode(raw);
    }
    std::string sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return Base64::encode(signature);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    ASSERT_FALSE(Files::writeAtomically(path, bytes));
    fs::permissions(path, mode);
}

// A tar archive of the files under `tree`.
std::string archiveOf(const fs::path& tree) {
    const auto out = tree.parent_path() / (tree.filename().string() + ".tar");
    std::vector<std::string> arguments = {"-c", "-f", out.string(), "-C", tree.string()};
    for (const auto& entry : fs::directory_iterator(tree))
        arguments.push_back(entry.path().filename().string());
    Subprocess::Options tar;
    tar.executable = "tar";
    tar.arguments = arguments;
    EXPECT_TRUE(Subprocess::run(tar).succeeded());
    return Files::read(out).bytes;
}

// An installed app, an update source serving a feed and an archive, and the feed updater with
// the app's own driver between them.
struct UpdateSource {
    TemporaryHome home;
    fs::path root = home.base() / "prefix";
    SigningKey key;
    LoopbackServer server;
    std::mutex mutex;
    std::string feed;
    std::string archive;
    std::atomic<int> feedReads = 0;
    std::atomic<int> downloads = 0;

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'750'000'000));
    UpdateUserDriver driver{UpdateDismissalStore(defaults), clock,
                            std::make_shared<FakeUrlOpener>()};
    std::vector<fs::path> relaunched;
    std::vector<Controller::State> seen;
    std::unique_ptr<FeedUpdater> updater;

    UpdateSource() {
        writeFile(root / "bin" / "Quarry", "old app", fs::perms(0755));
        writeFile(root / "bin" / "quarryctl", "old quarryctl", fs::perms(0755));
        writeFile(root / "share" / "quarry" / "terms.md", "old terms");
        server.server().Get("/feed.json", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex);
            ++feedReads;
            r.set_content(feed, "application/json");
        });
        server.server().Get("/quarry.tar", [this](const httplib::Request&, httplib::Response& r) {
            std::lock_guard lock(mutex);
            ++downloads;
            r.set_content(archive, "application/octet-stream");
        });
        server.start();
        QObject::connect(driver.controller(), &Controller::stateChanged,
                         [this] { seen.push_back(driver.controller()->state()); });
    }

    FeedUpdater::Options options() {
        FeedUpdater::Options o;
        o.feedAddress = server.baseURL() + "/feed.json";
        o.publicKey = key.publicKey();
        o.runningVersion = "0.1.0";
        o.installRoot = root;
        o.relaunch = [this](const fs::path& executable) { relaunched.push_back(executable); };
        return o;
    }
    void make(FeedUpdater::Options o) { updater = std::make_unique<FeedUpdater>(driver, o); }

    // The update's files: a new app and quarryctl, new terms and a desktop entry.
    fs::path newTree() {
        const auto tree = home.base() / "update";
        writeFile(tree / "bin" / "Quarry", "new app", fs::perms(0755));
        writeFile(tree / "bin" / "quarryctl", "new quarryctl", fs::perms(0755));
        writeFile(tree / "share" / "quarry" / "terms.md", "new terms");
        writeFile(tree / "share" / "applications" / "quarry.desktop", "[Desktop Entry]\n");
        return tree;
    }
    void serve(const std::string& version, const std::string& bytes, const std::string& signature,
               std::string url = "") {
        std::lock_guard lock(mutex);
        archive = bytes;
        if (url.empty()) url = server.baseURL() + "/quarry.tar";
        feed = R"({"version": ")" + version + R"(", "title": "Faster feeds", "url": ")" + url +
               R"(", "signature": ")" + signature + R"("})";
    }

    Controller& controller() { return *driver.controller(); }
    bool waitFor(const char* kind) {
        return waitUntil([&] { return controller().kind() == kind; });
    }
    std::string installed(const char* relative) { return Files::read(root / relative).bytes; }
    bool stagingLeft() {
        for (const auto& entry : fs::directory_iterator(root))
            if (entry.path().filename().string().starts_with(".quarry-update")) return true;
        return false;
    }
};

TEST(FeedUpdater, OffersANewerVersionAndInstallsItsVerifiedDownload) {
    UpdateSource s;
    const auto bytes = archiveOf(s.newTree());
    s.serve("0.2.0", bytes, s.key.sign(bytes));
    s.make(s.options());

    s.updater->checkForUpdates();
    EXPECT_FALSE(s.updater->canCheckForUpdates());
    ASSERT_TRUE(s.waitFor("available"));
    EXPECT_EQ(s.controller().state(),
              Controller::State(Controller::Available{"0.2.0", "Faster feeds"}));
    EXPECT_EQ(s.installed("bin/Quarry"), "old app");

    s.controller().update();
    ASSERT_TRUE(waitUntil([&] { return !s.relaunched.empty(); }));
    EXPECT_EQ(s.relaunched, std::vector<fs::path>{s.root / "bin" / "Quarry"});
    EXPECT_EQ(s.controller().kind(), "idle");
    EXPECT_TRUE(s.updater->canCheckForUpdates());
    EXPECT_EQ(s.installed("bin/Quarry"), "new app");
    EXPECT_EQ(s.installed("bin/quarryctl"), "new quarryctl");
    EXPECT_EQ(s.installed("share/quarry/terms.md"), "new terms");
    EXPECT_EQ(s.installed("share/applications/quarry.desktop"), "[Desktop Entry]\n");
    EXPECT_TRUE(Files::isExecutableFile(s.root / "bin" / "Quarry"));
    EXPECT_FALSE(s.stagingLeft());
    // The download's progress reached the whole before it was unpacked.
    EXPECT_NE(std::find(s.seen.begin(), s.seen.end(),
                        Controller::State(Controller::Downloading{"0.2.0", 1.0})),
              s.seen.end());
}

TEST(FeedUpdater, RefusesADownloadWhoseSignatureFailsAndReplacesNothing) {
    const SigningKey stranger;
    struct Case {
        const char* name;
        std::function<std::string(const SigningKey&, const std::string&)> signature;
    };
    const std::vector<Case> cases = {
        {"signed by another key",
         [&](const SigningKey&, const std::string& b) { return stranger.sign(b); }},
        {"signature of other bytes",
         [](const SigningKey& k, const std::string&) { return k.sign("other"); }},
        {"not Base64", [](const SigningKey&, const std::string&) { return std::string("%%%"); }},
        {"empty", [](const SigningKey&, const std::string&) { return std::string(); }},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        const auto bytes = archiveOf(s.newTree());
        s.serve("0.2.0", bytes, c.signature(s.key, bytes));
        s.make(s.options());
        s.updater->checkForUpdates();
        ASSERT_TRUE(s.waitFor("available")) << c.name;
        s.controller().update();
        ASSERT_TRUE(s.waitFor("error")) << c.name;
        EXPECT_EQ(s.controller().state(),
                  Controller::State(Controller::Error{
                      "The downloaded update's signature does not verify; nothing was installed."}))
            << c.name;
        EXPECT_EQ(s.downloads.load(), 1) << c.name;
        EXPECT_EQ(s.installed("bin/Quarry"), "old app") << c.name;
        EXPECT_EQ(s.installed("share/quarry/terms.md"), "old terms") << c.name;
        EXPECT_FALSE(fs::exists(s.root / "share" / "applications")) << c.name;
        EXPECT_FALSE(s.stagingLeft()) << c.name;
        EXPECT_TRUE(s.relaunched.empty()) << c.name;
        // Retry acknowledges the error and the updater can check again.
        s.controller().update();
        EXPECT_EQ(s.controller().kind(), "idle");
        EXPECT_TRUE(s.updater->canCheckForUpdates()) << c.name;
    }
}

TEST(FeedUpdater, RefusesASignedArchiveThatWouldWriteOutsideTheAppsFiles) {
    struct Case {
        const char* name;
        std::function<void(const fs::path& tree)> add;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"a file beside bin and share",
         [](const fs::path& tree) { writeFile(tree / "etc" / "profile", "x"); },
         "The update holds \"etc\", outside bin/ and share/; nothing was installed."},
        {"a symbolic link",
         [](const fs::path& tree) {
             fs::remove(tree / "bin" / "quarryctl");
             fs::create_symlink("/etc/passwd", tree / "bin" / "quarryctl");
         },
         "The update holds \"bin/quarryctl\", which is not a plain file; nothing was installed."},
        {"no app", [](const fs::path& tree) { fs::remove(tree / "bin" / "Quarry"); },
         "The update holds no bin/Quarry program; nothing was installed."},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        const auto tree = s.newTree();
        c.add(tree);
        const auto bytes = archiveOf(tree);
        s.serve("0.2.0", bytes, s.key.sign(bytes));
        s.make(s.options());
        s.updater->checkForUpdates();
        ASSERT_TRUE(s.waitFor("available")) << c.name;
        s.controller().update();
        ASSERT_TRUE(s.waitFor("error")) << c.name;
        EXPECT_EQ(s.controller().state(), Controller::State(Controller::Error{c.error})) << c.name;
        EXPECT_EQ(s.installed("bin/Quarry"), "old app") << c.name;
        EXPECT_EQ(s.installed("bin/quarryctl"), "old quarryctl") << c.name;
        EXPECT_FALSE(s.stagingLeft()) << c.name;
    }
}

TEST(FeedUpdater, AnOlderOrEqualVersionOffersNothing) {
    for (const char* version : {"0.1.0", "0.1", "0.0.9"}) {
        UpdateSource s;
        s.serve(version, "unused", "unused");
        s.make(s.options());
        s.updater->checkForUpdates();
        ASSERT_TRUE(waitUntil([&] { return s.updater->canCheckForUpdates(); })) << version;
        EXPECT_EQ(s.feedReads.load(), 1) << version;
        EXPECT_EQ(s.downloads.load(), 0) << version;
        EXPECT_EQ(s.controller().kind(), "idle") << version;
        EXPECT_TRUE(s.seen.empty()) << version;
    }
}

TEST(FeedUpdater, RefusesAddressesItMayNotReachAndSaysWhenNoSourceIsSet) {
    struct Case {
        const char* name;
        std::function<void(FeedUpdater::Options&, UpdateSource&)> change;
        std::string error;
    };
    const std::string feedHTTPS =
        "The update feed address must be https (or http to this computer).";
    const std::vector<Case> cases = {
        {"no feed", [](auto& o, auto&) { o.feedAddress.reset(); },
         "No update source is configured."},
        {"a blank feed", [](auto& o, auto&) { o.feedAddress = "  "; },
         "No update source is configured."},
        {"http to another host",
         [](auto& o, auto&) { o.feedAddress = "http://example.com/feed.json"; }, feedHTTPS},
        {"http to a private address",
         [](auto& o, auto&) { o.feedAddress = "http://10.0.0.7/feed.json"; }, feedHTTPS},
        {"no key", [](auto& o, auto&) { o.publicKey.reset(); },
         "The update source has no Ed25519 public key: QUARRY_UPDATE_KEY must hold the Base64 "
         "of its 32 bytes."},
        {"a download over http to another host",
         [](auto&, UpdateSource& s) {
             s.serve("0.2.0", "x", "x", "http://example.com/quarry.tar");
         },
         "The update's download address must be https (or http to this computer)."},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        s.serve("0.2.0", "x", "x");
        auto options = s.options();
        c.change(options, s);
        s.make(options);
        s.updater->checkForUpdates();
        ASSERT_TRUE(s.waitFor("error")) << c.name;
        EXPECT_EQ(s.controller().state(), Controller::State(Controller::Error{c.error})) << c.name;
        EXPECT_EQ(s.downloads.load(), 0) << c.name;
    }
    UpdateSource unset;
    auto options = unset.options();
    options.feedAddress.reset();
    unset.make(options);
    EXPECT_EQ(unset.updater->start(), "No update source is configured.");
    EXPECT_TRUE(unset.updater->canCheckForUpdates());
}

TEST(FeedUpdater, BackgroundChecksLeaveAPostponedVersionAlone) {
    UpdateSource s;
    s.serve("0.2.0", "x", "x");
    auto options = s.options();
    options.firstBackgroundCheck = std::chrono::milliseconds(0);
    options.backgroundCheckInterval = std::chrono::milliseconds(50);
    s.defaults->set(UpdateDismissalStore::lastDismissedVersionKey, "0.2.0");
    s.defaults->set(UpdateDismissalStore::lastDismissedAtKey, s.clock->now());
    s.make(options);
    EXPECT_EQ(s.updater->start(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s.feedReads.load() >= 2; }));
    EXPECT_EQ(s.controller().kind(), "idle");

    // Once the postponement is a day old, the next background check offers it.
    s.clock->advance(24 * 3600);
    ASSERT_TRUE(s.waitFor("available"));
    EXPECT_EQ(s.downloads.load(), 0);
}

TEST(FeedUpdater, CannotReplaceACopyThatWasNotInstalled) {
    UpdateSource s;
    fs::remove_all(s.root / "share");
    const auto bytes = archiveOf(s.newTree());
    s.serve("0.2.0", bytes, s.key.sign(bytes));
    s.make(s.options());
    s.updater->checkForUpdates();
    ASSERT_TRUE(s.waitFor("available"));
    s.controller().update();
    ASSERT_TRUE(s.waitFor("error"));
    EXPECT_EQ(s.downloads.load(), 0);
    EXPECT_EQ(s.installed("bin/Quarry"), "old app");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
