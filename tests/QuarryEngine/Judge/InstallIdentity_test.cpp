/*
 * Checks how an installation gets its identifier: a valid environment value wins, then the stored
 * install-id file, then a newly generated identifier that is written to that file. Rules on a
 * single resolution are tested in this process through sanitize, generate and resolve. The value
 * that current keeps for the life of a process needs real processes, so the helper program prints
 * it three times and the tests compare the output with the file. The last test holds a group of
 * helpers at a go file to make them race for the first write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Judge/InstallIdentity.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

// Runs as a separate process, because current settles its answer once per process and the test
// program could observe that only a single time.
QY_TEST_HELPER(printInstallId) {
    // The program's environment, read once as a program's main reads it.
    const auto environment = quarry::QuarryEnvironment::fromProcess();
    // Started together with others: waits for the go file, so that all ask at once.
    if (const auto go = environment.value("INSTALL_ID_GO")) {
        // The limit keeps a helper from hanging if the go file is not created. After 30 seconds it
        // simply goes on.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(*go) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const std::string& first = quarry::InstallIdentity::current(environment);
    // Another environment after the first use changes nothing in this process, whether it names
    // another identifier or another support folder.
    const std::string& later = quarry::InstallIdentity::current(
        environment.with("QUARRY_INSTALL_ID", "changed-after-first-use"));
    const std::string& elsewhere = quarry::InstallIdentity::current(
        environment.with("QUARRY_HOME", environment.home().value_or("") + "/elsewhere"));
    // One identifier to a line, in the order asked. The callers expect three equal lines, so a
    // later environment that took effect would show up in line two or three.
    std::printf("%s\n%s\n%s\n", first.c_str(), later.c_str(), elsewhere.c_str());
    return 0;
}

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// A generated identifier is "inst_" (5 characters) and 32 lowercase hex digits, 37 in total.
// Uppercase digits are refused.
bool looksGenerated(const std::string& id) {
    if (id.size() != 37 || !id.starts_with("inst_")) return false;
    for (char c : id.substr(5))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The text returned for an unreadable file is no valid identifier, so a missing file fails the
// comparisons instead of passing as empty.
std::string fileText(const fs::path& path) {
    auto read = Files::read(path);
    return read.ok() ? read.bytes : "<unreadable>";
}

TEST(InstallIdentity, SanitizeAcceptsOnlyWholeValidIdentifiers) {
    // The rows put the length limits at 8 and 128: eight letters pass and seven fail, 128 pass and
    // 129 fail. Whitespace around the text is trimmed first, but one bad character inside rejects
    // the whole text, which is not repaired.
    const std::string max(128, 'a');
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"abcdefgh", "abcdefgh"},
        {"  inst_AZaz09.-_ \n", "inst_AZaz09.-_"},
        {max, max},
        {"abcdefg", std::nullopt},
        {max + "a", std::nullopt},
        {"abcd efgh", std::nullopt},
        {"abcd/efgh", std::nullopt},
        {"abcd\u00e9fghij", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(InstallIdentity::sanitize(c.text), c.expected) << c.text;
    EXPECT_TRUE(looksGenerated(InstallIdentity::generate()));
    EXPECT_NE(InstallIdentity::generate(), InstallIdentity::generate());
}

TEST(InstallIdentity, EnvironmentThenFileThenANewOneWritten) {
    testing::TemporaryHome home;
    const auto environment = home.environment();
    const fs::path file = home.root() / "install-id";

    EXPECT_EQ(
        InstallIdentity::resolve(environment.with("QUARRY_INSTALL_ID", " \n deploy-id.01 \n")),
        "deploy-id.01");
    EXPECT_FALSE(fs::exists(home.root())) << "a valid environment value touches no file";

    // Invalid values are ignored as a whole; a new identifier is made and stored.
    for (const char* invalid : {"short77", "has space", "slash/ed-id"}) {
        // Without this the second round would find the identifier stored by the first, and nothing
        // new would have to be made.
        fs::remove_all(home.root());
        std::string id = InstallIdentity::resolve(environment.with("QUARRY_INSTALL_ID", invalid));
        EXPECT_TRUE(looksGenerated(id)) << invalid;
        EXPECT_EQ(fileText(file), id) << "written without a line break";
    }

    ASSERT_TRUE(Files::writeAtomically(file, "stored-identifier\n"));
    // The line break is trimmed on reading, and the file itself keeps it, as the next check shows.
    EXPECT_EQ(InstallIdentity::resolve(environment), "stored-identifier");
    EXPECT_EQ(fileText(file), "stored-identifier\n") << "a valid file is only read";

    // The space and the exclamation mark make the stored text invalid, so it is replaced in the
    // file and not merely passed over.
    ASSERT_TRUE(Files::writeAtomically(file, "bad id!"));
    std::string replaced = InstallIdentity::resolve(environment);
    EXPECT_TRUE(looksGenerated(replaced));
    EXPECT_EQ(fileText(file), replaced);
    EXPECT_EQ(InstallIdentity::resolve(environment), replaced) << "the next process reads it back";

    // A support folder that cannot be made still gives an identifier, not kept anywhere.
    fs::remove_all(home.root());
    // An ordinary file at the folder's path keeps the folder from being created, so the write has
    // to fail while resolve still answers.
    std::ofstream(home.root()) << "a file where the folder should be";
    EXPECT_TRUE(looksGenerated(InstallIdentity::resolve(environment)));
}

TEST(InstallIdentity, OncePerProcessAndSharedThroughTheSupportFolder) {
    testing::TemporaryHome home;
    // Each call starts a new process on the same home, so what two runs share can come only from
    // the support folder.
    auto run = [&] {
        auto options = testing::helper("printInstallId", {}, home.programEnvironment());
        auto result = Subprocess::run(options, {.timeout = std::chrono::seconds(30)});
        EXPECT_TRUE(result.succeeded()) << result.standardError;
        return result.standardOutput;
    };
    std::string first = run();
    std::string id = first.substr(0, first.find('\n'));
    EXPECT_TRUE(looksGenerated(id)) << first;
    EXPECT_EQ(first, id + "\n" + id + "\n" + id + "\n");
    EXPECT_EQ(run(), first) << "a second process reads the stored identifier";
    EXPECT_EQ(fileText(home.root() / "install-id"), id);
}

// First processes that start together all end up with the one identifier that was stored.
TEST(InstallIdentity, FirstProcessesStartingTogetherShareOneIdentifier) {
    testing::TemporaryHome home;
    const fs::path go = home.base() / "go";
    constexpr int kProcesses = 12;
    // Sized before the threads start, so each one writes to its own element and the vector does
    // not move meanwhile.
    std::vector<std::string> outputs(kProcesses);
    std::vector<std::thread> runs;
    for (int i = 0; i < kProcesses; ++i)
        runs.emplace_back([&, i] {
            auto options = testing::helper("printInstallId", {}, home.programEnvironment());
            (*options.environment)["INSTALL_ID_GO"] = go.string();
            // Longer than the helper's own 30 second wait, so a helper that gives up waiting can
            // still finish and report.
            auto result = Subprocess::run(options, {.timeout = std::chrono::seconds(60)});
            outputs[i] = result.succeeded() ? result.standardOutput : "failed";
        });
    // Gives the helpers time to start and reach the wait. One that is slower finds the go file
    // already there and goes straight on.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(go) << "go";
    for (auto& run : runs) run.join();
    // Read after the joins, when no helper can still be writing.
    const std::string stored = fileText(home.root() / "install-id");
    EXPECT_TRUE(looksGenerated(stored)) << stored;
    for (const auto& output : outputs)
        EXPECT_EQ(output, stored + "\n" + stored + "\n" + stored + "\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
