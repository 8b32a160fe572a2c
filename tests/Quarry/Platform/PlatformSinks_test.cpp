/*
 * Checks the edges where the app meets the desktop: notifications, the D-Bus session bus, opened
 * addresses, the bundle's version and the command line. Notices and addresses go to a file in a
 * temporary home, one per line, and the tests read that file back, so they see what was accepted
 * and that refused addresses left nothing. The command line is tested both on argument lists made
 * up here and by starting the real app as a process of its own.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Quarry/App/AppEntry.h"
#include "Quarry/Platform/AppBundle.h"
#include "Quarry/Platform/FakeAppBundle.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Platform/NotificationBus.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Version/ProjectVersion.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

TEST(SystemNotificationCenter, TheSinkReceivesExactlyTheRequestsAndTheStatusIsStored) {
    TemporaryHome home;
    const auto sink = home.base() / "notices.jsonl";
    const auto environment =
        home.environment().with(SystemNotificationCenter::sinkVariable, sink.string());
    auto defaults = std::make_shared<MemoryUserDefaults>();
    SystemNotificationCenter center(defaults, environment);

    EXPECT_EQ(center.authorizationStatus(), NotificationAuthorization::notDetermined);
    // The status is read from the defaults at each call: a known name gives its status, while a
    // value that isn't text, such as true, reads as not determined.
    defaults->set(SystemNotificationCenter::authorizationKey, std::string("provisional"));
    EXPECT_EQ(center.authorizationStatus(), NotificationAuthorization::provisional);
    defaults->set(SystemNotificationCenter::authorizationKey, true);
    EXPECT_EQ(center.authorizationStatus(), NotificationAuthorization::notDetermined);
    // With a sink there is always someone to show them to.
    EXPECT_TRUE(center.requestAuthorization());
    EXPECT_EQ(defaults->string(SystemNotificationCenter::authorizationKey), "authorized");

    // add() returns nothing on success and the problem otherwise.
    EXPECT_EQ(center.add({"a:1", "1 new lead on X", "Quotes \"and\" \\ \n"}), std::nullopt);
    EXPECT_EQ(center.add({"b", "T", "B", {{"default", "Open"}, {"open", "Open"}}, "monitor:m1"}),
              std::nullopt);
    // The expected lines are raw strings, so the line break in the first body must be written as a
    // backslash and an n; a real one would split the notice over two lines. The group "monitor:m1"
    // is not written out.
    EXPECT_EQ(
        fileLines(sink),
        (std::vector<std::string>{
            R"({"id":"a:1","title":"1 new lead on X","body":"Quotes \"and\" \\ \n","sound":"default","actions":[],"notificationId":1,"replacesId":0})",
            R"({"id":"b","title":"T","body":"B","sound":"default","actions":[{"key":"default","label":"Open"},{"key":"open","label":"Open"}],"notificationId":2,"replacesId":0})"}));

    // An unwritable sink is a failed delivery, not a crash.
    SystemNotificationCenter unwritable(defaults,
                                        environment.with(SystemNotificationCenter::sinkVariable,
                                                         (sink / "inside-a-file").string()));
    // The sink is a plain file by now, written by the notices above, so no path below it can be
    // created.
    EXPECT_TRUE(unwritable.add({"c", "T", "B"}).has_value());
}

TEST(SystemNotificationCenter, ANoticeReplacesTheLastOfItsGroupOnly) {
    TemporaryHome home;
    const auto sink = home.base() / "notices.jsonl";
    SystemNotificationCenter center(
        std::make_shared<MemoryUserDefaults>(),
        home.environment().with(SystemNotificationCenter::sinkVariable, sink.string()));
    // {group, the number it shows as, the number it replaces}.
    const std::vector<std::tuple<std::string, int, int>> cases = {
        {"monitor:a", 1, 0}, {"monitor:b", 2, 0}, {"monitor:a", 1, 1},
        {"", 4, 0},          {"", 5, 0},          {"monitor:b", 2, 2},
    };
    // Numbers follow the count of notices sent. The third would be 3, but as the second of
    // "monitor:a" it shows as 1 and replaces 1; the ungrouped one after it is still 4. Notices
    // with an empty group don't replace each other.
    for (const auto& [group, shown, replaced] : cases)
        ASSERT_EQ(center.add({"n", "T", "B", {}, group}), std::nullopt);
    const auto lines = fileLines(sink);
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto line = boost::json::parse(lines[i]).as_object();
        EXPECT_EQ(line.at("notificationId"), std::get<1>(cases[i])) << i;
        EXPECT_EQ(line.at("replacesId"), std::get<2>(cases[i])) << i;
    }
}

TEST(SystemNotificationCenter, WithoutSinkOrBusPermissionIsDeniedAndNothingIsDelivered) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    // Neither a sink nor a bus's address, and no socket in the runtime folder.
    SystemNotificationCenter center(defaults,
                                    QuarryEnvironment({{"XDG_RUNTIME_DIR", "/nonexistent"}}));
    // The refusal is remembered: the status asked for next is denied, not undetermined as with
    // empty defaults.
    EXPECT_FALSE(center.requestAuthorization());
    EXPECT_EQ(center.authorizationStatus(), NotificationAuthorization::denied);
    EXPECT_TRUE(center.add({"a", "T", "B"}).has_value());
}

// A bus is announced by the environment's address, or by a socket named "bus" in its runtime
// folder (a plain file of that name is no bus).
TEST(NotificationBus, TheEnvironmentAnnouncesABusByItsAddressOrItsRuntimeFoldersSocket) {
    TemporaryHome home;
    const auto runtime = home.base() / "run";
    const auto plain = home.base() / "plain";
    std::filesystem::create_directories(runtime);
    std::filesystem::create_directories(plain);
    std::ofstream(plain / "bus") << "";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    ::sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto socketPath = (runtime / "bus").string();
    // string::copy adds no terminator. The address starts zeroed and the path must be shorter than
    // sun_path, so a zero byte is left after it.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    // bind() creates the socket file. Nothing listens on it, and it still counts as a bus.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const ::sockaddr*>(&address), sizeof address), 0);

    const QuarryEnvironment none;
    const std::vector<std::pair<QuarryEnvironment, bool>> cases = {
        {none, false},
        {none.with("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere"), true},
        {none.with("DBUS_SESSION_BUS_ADDRESS", ""), false},
        {none.with("XDG_RUNTIME_DIR", runtime.string()), true},
        {none.with("XDG_RUNTIME_DIR", plain.string()), false},
        {none.with("XDG_RUNTIME_DIR", (home.base() / "missing").string()), false},
    };
    // An address counts without being tried: "unix:path=/nowhere" is announced, an empty one is
    // not.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(NotificationBus::announced(cases[i].first), cases[i].second) << i;
    // Without an announced bus nothing is connected to.
    EXPECT_FALSE(NotificationBus::connection(none));
    ::close(listener);
}

TEST(UrlOpener, OnlyAnExistingLocalFolderOpensAsAFileAddress) {
    TemporaryHome home;
    const auto sink = home.base() / "urls.txt";
    FileSinkUrlOpener opener(sink.string());
    // The space in the name shows the escaping: it reaches the sink as %20.
    const auto folder = home.base() / "Support folder";
    std::filesystem::create_directories(folder);
    { std::ofstream(home.base() / "run.sh") << "#!/bin/sh\n"; }
    EXPECT_TRUE(opener.openFolder(folder));
    // A file, a missing path and a relative path are refused and write nothing, so the sink holds
    // a single line.
    EXPECT_FALSE(opener.openFolder(home.base() / "run.sh"));
    EXPECT_FALSE(opener.openFolder(home.base() / "missing"));
    EXPECT_FALSE(opener.openFolder("relative/folder"));
    EXPECT_EQ(fileLines(sink),
              (std::vector<std::string>{"file://" + home.base().string() + "/Support%20folder"}));
}

TEST(UrlOpener, OnlyWebAddressesReachTheSink) {
    TemporaryHome home;
    const auto sink = home.base() / "urls.txt";
    FileSinkUrlOpener opener(sink.string());
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://x.com/alice/status/1", true},
        {"http://example.com/a?b=c#d", true},
        {"HTTPS://X.COM/a", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"x-quarry://open", false},
        {"https:///no-host", false},
        {"//x.com/relative", false},
        {"", false},
        {"https://x.com/a b", false},
    };
    std::vector<std::string> expected;
    for (const auto& [url, opens] : cases) {
        EXPECT_EQ(opener.open(url), opens) << url;
        if (opens) expected.push_back(url);
    }
    EXPECT_EQ(fileLines(sink), expected);
}

TEST(AppBundle, TheVersionRecordReadsOnlyStringEntries) {
    FakeAppBundle bundle;
    // With no entries the version falls back to "0" and the build stays unset.
    EXPECT_EQ(macAppVersionInfo(bundle),
              (AppVersionInfo{AppClientKind::macApp, "0", std::nullopt, "bundle"}));
    // A number is no text, so the version is "0" again. An empty string is text and is kept as a
    // build of "", which differs from no build at all.
    bundle.entries["CFBundleShortVersionString"] = 3;
    bundle.entries["CFBundleVersion"] = "";
    EXPECT_EQ(macAppVersionInfo(bundle),
              (AppVersionInfo{AppClientKind::macApp, "0", std::string(), "bundle"}));
    bundle.entries["CFBundleShortVersionString"] = "2.1";
    // The array is not searched for a string: the build becomes unset again, while the version
    // beside it is read.
    bundle.entries["CFBundleVersion"] = boost::json::array{"7"};
    EXPECT_EQ(macAppVersionInfo(bundle),
              (AppVersionInfo{AppClientKind::macApp, "2.1", std::nullopt, "bundle"}));

    // The running program reports the build's own version and build.
    const auto running = macAppVersionInfo(AppBundle::main());
    EXPECT_NE(running.version, "0");
    ASSERT_TRUE(running.build);
    EXPECT_FALSE(running.build->empty());
}

// Without a display (as a package's tools and a terminal over ssh run it), the real app answers
// --version and --help and exits 0; a program path of that name is not a switch.
TEST(AppEntry, VersionAndHelpAnswerWithoutADisplay) {
    TemporaryHome home;
    const auto version = runQuarryApp(home.programEnvironment(), {"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_TRUE(
        version.out.starts_with("Quarry " + std::string(QUARRY_PROJECT_VERSION) + " (build "))
        << version.out;
    const auto help = runQuarryApp(home.programEnvironment(), {"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_TRUE(help.out.starts_with("Usage: Quarry ")) << help.out;
    EXPECT_NE(help.out.find("--fire-due"), std::string::npos);

    std::ostringstream out;
    // The switch stands in the program's place, argv[0], so it is not looked at: nothing is
    // answered and nothing written.
    std::vector<std::string> words = {"--version"};
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not change or go while it is in use.
    for (auto& word : words) argv.push_back(word.data());
    EXPECT_EQ(AppEntry::answerInformation(argv, out), std::nullopt);
    EXPECT_EQ(out.str(), "");
}

TEST(AppEntry, OnlyTheExactSwitchChoosesTheWindowlessPass) {
    // The argument must match as a whole, case and spaces included, at whatever position. Unlike
    // --version above, the first word counts too, so {"--fire-due"} alone is true.
    const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
        {{"Quarry", "--fire-due"}, true},
        {{"Quarry", "-v", "--fire-due", "x"}, true},
        {{"--fire-due"}, true},
        {{"Quarry"}, false},
        {{"Quarry", "--fire-due=1"}, false},
        {{"Quarry", "fire-due"}, false},
        {{"Quarry", "--FIRE-DUE"}, false},
        {{"Quarry", " --fire-due"}, false},
    };
    for (const auto& [words, windowless] : cases) {
        std::vector<char*> argv;
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        EXPECT_EQ(AppEntry::wantsFireDue(argv), windowless) << words.back();
        // The two passes exclude each other: none of these lists may start the relay, and none of
        // the relay's lists below may start this pass.
        EXPECT_FALSE(AppEntry::wantsNoticeRelay(argv)) << words.back();
    }
    // The relay, as its D-Bus service file starts it, and nothing near it.
    for (const auto& [words, relay] : std::vector<std::pair<std::vector<std::string>, bool>>{
             {{"/usr/bin/Quarry", "--notice-relay"}, true},
             {{"Quarry", "--notice-relay=1"}, false},
             {{"Quarry", "notice-relay"}, false}}) {
        std::vector<char*> argv;
        for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        EXPECT_EQ(AppEntry::wantsNoticeRelay(argv), relay) << words.back();
        EXPECT_FALSE(AppEntry::wantsFireDue(argv)) << words.back();
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
