// The app and the command line run on Linux: no text a person reads names another system, its
// file manager, its service manager or its command key, nor promises that nothing leaves the
// computer. The texts live in string literals of the
// app's QML and C++ text tables, the command line's usage text and the help topics; names that
// code reads (include paths, the property list's folder) are not texts.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Literals that are file or folder names other code reads, not words shown to a person.
const std::set<std::string> namesNotTexts = {"\"LaunchAgents\""};

std::vector<fs::path> userTextFiles() {
    const fs::path root = QUARRY_SOURCE_DIR;
    std::vector<fs::path> files = {root / "cli" / "QuarryCLI.cpp",
                                   root / "QuarryCore" / "Help" / "HelpTopicRegistry.cpp"};
    for (const auto& entry : fs::recursive_directory_iterator(root / "Quarry")) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".qml" || ext == ".cpp" || ext == ".h"))
            files.push_back(entry.path());
    }
    return files;
}

// Each string literal of a line ("…" in C++ and QML, '…' in QML), escapes kept as written.
std::vector<std::string> literals(const std::string& line, bool qml) {
    static const std::regex cpp(R"("(?:[^"\\]|\\.)*")");
    static const std::regex js(R"("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')");
    std::vector<std::string> out;
    for (std::sregex_iterator it(line.begin(), line.end(), qml ? js : cpp), end; it != end; ++it)
        out.push_back(it->str());
    return out;
}

// The words a Linux program's texts never use; "monitor launchd" stays the command's name.
bool namesAnotherSystem(const std::string& literal) {
    static const std::regex command(R"(monitor[ _]launchd)");
    static const std::regex foreign(
        R"(macOS|MacOS|OS X|\bMacs?\b|\bFinder\b|LaunchAgent|launchctl|launchd|⌘|\\u2318|\bCmd\b)");
    if (namesNotTexts.contains(literal)) return false;
    return std::regex_search(std::regex_replace(literal, command, "monitor"), foreign);
}

TEST(UserTextWording, TheForbiddenWordsAreFoundWhereTheyAreTexts) {
    struct Case {
        const char* literal;
        bool foreign;
    } cases[] = {
        {"\"Nothing leaves your Mac.\"", true},
        {"\"Please finish setup on macOS.\"", true},
        {"\"Show in Finder\"", true},
        {"\"\\u2318K\"", true},
        {"\"⌘↵\"", true},
        {"\"manage the launchd agent\"", true},
        {"\"the LaunchAgent that calls the loop\"", true},
        {"\"Nothing leaves this computer.\"", false},
        {"\"Ctrl K\"", false},
        {"\"quarryctl monitor launchd status\"", false},
        {"\"LaunchAgents\"", false},
        {"\"Machine learning\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(namesAnotherSystem(c.literal), c.foreign) << c.literal;
}

// Every literal of the user texts that `matches`, as "file:line: literal"; `under`: only the
// files below that folder of the repository.
std::vector<std::string> textsWhere(bool (*matches)(const std::string&),
                                    const fs::path& under = {}) {
    const fs::path root = QUARRY_SOURCE_DIR;
    std::vector<std::string> found;
    for (const auto& file : userTextFiles()) {
        if (!under.empty() && fs::relative(file, root).begin()->string() != under.string())
            continue;
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line.compare(first, 2, "//") == 0 ||
                line.compare(first, 8, "#include") == 0 || line.compare(first, 6, "import") == 0)
                continue;
            for (const auto& literal : literals(line, file.extension() == ".qml"))
                if (matches(literal))
                    found.push_back(fs::relative(file, root).string() + ":" +
                                    std::to_string(number) + ": " + literal);
        }
    }
    return found;
}

std::string lines(const std::vector<std::string>& found) {
    std::string all;
    for (const auto& f : found) all += f + "\n";
    return all;
}

TEST(UserTextWording, NoTextOfTheAppOrTheCommandLineNamesAnotherSystem) {
    const fs::path root = QUARRY_SOURCE_DIR;
    ASSERT_GT(userTextFiles().size(), 100u) << "the app's sources were not found under " << root;
    const auto found = textsWhere(namesAnotherSystem);
    EXPECT_TRUE(found.empty()) << lines(found);
}

// Searches go to Grok and X, posts to a judge, leads to a mail server: no text of the app may
// promise that nothing leaves the computer (saying what stays on it is fine).
bool promisesNothingLeaves(const std::string& literal) {
    static const std::regex promise(R"((nothing|never) (ever )?leaves|100% local)",
                                    std::regex::icase);
    return std::regex_search(literal, promise);
}

TEST(UserTextWording, TheNothingLeavesPromiseIsFoundWhereItIsAText) {
    struct Case {
        const char* literal;
        bool promise;
    } cases[] = {
        {"\"Nothing leaves this computer.\"", true},
        {"\"your data never leaves this computer.\"", true},
        {"\"Runs 100% local.\"", true},
        {"\"Searches go to Grok and X; your leads stay on this computer, in one file.\"", false},
        {"\"Nothing is hosted.\"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(promisesNothingLeaves(c.literal), c.promise) << c.literal;
}

TEST(UserTextWording, NoTextPromisesThatNothingLeavesTheComputer) {
    const auto found = textsWhere(promisesNothingLeaves, "Quarry");
    EXPECT_TRUE(found.empty()) << lines(found);
}

} // namespace QUARRY_UNIT
} // namespace
