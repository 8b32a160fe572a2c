#pragma once

// Fixtures of the store tests: a fresh support root per test and small record builders.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry::testing {

// 2025-03-01T09:30:00Z plus `seconds`.
inline Timestamp at(std::int64_t seconds) {
    return Timestamp::fromSeconds(1740821400 + seconds);
}

inline std::filesystem::path makeTempRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarry-store-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    return std::filesystem::path(made);
}

inline std::string readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two texts compared line by line, a failure naming the first line that differs: gtest's own
// diff of two large exports takes memory in the square of their lines.
inline ::testing::AssertionResult sameText(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::istringstream a(actual), e(expected);
    std::string left, right;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(a, left));
        const bool moreExpected = static_cast<bool>(std::getline(e, right));
        if (!more && !moreExpected) break;
        if (more != moreExpected || left != right)
            return ::testing::AssertionFailure()
                   << "line " << line << " differs (of " << actual.size() << " and "
                   << expected.size() << " bytes):\n  actual:   " << (more ? left : "<end>")
                   << "\n  expected: " << (moreExpected ? right : "<end>");
    }
    return ::testing::AssertionFailure() << "the texts differ in their last line's end";
}

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs `sql` on the database at `path` as another program would, outside the store; the
// error's text, empty on success.
inline std::string runSQL(const std::filesystem::path& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string error;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        error = db ? sqlite3_errmsg(db) : "out of memory";
    else if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(db);
    sqlite3_close(db);
    return error;
}

// Identity of the file at a path: changes whenever the file is replaced or rewritten.
struct FileStamp {
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
inline FileStamp stampOf(const std::filesystem::path& p) {
    struct ::stat st {};
    if (::stat(p.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_size,
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

inline Monitor makeMonitor(const std::string& id, const std::string& name = "Leads",
                           Timestamp createdAt = at(0)) {
    return Monitor{
        .id = id,
        .name = name,
        .find = "coffee roaster",
        .filters = MonitorFilters{.tweetType = TweetType::original},
        .schedule =
            MonitorSchedule{.kind = MonitorScheduleKind::daily, .timezoneIdentifier = "UTC"},
        .notify = false,
        .live = true,
        .createdAt = createdAt,
        .updatedAt = createdAt,
        .revision = 1,
    };
}

inline TweetData makePost(const std::string& postId, const std::string& handle = "Roaster",
                          std::optional<Timestamp> postedAt = at(0)) {
    return TweetData{
        .postId = postId,
        .url = "",
        .handle = handle,
        .verified = false,
        .text = "Looking for a new coffee roaster",
        .postedAt = postedAt,
    };
}

// A store over its own fresh root, with a notifier that counts and a hook that counts and can
// be told to fail.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { root = makeTempRoot(); }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    std::unique_ptr<LeadStore> open() {
        return std::make_unique<LeadStore>(
            root,
            [this]() -> std::optional<std::string> {
                ++hookCalls;
                return hookCode;
            },
            [this] { ++notices; });
    }
    // The exchange file, which a store imports when no database is there.
    std::filesystem::path storeFile() const { return root / "Monitors" / "monitor-store.json"; }
    std::filesystem::path databaseFile() const {
        return root / "Monitors" / "monitor-store.sqlite";
    }
    // What a fresh store over the root holds, in the exchange form; empty when it cannot say.
    std::string storedText() const {
        LeadStore fresh(root, {}, [] {});
        auto text = fresh.exportedJSON();
        return text.ok() ? text.value() : std::string();
    }
    std::filesystem::path lockFile() const { return root / "Monitors" / ".monitor-store.lock"; }

    std::filesystem::path root;
    int hookCalls = 0;
    int notices = 0;
    std::optional<std::string> hookCode;
};

} // namespace quarry::testing
