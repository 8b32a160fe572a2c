/*
 * Checks how the data folder, its subfolders and safe file names are worked out. The first tests
 * pass in environments built by hand and compare paths as values, so the real environment has
 * little say in them. The later ones use a temporary home where the disk matters: which calls
 * create a folder, what happens when one cannot be made, and whether a shortened name can really
 * be used for a file.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <set>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/QuarryPaths.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

TEST(QuarryPaths, RootFollowsQuarryHomeElseTheDataFolder) {
    const QuarryEnvironment base({{"HOME", "/home/u"}});
    const fs::path fallback = "/home/u/.local/share/Quarry";
    struct Case {
        const char* label;
        std::optional<std::string> value;
        fs::path expected;
    };
    // A value of nothing but white space counts as unset, but any other value is used without
    // trimming. The last one starts with a space and not a slash, so it is a relative path and
    // ends up under the current folder.
    const Case cases[] = {
        {"unset", std::nullopt, fallback},
        {"empty", "", fallback},
        {"blanks and newlines", "  \n\t ", fallback},
        {"set", "/tmp/q-root", "/tmp/q-root"},
        {"blanks kept", " /tmp/q root ", fs::current_path() / " /tmp/q root "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto environment = c.value ? base.with("QUARRY_HOME", *c.value) : base;
        EXPECT_EQ(QuarryPaths::support(environment), c.expected);
    }
}

TEST(QuarryPaths, RelativeRootResolvesAgainstTheCurrentFolderAndXDGIsHonoured) {
    const QuarryEnvironment home({{"HOME", "/home/u"}});
    const auto relative = home.with("QUARRY_HOME", "rel/root");
    EXPECT_EQ(QuarryPaths::support(relative), fs::current_path() / "rel/root");
    EXPECT_TRUE(QuarryPaths::support(relative).is_absolute());

    // XDG_DATA_HOME names a parent folder and gets "Quarry" added, whereas QUARRY_HOME is the root
    // itself.
    EXPECT_EQ(QuarryPaths::support(home.with("XDG_DATA_HOME", "/data")), "/data/Quarry");
    // A relative XDG_DATA_HOME is invalid and ignored.
    EXPECT_EQ(QuarryPaths::support(home.with("XDG_DATA_HOME", "data")),
              "/home/u/.local/share/Quarry");
    // The user's data folder ignores QUARRY_HOME; an empty HOME is no home.
    EXPECT_EQ(QuarryPaths::userSupport(relative), "/home/u/.local/share/Quarry");
    EXPECT_EQ(QuarryPaths::homeDirectory(home), "/home/u");
    // What is used instead depends on the machine running the test, so the check is only that it
    // is not empty.
    EXPECT_NE(QuarryPaths::homeDirectory(QuarryEnvironment({{"HOME", ""}})), "");
}

TEST(QuarryPaths, TheSupportFolderIsQuarryHomeAndTheUsersIsUnderHome) {
    testing::TemporaryHome temp;
    const auto environment = temp.environment();
    EXPECT_EQ(QuarryPaths::support(environment), temp.root());
    EXPECT_EQ(QuarryPaths::userSupport(environment), temp.home() / ".local" / "share" / "Quarry");
}

TEST(QuarryPaths, SubfoldersAndScratchPath) {
    testing::TemporaryHome temp;
    const auto environment = temp.environment();
    EXPECT_EQ(QuarryPaths::scratch(environment), temp.root() / "Scratch");
    EXPECT_EQ(QuarryPaths::setup(environment), temp.root() / "Setup");
    EXPECT_EQ(QuarryPaths::backups(environment), temp.root() / "Backups");
    EXPECT_EQ(QuarryPaths::grokSessions(environment), temp.root() / "GrokSessions");
    // This must come before scratchPath: the calls above only compute paths, while scratchPath
    // also creates its folder.
    EXPECT_FALSE(fs::exists(temp.root()));
    EXPECT_EQ(QuarryPaths::scratchPath(environment), (temp.root() / "Scratch").string());
    EXPECT_TRUE(fs::is_directory(temp.root() / "Scratch"));
}

TEST(QuarryPaths, EnsureDirectorySwallowsFailures) {
    testing::TemporaryHome temp;
    const fs::path nested = temp.base() / "a" / "b" / "c";
    // The path comes back as given, so a caller can use the call inside an expression.
    EXPECT_EQ(QuarryPaths::ensureDirectory(nested), nested);
    EXPECT_TRUE(fs::is_directory(nested));
    // A folder that already exists is no failure.
    EXPECT_EQ(QuarryPaths::ensureDirectory(nested), nested);
    // A file where a folder should be: nothing is created and nothing is raised.
    std::ofstream(temp.base() / "file") << "x";
    const fs::path blocked = temp.base() / "file" / "sub";
    // The path is returned even though nothing could be made, so the return value does not tell a
    // caller whether the folder exists.
    EXPECT_NO_THROW(EXPECT_EQ(QuarryPaths::ensureDirectory(blocked), blocked));
    EXPECT_FALSE(fs::exists(blocked));
}

TEST(QuarryPaths, FileNameEncodesEverythingButAlphanumericsAndThreeMarks) {
    // Letters, digits and combining marks of any script stay as they are; the rest is encoded byte
    // by byte in UTF-8, so the four-byte emoji becomes four escapes. The percent sign is encoded
    // as well, which keeps "x%3Ay" as input apart from "x:y". An empty name becomes "default".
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

TEST(QuarryPaths, ALongFileNameIsCutOnACharacterAndEndsInAHashOfTheWholeIdentifier) {
    // 300 bytes in all, so a cut by bytes alone could fall inside a character.
    const std::string wide = [] {
        std::string text;
        for (int i = 0; i < 100; ++i) text += "\u5b57"; // three bytes each
        return text;
    }();
    // Each is too long once encoded, though not always before: 200 spaces become 600 bytes of
    // "%20". In the last case 232 letters put the first escape at bytes 232 to 234, close to where
    // the cut falls.
    struct Case {
        std::string label, identifier;
    } cases[] = {
        {"ascii", "monitor-" + std::string(246, 'a')},
        {"wide characters", "monitor-" + wide},
        {"escapes", std::string(200, ' ')},
        {"escape split at the cut", std::string(232, 'b') + std::string(40, '/')},
    };
    std::set<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = QuarryPaths::fileName(c.identifier);
        EXPECT_LE(name.size(), QuarryPaths::fileNameStemLimit);
        // Fails if the cut leaves part of a three-byte character behind.
        EXPECT_TRUE(Text::isValidUTF8(name));
        // The hash suffix follows whole characters and whole "%XX" escapes.
        const std::string stem = name.substr(0, name.size() - 17);
        // The suffix is 17 characters: the hyphen and 16 of hash.
        EXPECT_EQ(name[name.size() - 17], '-');
        const auto percent = stem.rfind('%');
        // An escape takes three characters from its percent sign. A stem ending in "%2" has that
        // sign at size - 2, and adding 3 goes past the end.
        if (percent != std::string::npos) EXPECT_LE(percent + 3, stem.size());
        // The name must come out the same each time, or a file stored under it could not be found
        // again.
        EXPECT_EQ(QuarryPaths::fileName(c.identifier), name);
        names.insert(name);
    }
    // A set drops duplicates, so a smaller size would mean that two identifiers share a name.
    EXPECT_EQ(names.size(), std::size(cases));
    // Two identifiers that share their first 250 bytes stay apart.
    EXPECT_NE(QuarryPaths::fileName(std::string(300, 'a')),
              QuarryPaths::fileName(std::string(301, 'a')));
    // A name that fits is as it always was.
    EXPECT_EQ(QuarryPaths::fileName(std::string(250, 'a')), std::string(250, 'a'));
    // A file can be made under the name with a suffix.
    testing::TemporaryHome temp;
    // Common file systems allow 255 bytes in a name, so the shortened one must leave room for
    // endings such as the 5 bytes of ".lock".
    const fs::path file = temp.base() / (QuarryPaths::fileName("monitor-" + wide) + ".lock");
    std::ofstream(file) << "x";
    // A stream that fails to open raises nothing by default, so the file itself is checked.
    EXPECT_TRUE(fs::is_regular_file(file));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
