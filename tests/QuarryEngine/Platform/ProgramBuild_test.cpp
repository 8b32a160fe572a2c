/*
 * Checks the build identifier at both ends: a fixture runs the CMake script over a small source
 * tree and reads the identifier back from the header it writes, while a plain test looks at the
 * one compiled into this binary. SetUp lays down the tree, put edits it, and generate runs the
 * script again over whatever the tree then holds. The comparisons therefore depend on the order of
 * edits and runs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/ProgramBuild.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {
namespace fs = std::filesystem;

// Runs the build step that writes the identifier header for a small source tree.
class BuildIdentifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        put("CMakeLists.txt", "project(x)\n");
        put("QuarryCore/A.h", "int a;\n");
        put("cli/main.cpp", "int main() {}\n");
    }
    // Makes missing parent folders first, so a test can add a file in a folder SetUp never made,
    // such as QuarryEngine.
    void put(const std::string& relative, const std::string& bytes) {
        fs::create_directories((tree() / relative).parent_path());
        ASSERT_TRUE(Files::writeAtomically(tree() / relative, bytes));
    }
    fs::path tree() const { return temp.base() / "src"; }
    // Beside the source tree, not in it, so the script's own output cannot count as a source.
    fs::path header() const { return temp.base() / "out" / "ProgramBuildId.h"; }

    std::string generate(const std::string& override = "") {
        Subprocess::Options options;
        options.executable = "cmake";
        // CMake needs the -D definitions before -P, or the script does not see them.
        options.arguments = {"-DSOURCE_DIR=" + tree().string(),
                             "-DVERSION=0.1.0",
                             "-DOVERRIDE=" + override,
                             "-DOUTPUT=" + header().string(),
                             "-P",
                             std::string(QUARRY_SOURCE_DIR) +
                                 "/QuarryEngine/Platform/ProgramBuildId.cmake"};
        auto run = Subprocess::run(options);
        EXPECT_TRUE(run.succeeded()) << run.standardError;
        const std::string text = Files::read(header()).bytes;
        const std::string start = "#define QUARRY_BUILD_ID \"";
        auto at = text.find(start);
        if (at == std::string::npos) return "";
        at += start.size();
        // The search starts past the opening quote, so it finds the closing one: a value of
        // 0.1.0+abc comes back without quotes.
        return text.substr(at, text.find('"', at) - at);
    }
    struct timespec modified() const {
        struct stat st {};
        ::stat(header().c_str(), &st);
        // The nanoseconds matter: two runs can fall within the same second.
        return st.st_mtim;
    }

    testing::TemporaryHome temp;
};

TEST_F(BuildIdentifierTest, AChangedSourceGivesANewIdentifierAndAnUnchangedOneNoRewrite) {
    const std::string first = generate();
    EXPECT_EQ(first.rfind("0.1.0+", 0), 0u) << first;
    // The prefix has 6 characters, so the whole identifier has 18.
    EXPECT_EQ(first.size(), std::string("0.1.0+").size() + 12);

    // Taken before the second run, which must leave the same time behind.
    const auto written = modified();
    EXPECT_EQ(generate(), first);
    const auto again = modified();
    EXPECT_TRUE(written.tv_sec == again.tv_sec && written.tv_nsec == again.tv_nsec)
        << "an unchanged identifier must not touch the header";

    put("QuarryCore/A.h", "int b;\n");
    const std::string changed = generate();
    EXPECT_NE(changed, first);
    // Even a file holding one line feed counts, so the set of files matters as well as their
    // contents.
    put("QuarryEngine/New.cpp", "\n");
    EXPECT_NE(generate(), changed);
    // Files outside the product's code do not make a new build.
    const std::string product = generate();
    put("tests/Some_test.cpp", "\n");
    EXPECT_EQ(generate(), product);

    // An override comes back exactly as given, with nothing added to it.
    EXPECT_EQ(generate("0.1.0+release-7"), "0.1.0+release-7");
}

TEST(ProgramBuild, TheCompiledIdentifierNamesTheVersionAndABuild) {
    const std::string id(ProgramBuild::identifier());
    EXPECT_EQ(id.rfind("0.1.0+", 0), 0u) << id;
    EXPECT_EQ(ProgramBuild::cliVersion().build, id);
    EXPECT_EQ(ProgramBuild::cliVersion().clientKind, AppClientKind::cli);
    EXPECT_EQ(ProgramBuild::mcpVersion().clientKind, AppClientKind::mcp);
    EXPECT_EQ(ProgramBuild::mcpVersion().source, "ContractRegistry.binaryVersion");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
