#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <unicode/uvernum.h>

#include "QuarryCore/Run/CachedRun.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

#define QUARRY_TEXT_OF(x) #x
#define QUARRY_TEXT(x) QUARRY_TEXT_OF(x)
const std::string icuVersion = QUARRY_TEXT(U_ICU_VERSION_MAJOR_NUM);
const std::string icuuc = "libicuuc.so." + icuVersion;
const std::string icui18n = "libicui18n.so." + icuVersion;

// The libraries a command may load when it needs them, never at start.
const std::vector<std::string> onDemand = {"libcrypto.so.3", icuuc, icui18n, "libquarry-zones.so",
                                           "libcurl.so.4"};

// A support folder too long to name a socket in, whose change channel is named by a digest.
std::string longSupportFolder(const TemporaryHome& home) {
    return (home.base() / std::string(90, 'a') / "root").string();
}

// Which of the on-demand libraries the dynamic loader opened during the run.
std::set<std::string> loadedDuring(const fs::path& logPrefix) {
    std::set<std::string> loaded;
    for (const auto& entry : fs::directory_iterator(logPrefix.parent_path())) {
        if (entry.path().filename().string().rfind(logPrefix.filename().string() + ".", 0) != 0)
            continue;
        std::ifstream in(entry.path());
        const std::string log((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        for (const auto& library : onDemand)
            if (log.find("file=" + library + " ") != std::string::npos ||
                log.find("/" + library + " ") != std::string::npos)
                loaded.insert(library);
    }
    return loaded;
}

// Each command binds only the libraries its work needs: `help` none of them.
TEST(LibrariesOnDemand, ACommandLoadsOnlyTheLibrariesItsWorkNeeds) {
    struct Row {
        std::vector<std::string> words;
        bool longSupportFolder;
        std::set<std::string> loaded;
        bool finishedSearch = false; // a finished search of a post in a wide script is kept
    };
    const std::vector<Row> rows = {
        {{"help"}, false, {}},
        {{"--version"}, false, {}},
        {{"completion", "bash"}, false, {}},
        {{"__complete", "3", "quarryctl", "monitor", "run", ""}, false, {}},
        {{"help", "search",
          "Gr\xC3\xB6\xC3\x9F"
          "e"},
         false,
         {icuuc}},
        {{"run", "schedule", "search", "--at", "08:00"},
         false,
         {icuuc, icui18n, "libquarry-zones.so"}},
        {{"monitor", "create", "--name", "Cafe", "--find", "coffee"},
         true,
         {"libcrypto.so.3", icuuc, icui18n}},
        // Through a pipe the job's text is printed whole, so it is never measured.
        {{"run", "get", "search: logo"}, false, {}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(commandLabel(row.words));
        TemporaryHome home;
        if (row.finishedSearch) {
            XPost post{};
            post.handle = "eve";
            post.text = "\xE6\x9D\xB1\xE4\xBA\xAC logo studio";
            RunCacheStore(home.root())
                .saveCachedRun(CachedRun{SurfaceKey{"search: logo"}, RefreshDepth::quick, "unknown",
                                         "logo", 1, "grok-build", RunResult{{post}},
                                         RunReceipts{1, 0, 1, 1, 0, false, {}, {}},
                                         Timestamp::now()});
        }
        const fs::path log = home.base() / "loader";
        QuarryEnvironment::Variables env = {{"LD_DEBUG", "files"},
                                            {"LD_DEBUG_OUTPUT", log.string()}};
        if (row.longSupportFolder) env["QUARRY_HOME"] = longSupportFolder(home);
        const auto run = runQuarryctl(home.programEnvironment(env), row.words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(loadedDuring(log), row.loaded);
    }
}

// A library that cannot be loaded fails only the command whose work needs it, with a message
// that names it; a command that needs none of them runs as ever.
TEST(LibrariesOnDemand, ALibraryThatCannotBeLoadedFailsOnlyTheCommandThatNeedsIt) {
    struct Row {
        std::vector<std::string> words;
        bool longSupportFolder;
        std::string broken;
        int status;
        std::string err; // "DIR" stands for the folder of broken libraries
    };
    const std::vector<Row> rows = {
        {{"help"}, false, icuuc, 0, ""},
        {{"help", "search",
          "Gr\xC3\xB6\xC3\x9F"
          "e"},
         false,
         icuuc,
         1,
         "quarryctl: Unicode text handling needs the library " + icuuc +
             ", which could not be loaded: DIR/" + icuuc + ": file too short\n"},
        {{"run", "schedule", "search", "--at", "08:00"},
         false,
         icui18n,
         1,
         "quarryctl: Finding the local time zone needs the library " + icui18n +
             ", which could not be loaded: DIR/" + icui18n + ": file too short\n"},
        // The digest names only the change channel, which nobody can have opened: the
        // monitor is stored all the same.
        {{"monitor", "create", "--name", "Cafe", "--find", "coffee"},
         true,
         "libcrypto.so.3",
         0,
         ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(commandLabel(row.words));
        TemporaryHome home;
        const fs::path broken = home.base() / "broken-libraries";
        fs::create_directories(broken);
        // An empty file where the loader looks first: found, but not a library.
        std::ofstream(broken / row.broken);
        QuarryEnvironment::Variables env = {{"LD_LIBRARY_PATH", broken.string()}};
        if (row.longSupportFolder) env["QUARRY_HOME"] = longSupportFolder(home);
        const auto run = runQuarryctl(home.programEnvironment(env), row.words);
        EXPECT_EQ(run.status, row.status) << run.err;
        std::string err = row.err;
        for (auto at = err.find("DIR"); at != std::string::npos; at = err.find("DIR"))
            err.replace(at, 3, broken.string());
        EXPECT_EQ(run.err, err);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
