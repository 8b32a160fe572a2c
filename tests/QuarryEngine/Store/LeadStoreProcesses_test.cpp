// Several real processes over one store: no lost update, no torn file, readers never blocked.
// The test binary runs itself as the worker processes (the Worker test, selected by filter).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Platform/StoreChangeObserver.h"
#include "QuarryEngine/Store/GuardedStoreFile.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::at;
using testing::makeMonitor;
using testing::makePost;

// An unset variable reads as empty, which is how the Run case tells an ordinary test run from a
// worker process.
std::string env(const char* name) {
    const char* v = quarry::ProcessVariables::find(name);
    return v ? v : "";
}

// Whoever spawns a child must both drain its output, which closes the descriptor, and reap its pid
// with waitExit.
struct Child {
    pid_t pid = -1;
    int output = -1; // read end of the child's standard output
};

// Starts this test binary as a worker of `mode`.
Child spawnWorker(const std::filesystem::path& root, const std::string& mode, int id, int count) {
    std::vector<std::string> vars;
    // The shard of the cases this program runs is not the worker's: it runs one case by filter.
    for (const auto& [name, value] : quarry::ProcessVariables::all())
        if (name != "GTEST_TOTAL_SHARDS" && name != "GTEST_SHARD_INDEX")
            vars.push_back(name + "=" + value);
    vars.push_back("QUARRY_STORE_WORKER=" + mode);
    vars.push_back("QUARRY_HOME=" + root.string());
    vars.push_back("QUARRY_STORE_ROOT=" + root.string());
    vars.push_back("QUARRY_STORE_WORKER_ID=" + std::to_string(id));
    vars.push_back("QUARRY_STORE_WORKER_COUNT=" + std::to_string(count));
    // The pointers refer into the strings of vars, so they are taken only after its last
    // push_back; growing the vector later could leave them dangling. The array must end with a
    // null pointer.
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    // The link is resolved here because in the child /proc/self would mean another process.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=LeadStoreWorker.Run";
    std::string quiet = "--gtest_brief=1";
    char* argv[] = {exe.data(), filter.data(), quiet.data(), nullptr};

    int fds[2];
    // With close-on-exec on both ends, no other child inherits this pipe's write end. A stray copy
    // would keep drain waiting for end of file after this worker has gone.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicate on standard output does not carry the close-on-exec flag, so it stays open in
    // the worker.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    Child child;
    int rc = ::posix_spawn(&child.pid, exe.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    EXPECT_EQ(rc, 0);
    // The parent's copy of the write end is closed by now, so reads end once the worker exits.
    child.output = fds[0];
    return child;
}

// Reads until the child has acknowledged its first change; returns what was read.
std::string readFirstAck(int fd) {
    std::string out;
    char buf[512];
    // Needs a whole line: an "ACK " with a newline after it. Searching all that was read so far
    // copes with a tag split across two reads, and newlines in earlier test output do not count.
    while (out.find('\n', out.find("ACK ")) == std::string::npos ||
           out.find("ACK ") == std::string::npos) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // End of file or an error stops the loop, so a child that dies early does not hang the
        // test.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    // May hold more than the first line, so callers that want all acknowledgements must put this
    // in front of what drain returns.
    return out;
}

// Returns only at end of file, so it also waits for the worker to finish or die. Call it before
// waitExit: a worker blocked on a full pipe would never exit. It closes the descriptor, so it can
// run once per child.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal maps to 128 plus its number, as shells do, so SIGKILL (9) gives 137 and
    // cannot be mistaken for the small exit codes of runWorker.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Lines the worker prints for every change it saw persisted.
void acknowledge(const std::string& what) {
    // Written straight to the descriptor, so a kill right afterwards cannot lose the line in a
    // stdio buffer.
    std::string line = "ACK " + what + "\n";
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
}

std::vector<std::string> acknowledged(const std::string& output) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while ((pos = output.find("ACK ", pos)) != std::string::npos) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string::npos) break; // a line cut short by the kill
        // Skips the four characters of "ACK ", so "ACK 3-7" yields "3-7".
        out.push_back(output.substr(pos + 4, end - pos - 4));
        pos = end;
    }
    return out;
}

// ---- the worker ---------------------------------------------------------------------------

int runWorker() {
    // Each mode has its own failure code, so the exit status tells which one failed: 2 guarded, 3
    // reader, 4 the change loop, 5 notify, 6 convert. A mode that matches no branch falls through
    // to the change loop at the end.
    const std::string mode = env("QUARRY_STORE_WORKER");
    const std::filesystem::path root = env("QUARRY_STORE_ROOT");
    const int id = std::stoi(env("QUARRY_STORE_WORKER_ID"));
    const int count = std::stoi(env("QUARRY_STORE_WORKER_COUNT"));
    if (mode == "guarded") {
        GuardedStoreFile<std::vector<std::string>> file(root / "Contacts" / "contacts.json");
        file.load();
        for (int k = 0; k < count; ++k) {
            // Unique per worker and step, such as "w3-7", so the parent can tell a lost entry from
            // a doubled one.
            std::string entry = "w" + std::to_string(id) + "-" + std::to_string(k);
            auto update = file.update([&](std::vector<std::string>& v) {
                v.push_back(entry);
                return true;
            });
            if (!update) return 2;
        }
        return 0;
    }
    if (mode == "notify") {
        // One successful write, one with nothing to change, one refused by the hook.
        bool refuse = false;
        // The hook captures refuse by reference, so the same store can accept the first write and
        // reject a later one. This is the only mode that passes the default notifier; the others
        // pass an empty one.
        LeadStore notifying(
            root,
            [&]() -> std::optional<std::string> {
                if (refuse) return std::string("STORAGE_BACKUP_FAILED");
                return std::nullopt;
            },
            LeadStore::defaultChangeNotifier(root));
        if (!notifying.saveMonitor(makeMonitor("m1")).ok()) return 5;
        // An empty value means there was nothing to delete, so this step must not send a notice.
        if (notifying.deleteMonitor("absent").value()) return 5;
        refuse = true;
        if (notifying.saveMonitor(makeMonitor("m2")).ok()) return 5;
        return 0;
    }
    LeadStore store(root, {}, {});
    if (mode == "convert") {
        // The first write of a store over an older build's exchange file converts it.
        acknowledge("start");
        // The "start" line is already out, so the parent can time its kill from just before this
        // write. The star also leaves a mark that the parent checks at the end.
        if (!store.setStarred("post-0", at(5)).ok()) return 6;
        acknowledge("done");
        return 0;
    }
    if (mode == "fsize") {
        // Writes beyond `count` bytes fail with EFBIG instead of killing the process.
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are both lowered, and only for this worker process; the parent can
        // still write large files.
        rlimit limit{static_cast<rlim_t>(count), static_cast<rlim_t>(count)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Monitor big = makeMonitor("big");
        // Twice the limit, so with 65536 the text is 131072 bytes and the write cannot fit.
        big.find = std::string(static_cast<std::size_t>(count) * 2, 'x');
        const Result<void> result = store.saveMonitor(big);
        // An empty envelope stands in when the save succeeds, so the result line can still be
        // built and the parent shows what happened.
        const ErrorEnvelope error = result.failure().value_or(ErrorEnvelope{});
        std::string line = "RESULT " + std::to_string(result.ok()) + "|" + error.code + "|" +
                           error.message + "|" + LeadStore::failureReason(error) + "\n";
        (void)!::write(STDOUT_FILENO, line.data(), line.size());
        return 0;
    }
    if (mode == "reader") {
        // In this mode count is a duration in milliseconds, not a number of changes.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(count);
        while (std::chrono::steady_clock::now() < until) {
            store.monitors();
            store.caughtPosts(std::nullopt, MonitorFeedMatch::all, true, false,
                              MonitorFeedSort::newest, 5);
            // A missing store is accepted because the reader may start before a writer has created
            // the file; any other state is a failure.
            if (store.loadState() != MonitorStoreLoadState::loaded &&
                store.loadState() != MonitorStoreLoadState::missingNewStore)
                return 3;
            if (LeadStore::inspectLoadState(root) == MonitorStoreLoadState::decodeFailed) return 3;
        }
        return 0;
    }
    // In "forever" mode count is ignored and the loop runs until the process is killed or a write
    // fails.
    for (int k = 0; mode == "forever" || k < count; ++k) {
        const std::string tag = std::to_string(id) + "-" + std::to_string(k);
        bool persisted = false;
        // The step number picks the kind of change. expectChangePresent works out the same kind
        // and ids from the tag, so the two switches must change together.
        switch (k % 3) {
        case 0:
            persisted = store.saveMonitor(makeMonitor("mon-" + tag)).ok();
            break;
        case 1:
            persisted =
                store
                    .upsertCaughtPost("mon-" + std::to_string(id), makePost("post-" + tag), {"t"},
                                      MatchStrength::strong, "r", std::nullopt, at(k))
                    .persisted();
            break;
        case 2:
            persisted = store.setAccountNote("acct-" + tag, "note " + tag).ok();
            break;
        }
        // A tag is printed only after the store reported the change as persisted, so the parent
        // may demand each acknowledged change even after a kill.
        if (!persisted) return 4;
        acknowledge(tag);
    }
    return 0;
}

TEST(LeadStoreWorker, Run) {
    if (env("QUARRY_STORE_WORKER").empty()) GTEST_SKIP() << "runs only as a worker process";
    // _exit does not flush stdio, so pending output is pushed out first. It also skips static
    // destructors and the rest of the test program, and hands the worker's code to the parent as
    // the exit status.
    std::fflush(stdout);
    ::_exit(runWorker());
}

// ---- the tests ------------------------------------------------------------------------------

class LeadStoreProcesses : public testing::StoreTest {};

// Counterpart of the change loop in runWorker: k must be the step that is part of the tag.
void expectChangePresent(LeadStore& store, const std::string& tag, int k) {
    switch (k % 3) {
    case 0:
        EXPECT_TRUE(store.monitor("mon-" + tag)) << tag;
        break;
    case 1:
        EXPECT_TRUE(store.caughtPost("post-" + tag)) << tag;
        break;
    case 2: {
        auto account = store.account("acct-" + tag);
        // Leaves only this helper, not the calling test, but keeps the empty account from being
        // read.
        ASSERT_TRUE(account) << tag;
        EXPECT_EQ(account->notes, "note " + tag);
        break;
    }
    }
}

TEST_F(LeadStoreProcesses, ConcurrentWritersLoseNoUpdate) {
    constexpr int kWriters = 5;
    constexpr int kChanges = 24;
    std::vector<Child> children;
    // The workers are all started before any is waited for, so their writes overlap. The index
    // becomes the worker id and keeps their tags apart.
    for (int i = 0; i < kWriters; ++i) children.push_back(spawnWorker(root, "writer", i, kChanges));
    Child reader = spawnWorker(root, "reader", 99, 1500);
    for (auto& c : children) {
        drain(c.output);
        EXPECT_EQ(waitExit(c.pid), 0);
    }
    drain(reader.output);
    EXPECT_EQ(waitExit(reader.pid), 0) << "a reader saw a broken store";

    LeadStore store(root, {}, {});
    ASSERT_EQ(store.loadState(), MonitorStoreLoadState::loaded);
    for (int i = 0; i < kWriters; ++i)
        for (int k = 0; k < kChanges; ++k)
            expectChangePresent(store, std::to_string(i) + "-" + std::to_string(k), k);
    // Of the 24 steps, the 8 with k % 3 == 0 save a monitor, so 5 writers leave 40.
    EXPECT_EQ(store.monitors().size(), static_cast<std::size_t>(kWriters * kChanges / 3));
}

TEST_F(LeadStoreProcesses, KilledWriterLeavesAWholeFile) {
    {
        // A few megabytes, so that a kill often lands inside a write.
        LeadStore seed(root, {}, {});
        for (int i = 0; i < 10; ++i) {
            TweetData post = makePost("seed-" + std::to_string(i));
            post.text = std::string(100000, 'a' + i % 26);
            ASSERT_TRUE(seed.upsertCaughtPost("m", post, {}, MatchStrength::weak, std::nullopt,
                                              std::nullopt, at(i))
                            .persisted());
        }
    }
    // A fixed seed gives the same delays on each run, though where a kill lands still depends on
    // scheduling.
    std::mt19937 random(42);
    std::vector<std::string> acked;
    for (int round = 0; round < 12; ++round) {
        // The round serves as the worker id, so tags from different rounds never collide.
        Child child = spawnWorker(root, "forever", round, 0);
        // Waiting for an acknowledgement puts the kill after start-up, while the worker is busy
        // writing; the extra delay is 0 to 59 ms.
        std::string output = readFirstAck(child.output);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 60));
        ::kill(child.pid, SIGKILL);
        // Both parts are joined before parsing, since a line may begin in the first read and end
        // in the second.
        auto lines = acknowledged(output + drain(child.output));
        // Shows that the kill ended the worker; a failed write would have given exit code 4.
        EXPECT_EQ(waitExit(child.pid), 128 + SIGKILL);
        acked.insert(acked.end(), lines.begin(), lines.end());

        // Checked after each round, before the next worker could write over a damaged file.
        ASSERT_EQ(LeadStore::inspectLoadState(root), MonitorStoreLoadState::loaded) << round;
    }
    LeadStore store(root, {}, {});
    ASSERT_EQ(store.loadState(), MonitorStoreLoadState::loaded);
    // A lower bound, because the killed workers add posts of their own to the ten seeded ones.
    EXPECT_GE(store.posts().size(), 10u);
    for (const auto& tag : acked) {
        // The step follows the dash: "11-4" gives k = 4, a caught post.
        int k = std::stoi(tag.substr(tag.find('-') + 1));
        expectChangePresent(store, tag, k);
    }
    EXPECT_FALSE(acked.empty());
    // The next writer gets the lock at once: the kernel dropped the dead writers' locks.
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(store.saveMonitor(makeMonitor("after")).ok());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(LeadStoreProcesses, EverySuccessfulWriteNotifiesOtherProcessesOnce) {
    // Opened before the worker starts, so its notice cannot arrive unheard.
    auto opened = StoreChangeObserver::open(root);
    ASSERT_TRUE(opened.ok());
    auto& observer = opened.value();
    Child child = spawnWorker(root, "notify", 0, 0);
    drain(child.output);
    EXPECT_EQ(waitExit(child.pid), 0);
    auto first = observer.waitForNotice(std::chrono::seconds(5));
    // The notice names the process that wrote, here the worker.
    EXPECT_EQ(first, child.pid);
    // The worker also made a delete without effect and a refused save; neither may send a second
    // notice within 300 ms.
    EXPECT_EQ(observer.waitForNotice(std::chrono::milliseconds(300)), std::nullopt);
}

// A conversion of an older build's exchange file killed at any point leaves the store whole:
// readers meanwhile read the older file, never an empty database, and the next writer converts it
// once.
TEST_F(LeadStoreProcesses, AConversionKilledAtAnyPointLeavesTheStoreWhole) {
    constexpr std::size_t monitors = 25, posts = 6000;
    const std::filesystem::path json = root / "Monitors" / "monitor-store.json";
    {
        // The older file is exported from a throwaway store that is then removed, so no converted
        // store exists under root when the workers start.
        const std::filesystem::path scratch = root / "scratch";
        LeadStore older(scratch, {}, {});
        for (std::size_t m = 0; m < monitors; ++m)
            ASSERT_TRUE(older.saveMonitor(makeMonitor("mon-" + std::to_string(m))).ok());
        std::vector<CaughtPostUpsert> items;
        for (std::size_t i = 0; i < posts; ++i)
            items.push_back({makePost("post-" + std::to_string(i)),
                             {"t"},
                             MatchStrength::strong,
                             "r",
                             std::nullopt,
                             std::nullopt});
        older.upsertCaughtPosts("mon-0", items, at(1));
        testing::writeBytes(json, older.exportedJSON().value());
        std::filesystem::remove_all(scratch);
    }
    // Kept to compare byte for byte, both while the file waits for conversion and after it has
    // been moved.
    const std::string text = testing::readBytes(json);
    // Counts both kinds of record, so an empty store or one filled only in part is not whole.
    const auto whole = [&](LeadStore& store) {
        return store.monitors().size() == monitors &&
               store.caughtPostCount(std::nullopt, MonitorFeedMatch::all, true, false) ==
                   static_cast<std::int64_t>(posts);
    };
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, partial{0};
    // Opens a new store on each pass, so it meets the files as any newly started process would. It
    // only counts failures; the main thread checks the counters after joining.
    std::thread reader([&] {
        while (!stop) {
            LeadStore store(root, {}, {});
            if (!whole(store)) ++partial;
            ++reads;
        }
    });
    // Growing delays move the kill from the very start of the conversion towards its end.
    for (int delay : {0, 15, 60, 150, 400, 900}) {
        SCOPED_TRACE(delay);
        Child child = spawnWorker(root, "convert", delay, 0);
        const std::string output = readFirstAck(child.output);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        ::kill(child.pid, SIGKILL);
        const auto lines = acknowledged(output + drain(child.output));
        // The status is not checked, since the worker may have finished by itself before the kill.
        waitExit(child.pid);
        LeadStore store(root, {}, {});
        EXPECT_TRUE(whole(store));
        // Once "done" was printed the conversion is complete and the older file is no longer
        // expected in place, so the loop ends before the check below.
        if (std::find(lines.begin(), lines.end(), "done") != lines.end()) break;
        EXPECT_EQ(testing::readBytes(json), text) << "the older file is untouched until converted";
    }
    // Runs without a kill, so the conversion is complete from here on, whether this worker or an
    // earlier one did it.
    Child child = spawnWorker(root, "convert", 99, 0);
    drain(child.output);
    EXPECT_EQ(waitExit(child.pid), 0);
    stop = true;
    // Joined before the counters are read, so they are final.
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0) << "a reader saw the store without all it holds";
    LeadStore store(root, {}, {});
    EXPECT_TRUE(whole(store));
    EXPECT_TRUE(store.caughtPost("post-0")->starred);
    // Conversion moves the older file aside with its bytes unchanged; it is not deleted.
    EXPECT_FALSE(std::filesystem::exists(json));
    EXPECT_EQ(testing::readBytes(LeadStore::importedExchangeFilePath(root)), text);
}

TEST_F(LeadStoreProcesses, FullDiskFailsTheWriteWithTheSystemText) {
    {
        LeadStore seed(root, {}, {});
        ASSERT_TRUE(seed.saveMonitor(makeMonitor("m1")).ok());
    }
    // Taken before the failing write, which must leave the stored content as it was.
    const std::string before = storedText();
    Child child = spawnWorker(root, "fsize", 0, 64 * 1024);
    std::string output = drain(child.output);
    EXPECT_EQ(waitExit(child.pid), 0);
    auto at = output.find("RESULT ");
    ASSERT_NE(at, std::string::npos) << output;
    // Skips the seven characters of "RESULT " and stops at the line end.
    std::string result = output.substr(at + 7, output.find('\n', at) - at - 7);
    // The leading 0 is the false success flag, followed by the error code, the full message and
    // the bare reason.
    EXPECT_EQ(result, "0|STORAGE_WRITE_FAILED|Could not save monitor store to disk. File too "
                      "large|File too large");
    EXPECT_EQ(storedText(), before);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(root / "Monitors"))
        left.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing.
    std::sort(left.begin(), left.end());
    // No temporary file of the failed write is left.
    EXPECT_EQ(left, (std::vector<std::string>{".monitor-store.lock", "monitor-store.sqlite"}));
    // With the limit gone, the next write succeeds.
    LeadStore store(root, {}, {});
    EXPECT_TRUE(store.saveMonitor(makeMonitor("m2")).ok());
}

TEST_F(LeadStoreProcesses, GuardedFileUpdatesFromManyProcessesAreAllKept) {
    constexpr int kWriters = 5;
    constexpr int kChanges = 25;
    std::vector<Child> children;
    for (int i = 0; i < kWriters; ++i)
        children.push_back(spawnWorker(root, "guarded", i, kChanges));
    for (auto& c : children) {
        drain(c.output);
        EXPECT_EQ(waitExit(c.pid), 0);
    }
    // A new object in the parent reads what the five workers left on disk.
    GuardedStoreFile<std::vector<std::string>> file(root / "Contacts" / "contacts.json");
    auto value = file.load();
    ASSERT_TRUE(value);
    // 5 writers with 25 entries each must give 125.
    EXPECT_EQ(value->size(), static_cast<std::size_t>(kWriters * kChanges));
    // Entries are unique by design, so equal sizes rule out a doubled entry hiding a lost one.
    std::set<std::string> unique(value->begin(), value->end());
    EXPECT_EQ(unique.size(), value->size());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
