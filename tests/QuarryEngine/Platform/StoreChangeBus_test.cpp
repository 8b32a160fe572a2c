/*
 * Tests the change notices that processes sharing a store root send each other as Unix datagrams.
 * An observer opens a socket in the root's channel folder, and notifyChanged sends the poster's
 * pid, and a revision if given one, to the sockets there. The helpers at the top run in child
 * processes, so that notices cross a real process boundary and an observer can die without
 * cleaning up. A test with a listener waits for its "ready" line before posting, since a notice
 * sent before the socket exists reaches no one.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Observes the root in args[0], says "ready", then prints the poster's pid of each of the
// args[1] notices it expects (within 30 s).
QY_TEST_HELPER(busListen) {
    // Exit code 2 means that the observer could not open, 3 that a notice did not come in time.
    auto opened = quarry::StoreChangeObserver::open(args.at(0));
    if (!opened.ok()) return 2;
    auto& observer = opened.value();
    // Printed once the socket is open. endl flushes, which matters because the parent blocks on
    // this line.
    std::cout << "ready" << std::endl;
    for (int i = 0, n = std::stoi(args.at(1)); i < n; ++i) {
        auto pid = observer.waitForNotice(std::chrono::seconds(30));
        if (!pid) return 3;
        std::cout << *pid << std::endl;
    }
    // Returning destroys the observer, which removes its socket file.
    return 0;
}

// Posts args[1] notices for the root in args[0] and prints its own pid.
QY_TEST_HELPER(busPost) {
    for (int i = 0, n = std::stoi(args.at(1)); i < n; ++i)
        quarry::StoreChangeBus::notifyChanged(args.at(0));
    std::cout << ::getpid() << std::endl;
    return 0;
}

// Opens an observer and waits to be killed, leaving its socket behind.
QY_TEST_HELPER(busAbandon) {
    auto opened = quarry::StoreChangeObserver::open(args.at(0));
    std::cout << opened.value().socketPath().string() << std::endl;
    // Never returning keeps the observer's destructor from running, so SIGKILL leaves the socket
    // file in place.
    for (;;) ::pause();
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::readLine;

// Aborts on a failed spawn: there is no handle to return, and gtest's ASSERT macros work only in
// functions that return void.
Subprocess start(Subprocess::Options options) {
    auto spawned = Subprocess::spawn(options);
    if (!spawned.ok()) std::abort();
    return std::move(spawned.value());
}

TEST(StoreChangeBus, DatagramCarriesTheNameAndThePid) {
    // The 30 bytes are the 26-character name, a NUL and `512`. The literal is split because
    // `\0512` in one piece would be read as the octal escape `\051` followed by `2`.
    EXPECT_EQ(StoreChangeBus::datagram(512), std::string("com.quarry.store.didChange\0"
                                                         "512",
                                                         30));
    EXPECT_EQ(StoreChangeBus::posterOf(StoreChangeBus::datagram(512)), 512);
    // Refused in turn: no pid after the NUL, another name, a letter after the digits, a pid too
    // large for its type, and no NUL at all. The explicit lengths keep the NUL bytes in the
    // strings.
    const std::string rejected[] = {
        std::string("com.quarry.store.didChange\0", 27),
        std::string("com.quarry.store.other\0"
                    "5",
                    24),
        std::string("com.quarry.store.didChange\0"
                    "5x",
                    29),
        std::string("com.quarry.store.didChange\0"
                    "99999999999",
                    38),
        "com.quarry.store.didChange",
    };
    for (const auto& bytes : rejected) EXPECT_FALSE(StoreChangeBus::posterOf(bytes));
}

TEST(StoreChangeBus, ANoticeMayCarryTheStoresRevision) {
    using Notice = StoreChangeNotice;
    // A revision adds a second NUL and its digits: 30 + 1 + 1 = 32 bytes.
    EXPECT_EQ(StoreChangeBus::datagram(512, 7), std::string("com.quarry.store.didChange\0"
                                                            "512\0"
                                                            "7",
                                                            32));
    struct Case {
        std::string bytes;
        std::optional<Notice> notice;
    };
    // Revision 0 differs from no revision. A second NUL must be followed by one whole number that
    // fits in int64_t, so an empty field, `7x`, an extra field and twenty nines each void the
    // notice.
    const std::vector<Case> cases = {
        {StoreChangeBus::datagram(512), Notice{512, std::nullopt}},
        {StoreChangeBus::datagram(512, 0), Notice{512, 0}},
        {StoreChangeBus::datagram(512, INT64_MAX), Notice{512, INT64_MAX}},
        {std::string("com.quarry.store.didChange\0"
                     "512\0",
                     31),
         std::nullopt},
        {std::string("com.quarry.store.didChange\0"
                     "512\0"
                     "7x",
                     33),
         std::nullopt},
        {std::string("com.quarry.store.didChange\0"
                     "512\0"
                     "7\0"
                     "8",
                     34),
         std::nullopt},
        {std::string("com.quarry.store.didChange\0"
                     "512\0"
                     "99999999999999999999",
                     51),
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoreChangeBus::noticeOf(c.bytes), c.notice) << c.bytes.size();
        // A bad revision must not be cut down to a notice with the pid alone.
        EXPECT_EQ(StoreChangeBus::posterOf(c.bytes).has_value(), c.notice.has_value());
    }
}

TEST(StoreChangeBus, ReachesAnotherProcessWithThePostersPid) {
    testing::TemporaryHome temp;
    Subprocess listener = start(testing::helper("busListen", {temp.root().string(), "2"}));
    ASSERT_EQ(readLine(listener.standardOutput()), "ready");
    StoreChangeBus::notifyChanged(temp.root());
    // This post carries a revision and the one before does not; the listener must get a pid from
    // both forms.
    StoreChangeBus::notifyChanged(temp.root(), 7);
    EXPECT_EQ(readLine(listener.standardOutput()), std::to_string(::getpid()));
    EXPECT_EQ(readLine(listener.standardOutput()), std::to_string(::getpid()));
    auto exit = listener.wait(std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(exit);
    EXPECT_EQ(exit->exitCode, 0);
    // The listener removed its socket on the way out; the folder is private.
    fs::path folder = StoreChangeBus::channelFolder(temp.root());
    EXPECT_EQ(folder, temp.root() / "Bus");
    EXPECT_TRUE(fs::is_empty(folder));
    struct stat st {};
    ::stat(folder.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StoreChangeBus, ObserverHearsAnotherProcessAndItsOwnPosts) {
    testing::TemporaryHome temp;
    auto opened = StoreChangeObserver::open(temp.root());
    ASSERT_TRUE(opened.ok());
    auto& observer = opened.value();
    auto poster = Subprocess::run(testing::helper("busPost", {temp.root().string(), "3"}));
    ASSERT_TRUE(poster.succeeded());
    pid_t posterPid = std::stoi(poster.standardOutput);
    // The poster has exited, so its three notices are already queued. receive takes them in one
    // call, one entry for each post, without merging equal ones.
    EXPECT_EQ(observer.receive(), (std::vector<pid_t>{posterPid, posterPid, posterPid}));
    StoreChangeBus::notifyChanged(temp.root());
    EXPECT_EQ(observer.waitForNotice(1s), ::getpid());
    // The wait above took the notice off the queue, so nothing is left for receive or for the next
    // wait.
    EXPECT_TRUE(observer.receive().empty());
    EXPECT_FALSE(observer.waitForNotice(50ms));
}

TEST(StoreChangeBus, PostingRemovesDeadObserversAndLeavesOtherFiles) {
    testing::TemporaryHome temp;
    Subprocess abandoned = start(testing::helper("busAbandon", {temp.root().string()}));
    fs::path socketPath = readLine(abandoned.standardOutput());
    ASSERT_TRUE(fs::exists(socketPath));
    abandoned.signalGroup(SIGKILL);
    // Reaps the child, so that its end of the socket is surely closed before the post below.
    abandoned.wait();
    ASSERT_TRUE(fs::exists(socketPath)) << "a killed observer leaves its socket";
    // A plain file with a socket-like name, which the removal of dead sockets must pass over.
    const fs::path stranger = temp.root() / "Bus" / "notes.sock";
    ASSERT_TRUE(Files::writeAtomically(stranger, "not a socket"));

    auto opened = StoreChangeObserver::open(temp.root());
    auto& live = opened.value();
    StoreChangeBus::notifyChanged(temp.root());
    EXPECT_FALSE(fs::exists(socketPath));
    EXPECT_TRUE(fs::exists(stranger));
    EXPECT_EQ(live.receive(), std::vector<pid_t>{::getpid()});
}

// An observer that never reads fills its queue; the poster drops notices instead of waiting.
TEST(StoreChangeBus, AFullObserverNeverDelaysThePoster) {
    testing::TemporaryHome temp;
    auto opened = StoreChangeObserver::open(temp.root());
    auto& idle = opened.value();
    // Stays 512 if the kernel's limit cannot be opened. With 512 the test posts 562 times, 50 past
    // the limit.
    int queueLength = 512;
    std::ifstream("/proc/sys/net/unix/max_dgram_qlen") >> queueLength;
    const int posts = std::min(queueLength, 1000) + 50;
    auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < posts; ++i) StoreChangeBus::notifyChanged(temp.root());
    // A blocking send would hang here for good once the queue is full; the bound is loose
    // because a loaded machine makes tight timings meaningless.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    auto queued = idle.receive();
    EXPECT_GT(queued.size(), 0u);
    EXPECT_LT(queued.size(), static_cast<std::size_t>(posts)) << "the queue should have filled";
    EXPECT_TRUE(fs::exists(idle.socketPath())) << "a full observer is alive, not dead";
}

TEST(StoreChangeBus, WithoutObserversNothingIsCreated) {
    testing::TemporaryHome temp;
    StoreChangeBus::notifyChanged(temp.root());
    // Posting must not create the store's root as a side effect.
    EXPECT_FALSE(fs::exists(temp.root()));
    // A channel folder open to others is not trusted by the poster.
    fs::create_directories(temp.root() / "Bus");
    ::chmod((temp.root() / "Bus").c_str(), 0755);
    StoreChangeBus::notifyChanged(temp.root());
    // The observer makes it private again.
    auto opened = StoreChangeObserver::open(temp.root());
    ASSERT_TRUE(opened.ok());
    struct stat st {};
    ::stat((temp.root() / "Bus").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A file where the folder should be: the observer reports it.
    testing::TemporaryHome other;
    fs::create_directories(other.root());
    ASSERT_TRUE(Files::writeAtomically(other.root() / "Bus", "x"));
    auto blocked = StoreChangeObserver::open(other.root());
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().code, ENOTDIR);
}

TEST(StoreChangeBus, LongRootsUseAPrivateFolderInTmpThatBothSidesAgreeOn) {
    testing::TemporaryHome temp;
    // Linux limits a Unix socket path to 108 bytes, and this root alone takes more than 90 of
    // them, so channelFolder picks a folder in /tmp instead of `Bus` inside the root.
    const fs::path root = temp.base() / std::string(90, 'r') / "Quarry";
    fs::path folder = StoreChangeBus::channelFolder(root);
    EXPECT_EQ(folder.parent_path(), "/tmp");
    EXPECT_EQ(folder.filename().string().rfind("quarry-bus-", 0), 0u);
    // The folder's name depends on the root, so these two long roots do not share a channel.
    EXPECT_NE(folder, StoreChangeBus::channelFolder(temp.base() / std::string(91, 'r')));
    Subprocess listener = start(testing::helper("busListen", {root.string(), "1"}));
    ASSERT_EQ(readLine(listener.standardOutput()), "ready");
    StoreChangeBus::notifyChanged(root);
    EXPECT_EQ(readLine(listener.standardOutput()), std::to_string(::getpid()));
    listener.wait(std::chrono::steady_clock::now() + 30s);
    // This folder lies outside the temporary home, so the test removes it here.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
