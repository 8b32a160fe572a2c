/*
 * Drives the updater from feed to relaunch against a temporary prefix and a loopback server. A
 * test builds a tree of new files, lists them in a manifest, packs and signs the archive, serves
 * it, makes the updater and then watches the controller's states, the request counts and the files
 * in the prefix. The shared UpdateSource holds these pieces together and supplies options that
 * work, so a refusal test changes one thing and compares the prefix before and after. Requests are
 * answered away from the test's own thread, so what is served sits behind a mutex and the counters
 * are atomic.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Update/FeedUpdater.h"
#include "Quarry/Update/UpdateInstaller.h"
#include "Quarry/Update/UpdateManifest.h"
#include "Quarry/Update/UpdateUserDriver.h"
#include "QuarryCore/Encoding/Base64.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Crypto.h"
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
    // The null library context and property query select OpenSSL's defaults. The key exists only
    // in memory, so each SigningKey differs from the others and a signature by one must fail under
    // another.
    SigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
    // An Ed25519 public key is 32 raw bytes, which Base64 turns into 44 characters. The size goes
    // in as the room in the buffer and comes back as the bytes written.
    std::string publicKey() const {
        std::string raw(32, '\0');
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()),
                                    &size);
        return Base64::encode(raw);
    }
    // Returns the detached signature over the whole byte string as Base64, the form the feed
    // carries.
    std::string sign(const std::string& bytes) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
        // An Ed25519 signature has a fixed length of 64 bytes, so the room needed is known without
        // asking first.
        std::string signature(64, '\0');
        std::size_t size = signature.size();
        // The digest stays null because Ed25519 does its own hashing; OpenSSL then wants the
        // message in one EVP_DigestSign call, not in pieces.
        EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        return Base64::encode(signature);
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

// Returns void because ASSERT_TRUE can only leave such a function. A failed write is recorded and
// skips the mode, but the caller carries on.
void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(Files::writeAtomically(path, bytes));
    // Set after the write, so the mode is exactly the one asked for whatever the umask is.
    fs::permissions(path, mode);
}

// The manifest of every regular file under `tree`, naming `version`.
UpdateManifest manifestOf(const fs::path& tree, const std::string& version) {
    // The version is taken as given, even when empty, which lets a test sign a manifest that names
    // none.
    UpdateManifest manifest{version, {}};
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        // is_regular_file follows links, so a link to a plain file would pass it; the second test
        // keeps links out of the list.
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const auto bytes = Files::read(entry.path()).bytes;
        // Paths are relative to the tree, such as bin/Quarry, because they are later applied below
        // the prefix.
        manifest.files.push_back({entry.path().lexically_relative(tree).string(), bytes.size(),
                                  Crypto::sha256Hex(bytes)});
    }
    return manifest;
}

// A tar archive of the files under `tree` with `manifest` at its root; none when absent.
std::string archiveOf(const fs::path& tree, const std::optional<UpdateManifest>& manifest) {
    // The manifest goes in after it was built from the tree, so it does not list itself. Passing
    // none writes nothing and leaves alone a manifest that the test put there.
    if (manifest)
        EXPECT_TRUE(
            Files::writeAtomically(tree / UpdateManifest::fileName, CoreJSON::encode(*manifest)));
    // Placed beside the tree, as update.tar next to update, so that tar does not pack its own
    // output.
    const auto out = tree.parent_path() / (tree.filename().string() + ".tar");
    // Modes as written, even where the archive would give away a setuid bit.
    std::vector<std::string> arguments = {"-c", "-f", out.string(), "-C", tree.string()};
    // Names each top-level item instead of ".", so members are called bin/Quarry and not
    // ./bin/Quarry.
    for (const auto& entry : fs::directory_iterator(tree))
        arguments.push_back(entry.path().filename().string());
    Subprocess::Options tar;
    tar.executable = "tar";
    tar.arguments = arguments;
    EXPECT_TRUE(Subprocess::run(tar).succeeded());
    return Files::read(out).bytes;
}

// The usual case, in which the manifest agrees with the tree; the list is made before the other
// overload adds the manifest file.
std::string archiveOf(const fs::path& tree, const std::string& version = "0.2.0") {
    return archiveOf(tree, manifestOf(tree, version));
}

// An installed app, an update source serving a feed and an archive, and the feed updater with
// the app's own driver between them.
struct UpdateSource {
    // Declared first because the prefix path is derived from it, and so destroyed last, after the
    // updater that works inside it.
    TemporaryHome home;
    fs::path root = home.base() / "prefix";
    SigningKey key;
    LoopbackServer server;
    // Guards the feed and the archive, which the test sets while the server may be reading them.
    std::mutex mutex;
    std::string feed;
    std::string archive;
    // Atomic because tests read the counts without taking the lock.
    std::atomic<int> feedReads = 0;
    std::atomic<int> downloads = 0;

    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    // Time stands still unless a test advances it, so the age of a postponement is exact.
    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(Timestamp::fromSeconds(1'750'000'000));
    // Reads postponements from the same defaults and clock that the test can reach, so both can be
    // set from outside.
    UpdateUserDriver driver{UpdateDismissalStore(defaults), clock,
                            std::make_shared<FakeUrlOpener>()};
    // Relaunches are recorded here instead of starting a program.
    std::vector<fs::path> relaunched;
    // Keeps the states in the order they were signalled, for those too short-lived to be caught by
    // waiting.
    std::vector<Controller::State> seen;
    // Null until make() is called. Declared after the driver it refers to, so it is destroyed
    // first.
    std::unique_ptr<FeedUpdater> updater;

    // Lays out the old installation, then opens the server. The contents begin with "old" so that
    // a replaced file can be told from one left alone.
    UpdateSource() {
        writeFile(root / "bin" / "Quarry", "old app", fs::perms(0755));
        writeFile(root / "bin" / "quarryctl", "old quarryctl", fs::perms(0755));
        writeFile(root / "share" / "quarry" / "terms.md", "old terms");
        // Someone else's program beside Quarry's in the prefix.
        writeFile(root / "bin" / "grok", "the user's grok", fs::perms(0755));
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
        // Started after both routes are registered; the base address used by options() and serve()
        // is asked for only once the server runs.
        server.start();
        QObject::connect(driver.controller(), &Controller::stateChanged,
                         [this] { seen.push_back(driver.controller()->state()); });
    }

    // A set of options that works with the served feed. Tests change one field of the copy before
    // make(), so a refusal can be traced to that field.
    FeedUpdater::Options options() {
        FeedUpdater::Options o;
        o.feedAddress = server.baseURL() + "/feed.json";
        o.publicKey = key.publicKey();
        o.runningVersion = "0.1.0";
        o.installRoot = root;
        o.relaunch = [this](const fs::path& executable) { relaunched.push_back(executable); };
        return o;
    }
    // Kept apart from the constructor so that a test can first change the prefix, the feed and the
    // options.
    void make(FeedUpdater::Options o) { updater = std::make_unique<FeedUpdater>(driver, o); }

    // The update's files as cmake --install lays them out: a new app, quarryctl and zones
    // module, new terms and a desktop entry.
    fs::path newTree() {
        // Lies beside the prefix and not in it, so building an update does not alter a snapshot of
        // the installation.
        const auto tree = home.base() / "update";
        writeFile(tree / "bin" / "Quarry", "new app", fs::perms(0755));
        writeFile(tree / "bin" / "quarryctl", "new quarryctl", fs::perms(0755));
        writeFile(tree / "lib" / "quarry" / "modules" / "libquarry-zones.so", "new zones",
                  fs::perms(0755));
        writeFile(tree / "share" / "quarry" / "terms.md", "new terms");
        // Naming the app where the publisher staged it.
        writeFile(tree / "share" / "applications" / "com.quarry.Quarry.desktop",
                  "[Desktop Entry]\nName=Quarry\nExec=/build/stage/bin/Quarry %U\n"
                  "TryExec=/build/stage/bin/Quarry\nIcon=quarry\n");
        return tree;
    }
    // Puts the archive and a feed describing it in place. The JSON is joined from plain strings
    // without escaping, so the values must hold no quotes or backslashes.
    void serve(const std::string& version, const std::string& bytes, const std::string& signature,
               std::string url = "") {
        std::lock_guard lock(mutex);
        archive = bytes;
        // An empty address means this server's own archive; a test passes another one to offer a
        // download elsewhere.
        if (url.empty()) url = server.baseURL() + "/quarry.tar";
        feed = R"({"version": ")" + version + R"(", "title": "Faster feeds", "url": ")" + url +
               R"(", "signature": ")" + signature + R"("})";
    }

    Controller& controller() { return *driver.controller(); }
    // Looks at the present state only, so a kind that comes and goes between two looks is missed;
    // such states are looked up in seen instead.
    bool waitFor(const char* kind) {
        return waitUntil([&] { return controller().kind() == kind; });
    }
    std::string installed(const char* relative) { return Files::read(root / relative).bytes; }
    fs::perms mode(const char* relative) { return fs::status(root / relative).permissions(); }
    // The prefix as it stands: every item's path, kind, mode and bytes.
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> items;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            // Does not follow links, so a file replaced by a link to equal bytes would still show
            // as a change.
            const auto status = entry.symlink_status();
            auto& item = items[entry.path().lexically_relative(root).string()];
            // Numbers are written in decimal, so mode 0755 appears as 493; that does not matter
            // because snapshots are only compared with each other.
            item = std::to_string(int(status.type())) + " " +
                   std::to_string(int(status.permissions()));
            // Folders are recorded without bytes, which is how one that was left behind empty
            // still shows up.
            if (fs::is_regular_file(status)) item += " " + Files::read(entry.path()).bytes;
        }
        return items;
    }
    // Checks for updates and installs the offered one; the state the controller ends in.
    std::string updateTo(const char* end) {
        // Takes one update from the check to its end and turns a step that never comes into a
        // text, so that a failed comparison says where it stopped.
        updater->checkForUpdates();
        if (!waitFor("available")) return "never offered";
        controller().update();
        // A relaunch also ends the wait. A test that expects an error but gets an installation
        // thus returns "idle" promptly instead of waiting until time runs out.
        if (!waitUntil([&] { return controller().kind() == end || !relaunched.empty(); }))
            return "stuck in " + controller().kind().toStdString();
        return controller().kind().toStdString();
    }
    // Empty when the controller is in any state but an error, so it can be added to the message of
    // a test that expects success.
    std::string errorShown() {
        const auto* error = std::get_if<Controller::Error>(&controller().state());
        return error ? error->message : std::string();
    }
    // Staging folders are made directly in the prefix, so its top level is enough to search.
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
    // The check is under way as soon as the call returns, and a second one is not allowed until it
    // has ended.
    EXPECT_FALSE(s.updater->canCheckForUpdates());
    ASSERT_TRUE(s.waitFor("available"));
    EXPECT_EQ(s.controller().state(),
              Controller::State(Controller::Available{"0.2.0", "Faster feeds"}));
    // An offer alone changes nothing on disk; the files are replaced only after update().
    EXPECT_EQ(s.installed("bin/Quarry"), "old app");

    s.controller().update();
    // The relaunch is the last step, so once it is recorded the files can be read without further
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return !s.relaunched.empty(); }));
    EXPECT_EQ(s.relaunched, std::vector<fs::path>{s.root / "bin" / "Quarry"});
    EXPECT_EQ(s.controller().kind(), "idle");
    EXPECT_TRUE(s.updater->canCheckForUpdates());
    EXPECT_EQ(s.installed("bin/Quarry"), "new app");
    EXPECT_EQ(s.installed("bin/quarryctl"), "new quarryctl");
    EXPECT_EQ(s.installed("share/quarry/terms.md"), "new terms");
    // The entry names the app in the prefix it went into.
    EXPECT_EQ(s.installed("share/applications/com.quarry.Quarry.desktop"),
              "[Desktop Entry]\nName=Quarry\nExec=" + (s.root / "bin" / "Quarry").string() +
                  " %U\nTryExec=" + (s.root / "bin" / "Quarry").string() + "\nIcon=quarry\n");
    EXPECT_EQ(s.installed("lib/quarry/modules/libquarry-zones.so"), "new zones");
    // A program that the manifest does not name stays as it was, though it shares a folder with
    // replaced ones.
    EXPECT_EQ(s.installed("bin/grok"), "the user's grok");
    EXPECT_TRUE(Files::isExecutableFile(s.root / "bin" / "Quarry"));
    EXPECT_FALSE(s.stagingLeft());
    // The download's progress reached the whole before it was unpacked.
    EXPECT_NE(std::find(s.seen.begin(), s.seen.end(),
                        Controller::State(Controller::Downloading{"0.2.0", 1.0})),
              s.seen.end());
}

TEST(FeedUpdater, RefusesADownloadWhoseSignatureFailsAndReplacesNothing) {
    // Declared before the cases because one of them signs with it through a reference.
    const SigningKey stranger;
    struct Case {
        const char* name;
        std::function<std::string(const SigningKey&, const std::string&)> signature;
    };
    // Two cases are well-formed signatures that fail to verify, by the wrong key or over the wrong
    // bytes; the other two are not signatures at all. The outcome and the message must be the same
    // for the four.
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
        // The signature covers the archive's bytes, so one download has to happen before it can be
        // refused.
        EXPECT_EQ(s.downloads.load(), 1) << c.name;
        EXPECT_EQ(s.installed("bin/Quarry"), "old app") << c.name;
        EXPECT_EQ(s.installed("share/quarry/terms.md"), "old terms") << c.name;
        // This folder exists only in the update, so its absence shows that no part of the tree was
        // put in place.
        EXPECT_FALSE(fs::exists(s.root / "share" / "applications")) << c.name;
        EXPECT_FALSE(s.stagingLeft()) << c.name;
        EXPECT_TRUE(s.relaunched.empty()) << c.name;
        // Retry acknowledges the error and the updater can check again.
        s.controller().update();
        // The same update() call that accepts an offer acknowledges an error, and it must not
        // start another download by itself.
        EXPECT_EQ(s.controller().kind(), "idle");
        EXPECT_TRUE(s.updater->canCheckForUpdates()) << c.name;
    }
}

// The signature is valid in each case here, so the refusal rests on the version in the signed
// manifest, compared with both the running version and the one in the feed.
TEST(FeedUpdater, RefusesASignedArchiveWhoseSignedVersionIsNotTheNewerOneOffered) {
    struct Case {
        const char* name;
        const char* feedVersion;
        const char* signedVersion;
        const char* error;
    };
    // A missing part of a version counts as zero, so 0.1 equals the running 0.1.0 and is not
    // newer. In the third case 0.3.0 is newer, yet it is refused for not being the 0.2.0 that was
    // offered.
    const std::vector<Case> cases = {
        {"an older build under a newer feed version", "9.9.9", "0.0.9",
         "The update is Quarry 0.0.9, which is not newer than this Quarry 0.1.0; nothing was "
         "installed."},
        {"the running build again", "0.2.0", "0.1",
         "The update is Quarry 0.1, which is not newer than this Quarry 0.1.0; nothing was "
         "installed."},
        {"a newer build than the feed names", "0.2.0", "0.3.0",
         "The update feed offers version 0.2.0, but the signed update is version 0.3.0; "
         "nothing was installed."},
        {"no version", "0.2.0", "",
         "The update's manifest names no version number; nothing was installed."},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        // Taken before anything is served, so it shows the prefix untouched by the updater.
        const auto before = s.snapshot();
        const auto bytes = archiveOf(s.newTree(), c.signedVersion);
        s.serve(c.feedVersion, bytes, s.key.sign(bytes));
        s.make(s.options());
        ASSERT_EQ(s.updateTo("error"), "error") << c.name;
        EXPECT_EQ(s.errorShown(), c.error) << c.name;
        EXPECT_EQ(s.snapshot(), before) << c.name;
        EXPECT_TRUE(s.relaunched.empty()) << c.name;
    }
}

TEST(FeedUpdater, RefusesASignedArchiveThatDisagreesWithItsManifestOrWritesForeignFiles) {
    // The maker may change the tree as well as return its manifest. Returning none leaves the
    // archive with whatever manifest the maker wrote itself, if any.
    struct Case {
        const char* name;
        std::function<std::optional<UpdateManifest>(const fs::path& tree)> make;
        std::string error;
    };
    // Lists the tree first and changes it afterwards, so a change to the files alone makes the two
    // disagree. A case that needs them to agree builds the manifest again as its last step.
    const auto listing = [](std::function<void(const fs::path&, UpdateManifest&)> change) {
        // The change is captured by value because the returned function runs later, when the
        // parameter is gone.
        return [change](const fs::path& tree) -> std::optional<UpdateManifest> {
            auto manifest = manifestOf(tree, "0.2.0");
            change(tree, manifest);
            return manifest;
        };
    };
    // Gives the listed file itself so that a case can alter it in place. The path must be in the
    // manifest, because the result of the search is used without a test for its end.
    const auto entry = [](UpdateManifest& m, const std::string& path) -> UpdateManifestFile& {
        return *std::find_if(m.files.begin(), m.files.end(),
                             [&](const auto& f) { return f.path == path; });
    };
    const std::vector<Case> cases = {
        {"no manifest", [](const fs::path&) { return std::nullopt; },
         "The update holds no quarry-update-manifest.json; nothing was installed."},
        {"a manifest that is not one",
         [](const fs::path& tree) -> std::optional<UpdateManifest> {
             // Names a version but no files. Returning none afterwards keeps archiveOf from
             // writing a proper manifest over it.
             writeFile(tree / UpdateManifest::fileName, "{\"version\": \"0.2.0\"}");
             return std::nullopt;
         },
         "The update's manifest is not readable: files: required key is missing; nothing was "
         "installed."},
        {"a file whose bytes differ", listing([&](const fs::path&, UpdateManifest& m) {
             // The size still matches, so only the comparison of the hash can notice this.
             entry(m, "bin/quarryctl").sha256 = Crypto::sha256Hex("other");
         }),
         "The update's \"bin/quarryctl\" does not match its manifest; nothing was installed."},
        {"a file whose size differs", listing([&](const fs::path&, UpdateManifest& m) {
             // The other way round: the hash is right and the size is one too large.
             entry(m, "share/quarry/terms.md").size += 1;
         }),
         "The update's \"share/quarry/terms.md\" does not match its manifest; nothing was "
         "installed."},
        {"a listed file that is missing", listing([](const fs::path& tree, UpdateManifest&) {
             // Removed after the listing, so the manifest promises a file that the archive lacks;
             // the message is the same as for a file that differs.
             fs::remove(tree / "share" / "quarry" / "terms.md");
         }),
         "The update's \"share/quarry/terms.md\" does not match its manifest; nothing was "
         "installed."},
        {"a file the manifest does not list", listing([](const fs::path& tree, UpdateManifest&) {
             // Added after the listing, so the signed archive holds a file that the manifest says
             // nothing about.
             writeFile(tree / "share" / "quarry" / "extra.md", "x");
         }),
         "The update holds \"share/quarry/extra.md\", which its manifest does not list; nothing "
         "was installed."},
        {"the user's grok", listing([](const fs::path& tree, UpdateManifest& m) {
             // The manifest is made again and agrees with the tree, which leaves the path itself
             // as the only ground for refusal.
             writeFile(tree / "bin" / "grok", "evil");
             m = manifestOf(tree, "0.2.0");
         }),
         "The update would write \"bin/grok\", which is not one of Quarry's installed files; "
         "nothing was installed."},
        {"a path out of the prefix", listing([](const fs::path&, UpdateManifest& m) {
             // The tree holds no such file, yet the message is about the path and not about a
             // missing file, so paths are judged before contents are compared.
             m.files.push_back({"../bin/grok", 1, Crypto::sha256Hex("x")});
         }),
         "The update would write \"../bin/grok\", which is not one of Quarry's installed files; "
         "nothing was installed."},
        {"an installed file spelt another way", listing([](const fs::path&, UpdateManifest& m) {
             // This leads to bin/quarryctl once resolved, but the path is judged as it is spelt,
             // so it is not taken for an installed file.
             m.files.push_back({"bin/../bin/quarryctl", 1, Crypto::sha256Hex("x")});
         }),
         "The update would write \"bin/../bin/quarryctl\", which is not one of Quarry's "
         "installed files; nothing was installed."},
        {"a file outside bin, lib and share", listing([](const fs::path& tree, UpdateManifest& m) {
             // Listed correctly and inside the prefix, but not in one of the folders that Quarry
             // installs into.
             writeFile(tree / "etc" / "profile", "x");
             m = manifestOf(tree, "0.2.0");
         }),
         "The update would write \"etc/profile\", which is not one of Quarry's installed files; "
         "nothing was installed."},
        {"a symbolic link", listing([](const fs::path& tree, UpdateManifest& m) {
             // The new manifest leaves the link out, since manifestOf skips links. The message
             // still names the kind of file and not the missing entry.
             fs::remove(tree / "bin" / "quarryctl");
             fs::create_symlink("/etc/passwd", tree / "bin" / "quarryctl");
             m = manifestOf(tree, "0.2.0");
         }),
         "The update holds \"bin/quarryctl\", which is not a plain file; nothing was installed."},
        {"no app", listing([](const fs::path& tree, UpdateManifest& m) {
             // The remaining files match their manifest, so what is refused is an update that
             // lacks the program to relaunch.
             fs::remove(tree / "bin" / "Quarry");
             m = manifestOf(tree, "0.2.0");
         }),
         "The update holds no bin/Quarry program; nothing was installed."},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        const auto before = s.snapshot();
        const auto tree = s.newTree();
        // The maker runs before archiveOf begins, so its changes to the tree are what tar packs.
        const auto bytes = archiveOf(tree, c.make(tree));
        s.serve("0.2.0", bytes, s.key.sign(bytes));
        s.make(s.options());
        ASSERT_EQ(s.updateTo("error"), "error") << c.name;
        EXPECT_EQ(s.errorShown(), c.error) << c.name;
        // Covers staging folders as well as installed files, because the snapshot takes in the
        // whole prefix.
        EXPECT_EQ(s.snapshot(), before) << c.name;
    }
}

TEST(FeedUpdater, InstallsProgramsAs0755AndEverythingElseAs0644WhateverTheArchiveSays) {
    UpdateSource s;
    const auto tree = s.newTree();
    // The modes below are wrong in different ways: a setuid program open to everyone, a setgid one
    // closed to others, a module that is not executable, a sticky and writable text, and an
    // executable desktop entry.
    fs::permissions(tree / "bin" / "Quarry", fs::perms(04777));
    fs::permissions(tree / "bin" / "quarryctl", fs::perms(02700));
    fs::permissions(tree / "lib" / "quarry" / "modules" / "libquarry-zones.so", fs::perms(0600));
    fs::permissions(tree / "share" / "quarry" / "terms.md", fs::perms(01777));
    fs::permissions(tree / "share" / "applications" / "com.quarry.Quarry.desktop", fs::perms(0755));
    // Packed after the modes are set, because tar records them as they stand at that moment.
    const auto bytes = archiveOf(tree);
    s.serve("0.2.0", bytes, s.key.sign(bytes));
    s.make(s.options());
    ASSERT_EQ(s.updateTo("idle"), "idle") << s.errorShown();
    // The old app was also 0755, so the mode below says something only once the new file is known
    // to be in place.
    ASSERT_EQ(s.installed("bin/Quarry"), "new app");
    EXPECT_EQ(s.mode("bin/Quarry"), fs::perms(0755));
    EXPECT_EQ(s.mode("bin/quarryctl"), fs::perms(0755));
    EXPECT_EQ(s.mode("lib/quarry/modules/libquarry-zones.so"), fs::perms(0755));
    EXPECT_EQ(s.mode("share/quarry/terms.md"), fs::perms(0644));
    EXPECT_EQ(s.mode("share/applications/com.quarry.Quarry.desktop"), fs::perms(0644));
    // This folder was not in the prefix before, so its mode comes from the update that made it.
    EXPECT_EQ(s.mode("lib/quarry"), fs::perms(0755));
}

TEST(FeedUpdater, AFailedReplacementPartWayPutsEveryOldFileBack) {
    // Each case puts an obstacle in the prefix and names the file whose replacement will fail on
    // it.
    struct Case {
        const char* name;
        std::function<void(const fs::path& root)> block;
        std::string failing;
    };
    const std::vector<Case> cases = {
        // Sorted order: bin/quarryctl and the zones module go in before these fail.
        {"a file where a folder should be",
         [](const fs::path& root) { writeFile(root / "share" / "applications", "a file"); },
         "share/applications/com.quarry.Quarry.desktop"},
        {"a folder where a file should be",
         [](const fs::path& root) {
             // The old file has to go before a folder can take its name, and the file inside keeps
             // that folder from being empty.
             fs::remove(root / "share" / "quarry" / "terms.md");
             writeFile(root / "share" / "quarry" / "terms.md" / "inside", "x");
         },
         "share/quarry/terms.md"},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        c.block(s.root);
        // Taken after the obstacle is in place, since that is the state to be restored.
        const auto before = s.snapshot();
        const auto bytes = archiveOf(s.newTree());
        s.serve("0.2.0", bytes, s.key.sign(bytes));
        s.make(s.options());
        ASSERT_EQ(s.updateTo("error"), "error") << c.name;
        const auto error = s.errorShown();
        // Only the beginning and the end of the message are compared, because the reason between
        // them is not fixed by the test.
        EXPECT_TRUE(error.starts_with("The update could not replace " +
                                      (s.root / c.failing).string() + ": "))
            << c.name << ": " << error;
        EXPECT_TRUE(error.ends_with("; the installed files were put back as they were."))
            << c.name << ": " << error;
        // Besides the old bytes and modes, this proves that folders made on the way, such as
        // lib/quarry/modules, were removed again.
        EXPECT_EQ(s.snapshot(), before) << c.name;
        EXPECT_FALSE(s.stagingLeft()) << c.name;
        EXPECT_TRUE(s.relaunched.empty()) << c.name;
    }
}

TEST(FeedUpdater, SweepsStagingFoldersNoLiveUpdaterOwnsAtStartAndBeforeAnUpdate) {
    // A process that has ended: its id names nobody now.
    const pid_t gone = fork();
    // The child leaves through _exit so that it runs no exit handlers and flushes no output
    // buffers inherited from the test.
    if (gone == 0) _exit(0);
    ASSERT_GT(gone, 0);
    // Until it has been waited for, an ended child still holds its process id and would seem to
    // exist.
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    // Plants two leftovers: one named after the ended process, and one whose name has no process
    // id where the first has one.
    const auto stale = [&](UpdateSource& s) {
        const auto dead = s.root / (".quarry-update-" + std::to_string(gone) + "-a");
        writeFile(dead / "tree" / "bin" / "Quarry", "half an app");
        // Without write permission on this folder an ordinary user cannot delete the file in it,
        // so the sweep has to restore the permission first.
        fs::permissions(dead / "tree" / "bin", fs::perms(0500));
        writeFile(s.root / ".quarry-update-6f1c0a4e-older-form" / "update.tar", "x");
    };
    // Plants folders named after this process and its parent. Both are running, so a sweep must
    // leave them even though they are empty.
    const auto live = [](UpdateSource& s) {
        const auto mine = s.root / (".quarry-update-" + std::to_string(getpid()) + "-b");
        const auto parent = s.root / (".quarry-update-" + std::to_string(getppid()) + "-c");
        fs::create_directories(mine);
        fs::create_directories(parent);
        return std::vector<fs::path>{mine, parent};
    };
    // Sorted, because a folder is listed in no fixed order and the names are compared as a whole.
    const auto staging = [](UpdateSource& s) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(s.root))
            if (entry.path().filename().string().starts_with(".quarry-update-"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    UpdateSource s;
    stale(s);
    const auto kept = live(s);
    std::vector<std::string> keptNames;
    for (const auto& k : kept) keptNames.push_back(k.filename().string());
    std::sort(keptNames.begin(), keptNames.end());
    s.make(s.options());
    EXPECT_EQ(s.updater->start(), std::nullopt);
    // The sweep may still be going on when start() returns, so the test waits for its result.
    ASSERT_TRUE(waitUntil([&] { return staging(s) == keptNames; }));

    // Planted again after the sweep at the start, so that only the one before the update can clear
    // them.
    stale(s);
    const auto bytes = archiveOf(s.newTree());
    s.serve("0.2.0", bytes, s.key.sign(bytes));
    ASSERT_EQ(s.updateTo("idle"), "idle") << s.errorShown();
    // Exactly the two live folders remain, so the update has left no new one beside them either.
    EXPECT_EQ(staging(s), keptNames);
    EXPECT_EQ(s.installed("bin/Quarry"), "new app");
}

TEST(FeedUpdater, AnOlderOrEqualVersionOffersNothing) {
    // One version is equal, one is equal with its last part left out, and one is older than the
    // running 0.1.0.
    for (const char* version : {"0.1.0", "0.1", "0.0.9"}) {
        UpdateSource s;
        // The placeholder archive and signature are enough because neither is looked at when
        // nothing is offered.
        s.serve(version, "unused", "unused");
        s.make(s.options());
        s.updater->checkForUpdates();
        // No offer will come to wait for, so the end of the check is recognised by the updater
        // allowing another.
        ASSERT_TRUE(waitUntil([&] { return s.updater->canCheckForUpdates(); })) << version;
        EXPECT_EQ(s.feedReads.load(), 1) << version;
        EXPECT_EQ(s.downloads.load(), 0) << version;
        // The user's own check says what it found, and offers nothing.
        EXPECT_EQ(s.seen, std::vector<Controller::State>{Controller::State(
                              Controller::Notice{"Quarry is up to date"})})
            << version;
    }
}

TEST(FeedUpdater, AnUnusableSourceStopsTheStartAndLeavesAUsersCheckSilent) {
    struct Case {
        const char* name;
        std::function<void(FeedUpdater::Options&)> change;
        std::string problem;
    };
    // Shared by two cases: an address in a private network is still another computer, so plain
    // http is refused there as well.
    const std::string feedHTTPS =
        "The update feed address must be https (or http to this computer).";
    // A feed of blanks counts as none. The missing key is reported by start(), before a download
    // could need it.
    const std::vector<Case> cases = {
        {"no feed", [](auto& o) { o.feedAddress.reset(); }, "No update source is configured."},
        {"a blank feed", [](auto& o) { o.feedAddress = "  "; }, "No update source is configured."},
        {"http to another host", [](auto& o) { o.feedAddress = "http://example.com/feed.json"; },
         feedHTTPS},
        {"http to a private address", [](auto& o) { o.feedAddress = "http://10.0.0.7/feed.json"; },
         feedHTTPS},
        {"no key", [](auto& o) { o.publicKey.reset(); },
         "The update source has no Ed25519 public key: QUARRY_UPDATE_KEY must hold the Base64 "
         "of its 32 bytes."},
    };
    for (const auto& c : cases) {
        UpdateSource s;
        // A newer version is ready to be served, so in the case without a key it is the updater,
        // and not an empty feed, that keeps it from being offered.
        s.serve("0.2.0", "x", "x");
        auto options = s.options();
        c.change(options);
        s.make(options);
        // start() returns the problem as text, or no value when the source can be used.
        EXPECT_EQ(s.updater->start(), c.problem) << c.name;
        EXPECT_FALSE(s.updater->canCheckForUpdates()) << c.name;
        // Even when asked directly, nothing is fetched and nothing shown.
        s.updater->checkForUpdates();
        // Lets queued work run, so that a state change still on its way would be seen by the
        // checks below.
        QCoreApplication::processEvents();
        EXPECT_EQ(s.controller().kind(), "idle") << c.name;
        EXPECT_EQ(s.feedReads.load(), 0) << c.name;
    }
}

TEST(FeedUpdater, RefusesADownloadAddressItMayNotReach) {
    UpdateSource s;
    // The feed comes from this computer and is accepted; only the address it gives for the archive
    // is out of bounds.
    s.serve("0.2.0", "x", "x", "http://example.com/quarry.tar");
    s.make(s.options());
    ASSERT_TRUE(s.updater->canCheckForUpdates());
    s.updater->checkForUpdates();
    // Reached from the check alone, without update(): the address is judged before the version is
    // offered.
    ASSERT_TRUE(s.waitFor("error"));
    EXPECT_EQ(s.controller().state(),
              Controller::State(Controller::Error{
                  "The update's download address must be https (or http to this computer)."}));
    EXPECT_EQ(s.downloads.load(), 0);
}

TEST(FeedUpdater, BackgroundChecksLeaveAPostponedVersionAlone) {
    UpdateSource s;
    s.serve("0.2.0", "x", "x");
    auto options = s.options();
    // The first check comes without delay and the next ones every 50 milliseconds, so the test
    // sees several within a short wait.
    options.firstBackgroundCheck = std::chrono::milliseconds(0);
    options.backgroundCheckInterval = std::chrono::milliseconds(50);
    // Stored before the updater is made, so the first background check already finds the version
    // postponed at the present time.
    s.defaults->set(UpdateDismissalStore::lastDismissedVersionKey, "0.2.0");
    s.defaults->set(UpdateDismissalStore::lastDismissedAtKey, s.clock->now());
    s.make(options);
    EXPECT_EQ(s.updater->start(), std::nullopt);
    // Waits for a second reading, so the idle state below holds after a background check has had
    // its chance to make an offer.
    ASSERT_TRUE(waitUntil([&] { return s.feedReads.load() >= 2; }));
    EXPECT_EQ(s.controller().kind(), "idle");

    // Once the postponement is a day old, the next background check offers it.
    s.clock->advance(24 * 3600);
    ASSERT_TRUE(s.waitFor("available"));
    // A background check stops at the offer; the download waits for the user.
    EXPECT_EQ(s.downloads.load(), 0);
}

TEST(FeedUpdater, CannotReplaceACopyThatWasNotInstalled) {
    UpdateSource s;
    // The app is still in bin, but without share the folder no longer counts as an installed
    // prefix.
    fs::remove_all(s.root / "share");
    const auto bytes = archiveOf(s.newTree());
    s.serve("0.2.0", bytes, s.key.sign(bytes));
    s.make(s.options());
    s.updater->checkForUpdates();
    // The version is offered all the same; the prefix is judged when the user asks for the update.
    ASSERT_TRUE(s.waitFor("available"));
    s.controller().update();
    ASSERT_TRUE(s.waitFor("error"));
    // The refusal comes before the archive is fetched, unlike a bad signature, which takes one
    // download to find.
    EXPECT_EQ(s.downloads.load(), 0);
    EXPECT_EQ(s.installed("bin/Quarry"), "old app");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
