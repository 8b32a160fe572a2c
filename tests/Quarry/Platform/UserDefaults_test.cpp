/*
 * Checks a key-value store kept in a JSON file, and its in-memory counterpart, through their
 * public calls and the bytes left on disk. Values written through one object are mostly read back
 * through another on the same path, so a passing check shows what reached the file. Two tests set
 * several processes on one file, to show that writers lose none of each other's keys and that
 * compareAndSet lets a single claimant through. The tests that touch the disk each make their own
 * TemporaryHome.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

TEST(FileUserDefaults, ValuesKeepTheirTypeThroughTheFile) {
    TemporaryHome home;
    const auto path = home.base() / "config" / "Quarry" / "defaults.json";
    FileUserDefaults writer(path);
    // All six fractional digits are in use, so a format that rounded to milliseconds would fail
    // the date checks below.
    const auto at = Timestamp::fromMicroseconds(1'765'960'000'123'456);
    ASSERT_TRUE(writer.set("s", std::string("2025-01-01T00:00:00Z")));
    ASSERT_TRUE(writer.set("b", true));
    ASSERT_TRUE(writer.set("i", std::int64_t{42}));
    ASSERT_TRUE(writer.set("d", 0.25));
    ASSERT_TRUE(writer.set("t", at));

    // Another object over the file sees every value with its type; nothing is cached.
    const FileUserDefaults reader(path);
    EXPECT_EQ(reader.value("s"), DefaultsValue(std::string("2025-01-01T00:00:00Z")));
    EXPECT_EQ(reader.value("b"), DefaultsValue(true));
    EXPECT_EQ(reader.value("i"), DefaultsValue(std::int64_t{42}));
    EXPECT_EQ(reader.value("d"), DefaultsValue(0.25));
    EXPECT_EQ(reader.date("t"), at);
    // A string that reads like a date stays a string, and a value of another type is missing.
    EXPECT_FALSE(reader.date("s"));
    EXPECT_FALSE(reader.string("b"));
    EXPECT_FALSE(reader.boolean("i"));
    // An integer can be asked for as a number, though boolean() just above refuses the same value.
    EXPECT_EQ(reader.number("i"), 42.0);
    EXPECT_FALSE(reader.value("absent"));

    const auto text = Files::read(path).bytes;
    // A date is stored as an object whose one key is "$date", which keeps it apart from the plain
    // string under "s". The 1'765'960'000 whole seconds give 08:26:40 on 2025-12-17 and the
    // remaining 123'456 microseconds the fraction. The raw string includes line breaks and
    // indentation, so a change of layout fails here too.
    EXPECT_NE(text.find(R"("t": {
    "$date": "2025-12-17T08:26:40.123456Z"
  })"),
              std::string::npos)
        << text;

    ASSERT_TRUE(writer.remove("b"));
    EXPECT_FALSE(reader.value("b"));
    // A missing boolean comes back empty, not false, so the caller's own default of true applies.
    EXPECT_TRUE(reader.boolean("absent").value_or(true));
}

TEST(FileUserDefaults, UnreadableFilesAndFormsReadAsMissing) {
    TemporaryHome home;
    const auto path = home.base() / "defaults.json";
    struct Case {
        std::string bytes;
        std::string key;
    };
    // The cases go from the outside in: bytes that do not parse, a top level that is no object,
    // values of a form the store has no type for, then "$date" objects. Those count as dates only
    // when the text parses and no other key stands beside it.
    for (const auto& c :
         std::vector<Case>{{"not json", "k"},
                           {"[1]", "k"},
                           {R"({"k":null})", "k"},
                           {R"({"k":[1]})", "k"},
                           {R"({"k":{"$date":"yesterday"}})", "k"},
                           {R"({"k":{"$date":"2025-01-01T00:00:00Z","x":1}})", "k"}}) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the read.
        std::ofstream(path, std::ios::trunc) << c.bytes;
        EXPECT_FALSE(FileUserDefaults(path).value(c.key)) << c.bytes;
    }
    // A write over unreadable bytes keeps them aside.
    std::ofstream(path, std::ios::trunc) << "not json";
    ASSERT_TRUE(FileUserDefaults(path).set("k", true));
    EXPECT_EQ(Files::read(path.string() + ".corrupt").bytes, "not json");
    EXPECT_EQ(FileUserDefaults(path).boolean("k"), true);
}

TEST(FileUserDefaults, AFolderThatCannotBeMadeRefusesTheWrite) {
    TemporaryHome home;
    // A plain file in the path makes creating the folder fail even for root, which removing
    // permissions would not.
    std::ofstream(home.base() / "blocked") << "a file where the folder should be";
    FileUserDefaults defaults(home.base() / "blocked" / "Quarry" / "defaults.json");
    EXPECT_FALSE(defaults.set("k", true));
    EXPECT_FALSE(defaults.value("k"));
}

TEST(FileUserDefaults, TwoProcessesWritingAtOnceLoseNoKey) {
    TemporaryHome home;
    const auto path = home.base() / "defaults.json";
    constexpr int perProcess = 150;
    // The fork comes before either side makes its FileUserDefaults, so the file is what the two
    // have in common. The child leaves by _exit, so it neither runs the destructor of home nor
    // goes on into the remaining tests.
    const pid_t child = ::fork();
    if (child == 0) {
        FileUserDefaults mine(path);
        for (int i = 0; i < perProcess; ++i)
            if (!mine.set("child." + std::to_string(i), std::int64_t{i})) ::_exit(1);
        ::_exit(0);
    }
    FileUserDefaults mine(path);
    // Both sides add keys to one document. A set that read the file, changed it and wrote it back
    // without keeping the other process out would drop keys added in between; all 300 must
    // survive.
    for (int i = 0; i < perProcess; ++i)
        ASSERT_TRUE(mine.set("parent." + std::to_string(i), Timestamp::fromSeconds(i)));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child's failures cannot reach the parent's test result, so a refused set there shows up
    // as exit status 1.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int i = 0; i < perProcess; ++i) {
        EXPECT_EQ(mine.number("child." + std::to_string(i)), i);
        EXPECT_EQ(mine.date("parent." + std::to_string(i)), Timestamp::fromSeconds(i));
    }
}

// Tries to claim the key "claim" of the defaults file args[0] for args[1]; says "won" or "lost".
QY_TEST_HELPER(claimDefaultsKey) {
    FileUserDefaults defaults(args.at(0));
    // An expected value of nullopt means the key must be absent, so a claim succeeds only while
    // nobody holds it.
    const bool won = defaults.compareAndSet("claim", std::nullopt, std::string(args.at(1)));
    std::printf("%s\n", won ? "won" : "lost");
    return 0;
}

// Of eight processes that claim one key at once, against its being absent, exactly one wins, and
// the key names it.
TEST(FileUserDefaults, OneOfManyProcessesClaimsAKey) {
    TemporaryHome home;
    const auto path = home.base() / "config" / "defaults.json";
    ASSERT_TRUE(FileUserDefaults(path).set("other", true));
    std::vector<Subprocess> children;
    for (int i = 0; i < 8; ++i) {
        // All eight are started before any answer is read, so that their claims can overlap.
        auto spawned = Subprocess::spawn(
            helper("claimDefaultsKey", {path.string(), "pass-" + std::to_string(i)}));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    std::vector<std::string> winners;
    for (int i = 0; i < 8; ++i) {
        // Answers are read by index, not by arrival, which ties each one to the "pass-" value its
        // process was given.
        const auto said = readLine(children[static_cast<std::size_t>(i)].standardOutput());
        EXPECT_TRUE(said == "won" || said == "lost") << said;
        if (said == "won") winners.push_back("pass-" + std::to_string(i));
    }
    ASSERT_EQ(winners.size(), 1u);
    const FileUserDefaults defaults(path);
    EXPECT_EQ(defaults.string("claim"), winners[0]);
    EXPECT_EQ(defaults.boolean("other"), true);
}

// The comparison is with the value as it reads back, of every type, and a failed one writes
// nothing.
TEST(FileUserDefaults, CompareAndSetComparesTheValueAsItReads) {
    TemporaryHome home;
    const auto path = home.base() / "defaults.json";
    FileUserDefaults defaults(path);
    const auto at = Timestamp::fromMicroseconds(1'765'960'000'123'456);
    ASSERT_TRUE(defaults.compareAndSet("t", std::nullopt, at));
    EXPECT_FALSE(defaults.compareAndSet("t", std::nullopt, Timestamp::fromSeconds(1)));
    EXPECT_FALSE(defaults.compareAndSet("t", Timestamp::fromSeconds(1), Timestamp::fromSeconds(2)));
    EXPECT_FALSE(defaults.compareAndSet("t", std::string("x"), Timestamp::fromSeconds(2)));
    EXPECT_EQ(defaults.date("t"), at);
    const auto before = Files::read(path).bytes;
    // Already so: true, and the file is left as it is.
    EXPECT_TRUE(defaults.compareAndSet("t", at, at));
    EXPECT_EQ(Files::read(path).bytes, before);
    ASSERT_TRUE(defaults.compareAndSet("t", at, std::int64_t{3}));
    EXPECT_EQ(defaults.number("t"), 3);
    // The comparison looks at the stored type as well as the amount: the integer 3 does not match
    // the decimal 3.0, although number() reads it as 3.
    EXPECT_FALSE(defaults.compareAndSet("t", 3.0, std::nullopt)) << "a number is not a decimal";
    // A new value of nullopt removes the key.
    ASSERT_TRUE(defaults.compareAndSet("t", std::int64_t{3}, std::nullopt));
    EXPECT_FALSE(defaults.value("t"));
    EXPECT_TRUE(defaults.compareAndSet("t", std::nullopt, std::nullopt));

    // Unreadable bytes read as no value: a claim against none takes the key, keeping them aside.
    std::ofstream(path, std::ios::trunc) << "not json";
    // A failed comparison leaves even unreadable bytes in place; they are moved aside only once a
    // write goes ahead.
    EXPECT_FALSE(defaults.compareAndSet("t", true, false));
    EXPECT_EQ(Files::read(path).bytes, "not json");
    EXPECT_TRUE(defaults.compareAndSet("t", std::nullopt, true));
    EXPECT_EQ(Files::read(path.string() + ".corrupt").bytes, "not json");
    EXPECT_EQ(defaults.boolean("t"), true);

    // A file that cannot be written refuses the claim.
    std::ofstream(home.base() / "blocked") << "a file where the folder should be";
    FileUserDefaults blocked(home.base() / "blocked" / "defaults.json");
    EXPECT_FALSE(blocked.compareAndSet("t", std::nullopt, true));
}

TEST(MemoryUserDefaults, CompareAndSetAsTheFileDoes) {
    MemoryUserDefaults defaults;
    EXPECT_TRUE(defaults.compareAndSet("k", std::nullopt, std::string("a")));
    EXPECT_FALSE(defaults.compareAndSet("k", std::nullopt, std::string("b")));
    EXPECT_TRUE(defaults.compareAndSet("k", std::string("a"), std::string("a")));
    EXPECT_TRUE(defaults.compareAndSet("k", std::string("a"), std::nullopt));
    EXPECT_FALSE(defaults.value("k"));
    // The key is absent here, so the comparison alone would pass; the false below comes from the
    // refusal, as with the blocked folder in the file test.
    defaults.refuseWrites("k");
    EXPECT_FALSE(defaults.compareAndSet("k", std::nullopt, true));
}

TEST(FileUserDefaults, TheDefaultPathFollowsTheConfigFolder) {
    const QuarryEnvironment home({{"HOME", "/home/u"}});
    EXPECT_EQ(FileUserDefaults::defaultPath(home.with("XDG_CONFIG_HOME", "/elsewhere/config")),
              fs::path("/elsewhere/config/Quarry/defaults.json"));
    EXPECT_EQ(FileUserDefaults::defaultPath(home.with("XDG_CONFIG_HOME", "")),
              fs::path("/home/u/.config/Quarry/defaults.json"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
