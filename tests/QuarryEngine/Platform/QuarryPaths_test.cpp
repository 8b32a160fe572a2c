#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "QuarryEngine/Platform/QuarryPaths.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

TEST(QuarryPaths, RootFollowsQuarryHomeElseTheDataFolder) {
    testing::TemporaryHome temp;
    const fs::path fallback = temp.home() / ".local" / "share" / "Quarry";
    struct Case {
        const char* label;
        std::optional<std::string> value;
        fs::path expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, fallback},
        {"empty", "", fallback},
        {"blanks and newlines", "  \n\t ", fallback},
        {"set", "/tmp/q-root", "/tmp/q-root"},
        {"blanks kept", " /tmp/q root ", fs::current_path() / " /tmp/q root "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.value)
            ::setenv("QUARRY_HOME", c.value->c_str(), 1);
        else
            ::unsetenv("QUARRY_HOME");
        EXPECT_EQ(QuarryPaths::support(), c.expected);
    }
}

TEST(QuarryPaths, RelativeRootResolvesAgainstTheCurrentFolderAndXDGIsHonoured) {
    testing::TemporaryHome temp;
    ::setenv("QUARRY_HOME", "rel/root", 1);
    EXPECT_EQ(QuarryPaths::support(), fs::current_path() / "rel/root");
    EXPECT_TRUE(QuarryPaths::support().is_absolute());

    ::unsetenv("QUARRY_HOME");
    ::setenv("XDG_DATA_HOME", (temp.base() / "data").c_str(), 1);
    EXPECT_EQ(QuarryPaths::support(), temp.base() / "data" / "Quarry");
    // A relative XDG_DATA_HOME is invalid and ignored.
    ::setenv("XDG_DATA_HOME", "data", 1);
    EXPECT_EQ(QuarryPaths::support(), temp.home() / ".local" / "share" / "Quarry");
}

TEST(QuarryPaths, SubfoldersAndScratchPath) {
    testing::TemporaryHome temp;
    EXPECT_EQ(QuarryPaths::scratch(), temp.root() / "Scratch");
    EXPECT_EQ(QuarryPaths::setup(), temp.root() / "Setup");
    EXPECT_EQ(QuarryPaths::backups(), temp.root() / "Backups");
    EXPECT_EQ(QuarryPaths::grokSessions(), temp.root() / "GrokSessions");
    EXPECT_FALSE(fs::exists(temp.root()));
    EXPECT_EQ(QuarryPaths::scratchPath(), (temp.root() / "Scratch").string());
    EXPECT_TRUE(fs::is_directory(temp.root() / "Scratch"));
}

TEST(QuarryPaths, EnsureDirectorySwallowsFailures) {
    testing::TemporaryHome temp;
    const fs::path nested = temp.base() / "a" / "b" / "c";
    EXPECT_EQ(QuarryPaths::ensureDirectory(nested), nested);
    EXPECT_TRUE(fs::is_directory(nested));
    EXPECT_EQ(QuarryPaths::ensureDirectory(nested), nested);
    // A file where a folder should be: nothing is created and nothing is raised.
    std::ofstream(temp.base() / "file") << "x";
    const fs::path blocked = temp.base() / "file" / "sub";
    EXPECT_NO_THROW(EXPECT_EQ(QuarryPaths::ensureDirectory(blocked), blocked));
    EXPECT_FALSE(fs::exists(blocked));
}

TEST(QuarryPaths, FileNameEncodesEverythingButAlphanumericsAndThreeMarks) {
    const std::pair<std::string, std::string> cases[] = {
        {"abc-1.2_x", "abc-1.2_x"},
        {"a b/c", "a%20b%2Fc"},
        {"@me", "%40me"},
        {"caf\u00e9 stra\u00dfe", "caf\u00e9%20stra\u00dfe"},
        {"x:y%z", "x%3Ay%25z"},
        {"\u0663\u0661", "\u0663\u0661"}, // Arabic-Indic digits
        {"e\u0301", "e\u0301"},           // combining mark
        {"\U0001F600", "%F0%9F%98%80"},   // emoji is not alphanumeric
        {"", "default"},
        {"..", ".."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(QuarryPaths::fileName(in), out) << in;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
