/*
 * Checks how judge settings become the selection a judge runs with. Each row of numbers goes two
 * ways, once through a JSON file and the loader and once as a settings object handed to the
 * resolver, and both must end at the same batch size and timeout. The key cases hold the settings
 * still and vary the environment's base URL and the saved host, then look at whether the key
 * survives and whether the status says the same.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "QuarryEngine/Judge/JudgeSelection.h"
#include "QuarryEngine/Judge/JudgeSettingsFile.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Numbers of a hand-edited file are held to the ranges the command line accepts; one that is
// out of range (or not a whole number a 64-bit integer holds) reads as its default.
TEST(JudgeSelection, HostileNumbersInTheSettingsFileReadAsTheDefaults) {
    testing::TemporaryHome temp;
    const auto file = temp.root() / "Settings" / "judge.json";
    std::filesystem::create_directories(file.parent_path());
    struct Case {
        const char* text;
        std::int64_t batch, timeout;
    };
    // 3600 and 3601 stand on either side of the longest accepted timeout. Batch sizes 0, 65 and -3
    // read as 8, and so does the one missing from the last row.
    const Case cases[] = {
        {R"({"backend":"openai","batchSize":16,"timeoutSeconds":3600})", 16, 3600},
        {R"({"backend":"openai","batchSize":0,"timeoutSeconds":0})", 8, 120},
        {R"({"backend":"openai","batchSize":65,"timeoutSeconds":9223372036854776})", 8, 120},
        {R"({"backend":"openai","batchSize":-3,"timeoutSeconds":-9223372036854775808})", 8, 120},
        {R"({"backend":"openai","timeoutSeconds":3601})", 8, 120},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Files::writeAtomically(file, c.text).ok());
        const JudgeSettings settings = JudgeSettingsFile::load(file);
        EXPECT_EQ(settings.batchSize, c.batch) << c.text;
        EXPECT_EQ(settings.timeoutSeconds, c.timeout) << c.text;
        JudgeSettings raw;
        // A row that expects a default gets an out-of-range number here, 1000 or 9223372036854776,
        // because this object skips the loader. The resolver therefore has to apply the ranges
        // itself; the first row's 16 and 3600 must pass through it unchanged.
        raw.batchSize = c.batch == 8 ? 1000 : c.batch;
        raw.timeoutSeconds = c.timeout == 120 ? 9223372036854776 : c.timeout;
        raw.baseURL = "http://127.0.0.1:1/v1";
        raw.model = "m";
        raw.backend = JudgeBackendKind::openai;
        const auto status = JudgeSelection::resolve(raw, {}, std::nullopt).status();
        EXPECT_EQ(status.timeoutSeconds, c.timeout) << c.text;
        EXPECT_EQ(status.batchSize, c.batch) << c.text;
    }
}

TEST(JudgeSelection, TheStoredKeyIsSentOnlyToItsOwnHost) {
    JudgeSettings settings;
    settings.backend = JudgeBackendKind::openai;
    settings.baseURL = "https://Models.Example.com/v1";
    settings.model = "m";
    struct Case {
        const char* name;
        std::optional<std::string> variableBase, savedHost;
        bool sent;
    };
    // Hosts are compared without regard to letter case, port or path: Models.Example.com in the
    // settings matches the saved models.example.com, and so does the variable's address with port
    // 8443 and /v2. The variable's base URL, when present, decides the host in place of the
    // settings.
    const Case cases[] = {
        {"saved for the settings' host", {}, "models.example.com", true},
        {"saved by an older build: the settings' host", {}, {}, true},
        {"the variable names another host", "https://elsewhere.example.net/v1", {}, false},
        {"the variable names the saved host", "https://models.example.com:8443/v2", {}, true},
        {"the settings moved away from the saved host", {}, "old.example.com", false},
    };
    for (const auto& c : cases) {
        JudgeEnvironment environment;
        environment.baseURL = c.variableBase;
        const auto selection =
            JudgeSelection::resolve(settings, environment, std::string("sk-key"), c.savedHost);
        EXPECT_EQ(selection.apiKey.has_value(), c.sent) << c.name;
        // A key that is held back must be reported as such, so that it can be told apart from
        // having no key.
        EXPECT_EQ(selection.keyWithheld, !c.sent) << c.name;
        const auto status = selection.status();
        EXPECT_EQ(status.hasKey, c.sent) << c.name;
        EXPECT_EQ(status.keyWithheld.has_value(), !c.sent) << c.name;
    }
    // A key given in the environment is the user's for whatever host is named.
    JudgeEnvironment given;
    given.baseURL = "https://elsewhere.example.net/v1";
    given.apiKey = "sk-variable";
    EXPECT_EQ(JudgeSelection::resolve(settings, given, std::nullopt).apiKey, "sk-variable");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
