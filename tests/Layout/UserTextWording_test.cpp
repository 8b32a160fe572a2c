// The app and the command line run on Linux: no text a person reads names another system, its
// file manager, its service manager or its command key. The texts live in string literals of the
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

TEST(UserTextWording, NoTextOfTheAppOrTheCommandLineNamesAnotherSystem) {
    const fs::path root = QUARRY_SOURCE_DIR;
    const auto files = userTextFiles();
    ASSERT_GT(files.size(), 100u) << "the app's sources were not found under " << root;
    std::vector<std::string> found;
    for (const auto& file : files) {
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            const auto first = line.find_first_not_of(" \t");
            if (first == std::string::npos || line.compare(first, 2, "//") == 0 ||
                line.compare(first, 8, "#include") == 0 || line.compare(first, 6, "import") == 0)
                continue;
            for (const auto& literal : literals(line, file.extension() == ".qml"))
                if (namesAnotherSystem(literal))
                    found.push_back(fs::relative(file, root).string() + ":" +
                                    std::to_string(number) + ": " + literal);
        }
    }
    EXPECT_TRUE(found.empty()) << [&] {
        std::string all;
        for (const auto& f : found) all += f + "\n";
        return all;
    }();
}

} // namespace QUARRY_UNIT
} // namespace
