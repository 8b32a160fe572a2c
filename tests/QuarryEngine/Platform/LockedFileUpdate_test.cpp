#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Adds one to the count kept under its own name in the file, `times` times.
QY_TEST_HELPER(countInFile) {
    const std::filesystem::path file = args.at(0);
    for (int i = 0; i < std::stoi(args.at(2)); ++i) {
        auto changed = quarry::LockedFileUpdate::change<std::map<std::string, std::int64_t>>(
            file, [&](auto& counts) { ++counts[args.at(1)]; });
        if (!changed.ok()) return 1;
    }
    return 0;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Four processes each counting under their own key in one file: no count is lost, and the
// lock beside the file is the one every store uses.
TEST(LockedFileUpdate, ProcessesChangingOneFileKeepEveryChange) {
    testing::TemporaryHome temp;
    const fs::path file = temp.base() / "Settings" / "counts.json";
    std::vector<Subprocess> children;
    for (const char* key : {"a", "b", "c", "d"}) {
        auto spawned = Subprocess::spawn(testing::helper("countInFile", {file, key, "50"}));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    for (auto& child : children) {
        auto exit = child.wait(std::chrono::steady_clock::now() + 120s);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
    auto read = Files::read(file);
    ASSERT_TRUE(read.ok());
    using Counts = std::map<std::string, std::int64_t>;
    EXPECT_EQ(CoreJSON::decode<Counts>(read.bytes),
              (Counts{{"a", 50}, {"b", 50}, {"c", 50}, {"d", 50}}));
    EXPECT_TRUE(fs::exists(temp.base() / "Settings" / ".counts.json.lock"));
}

// The edit sees the file as it is; an edit that keeps it, or that cannot be encoded, writes
// nothing; an unreadable file reads as the fallback; a folder that cannot be made is an error.
TEST(LockedFileUpdate, EditsWhatIsThereAndFailsWithoutTouchingTheFile) {
    testing::TemporaryHome temp;
    const fs::path file = temp.base() / "prefs.json";
    using Map = std::map<std::string, double>;

    auto first = LockedFileUpdate::change<Map>(file, [](Map& m) { m["x"] = 1; });
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.value(), (Map{{"x", 1}}));

    std::vector<FileReadResult::Status> seen;
    auto kept = LockedFileUpdate::apply(file, [&](const FileReadResult& current) {
        seen.push_back(current.status);
        return std::optional<std::string>();
    });
    EXPECT_TRUE(kept);
    EXPECT_EQ(seen, std::vector<FileReadResult::Status>{FileReadResult::Status::ok});

    const std::string before = Files::read(file).bytes;
    auto nonFinite = LockedFileUpdate::change<Map>(
        file, [](Map& m) { m["y"] = std::numeric_limits<double>::infinity(); });
    ASSERT_FALSE(nonFinite.ok());
    EXPECT_EQ(Files::read(file).bytes, before);

    ASSERT_TRUE(Files::writeAtomically(file, "{\"x\":"));
    auto fromGarbage = LockedFileUpdate::change<Map>(
        file, [](Map& m) { m["z"] = 2; }, Map{{"d", 0}});
    ASSERT_TRUE(fromGarbage.ok());
    EXPECT_EQ(fromGarbage.value(), (Map{{"d", 0}, {"z", 2}}));

    // A file where the folder should be.
    ASSERT_TRUE(Files::writeAtomically(temp.base() / "blocked", "x"));
    auto blocked = LockedFileUpdate::change<Map>(temp.base() / "blocked" / "prefs.json",
                                                 [](Map& m) { m["x"] = 1; });
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(Files::read(temp.base() / "blocked").bytes, "x");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
