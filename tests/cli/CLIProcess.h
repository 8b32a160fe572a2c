#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/Error/ErrorAdvice.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {

// Every file below `base` with its bytes, and every folder: what a command may not change.
inline std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& base) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(base)) {
        const auto name = fs::relative(entry.path(), base).string();
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            out[name] = "(folder)";
        }
    }
    return out;
}

// What a command's own failure writes on standard error for people: the error line, then the
// fix the catalogue gives its code.
inline std::string failureText(const std::string& code, const std::string& message) {
    return "error: " + code + ": " + message + "\n" + ErrorAdvice::forPeople(code) + "\n";
}

// A slip in a command's words as every command prints it: the error line, then the command's
// help as what to do.
inline std::string usageFailure(std::string message, const std::string& command) {
    if (message.ends_with('\n')) message.pop_back();
    return "error: CLI_USAGE_ERROR: " + message + "\nrun `quarryctl help " + command +
           "` for what it takes\n";
}

// The same slip with "--json": the catalogued envelope on standard output, nothing on error.
inline std::string usageEnvelope(std::string message) {
    if (message.ends_with('\n')) message.pop_back();
    return "{\"success\":false,\"error\":" +
           CoreJSON::string(ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", message)) + "}\n";
}

// What one run of the real quarryctl gave.
struct CLIRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A slip's outputs: with "--json" among `words` the envelope on standard output, else the one
// form on standard error; status 2 either way. A leading "CLI_USAGE_ERROR: " of `message` is
// the code the form already holds.
inline void expectUsageSlip(const CLIRun& run, const std::vector<std::string>& words,
                            std::string message, const std::string& command) {
    const auto label = ::testing::PrintToString(words);
    const bool json = std::find(words.begin(), words.end(), "--json") != words.end();
    constexpr std::string_view code = "CLI_USAGE_ERROR: ";
    if (message.starts_with(code)) message.erase(0, code.size());
    EXPECT_EQ(run.status, 2) << label;
    EXPECT_EQ(run.out, json ? usageEnvelope(message) : "") << label;
    EXPECT_EQ(run.err, json ? "" : usageFailure(message, command)) << label;
}

// The environment of quarryctl in a test: the home's (TemporaryHome::programEnvironment) with the
// fake Grok CLI's variables and `extra` on top.
inline QuarryEnvironment programEnvironment(const TemporaryHome& home, const FakeGrok& fake,
                                            const QuarryEnvironment::Variables& extra = {}) {
    auto variables = fake.variables();
    for (const auto& [name, value] : extra) variables[name] = value;
    return home.programEnvironment(variables);
}

// `environment` as Subprocess::Options takes a child's whole environment.
inline std::map<std::string, std::string> childEnvironment(const QuarryEnvironment& environment) {
    const auto variables = environment.variables();
    return {variables.begin(), variables.end()};
}

// Runs the real program with `words` in exactly `environment`; standard input from `input`,
// else /dev/null.
inline CLIRun runQuarryctl(const QuarryEnvironment& environment,
                           const std::vector<std::string>& words,
                           std::optional<std::string> input = std::nullopt,
                           std::chrono::seconds timeout = std::chrono::seconds(120)) {
    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = words;
    options.environment = childEnvironment(environment);
    Subprocess::RunOptions run;
    run.input = std::move(input);
    run.timeout = timeout;
    auto result = Subprocess::run(options, run);
    CLIRun out;
    out.status = result.exit.exitCode.value_or(-1);
    out.out = std::move(result.standardOutput);
    out.err = std::move(result.standardError);
    return out;
}

// The options that start the named helper of this test program in exactly `environment`.
inline Subprocess::Options helperIn(const QuarryEnvironment& environment, std::string_view name,
                                    std::vector<std::string> arguments = {}) {
    auto options = helper(name, std::move(arguments));
    options.environment =
        childEnvironment(environment.with("QUARRY_TEST_HELPER", std::string(name)));
    return options;
}

// Runs the named helper of this test program in exactly `environment`, within two minutes.
inline Subprocess::Result runHelper(const QuarryEnvironment& environment, std::string_view name,
                                    std::vector<std::string> arguments = {}) {
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(120);
    return Subprocess::run(helperIn(environment, name, std::move(arguments)), run);
}

// The text cut at every line feed; a last line without one is kept, no empty line is added.
inline std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A command's words in a failure message.
inline std::string commandLabel(const std::vector<std::string>& words) {
    return ::testing::PrintToString(words);
}

// One row of a command table: the words, and the exact status and outputs they give.
struct CommandRow {
    std::vector<std::string> words;
    int status;
    std::string out;
    std::string err;
    // Only the summary line is compared: the listing's items below it are tested on their own.
    bool summaryLineOnly = false;
};

// The first line of `text` with its line feed.
inline std::string summaryLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

inline void expectCommandRows(const QuarryEnvironment& environment,
                              const std::vector<CommandRow>& rows) {
    for (const auto& row : rows) {
        const auto run = runQuarryctl(environment, row.words);
        EXPECT_EQ(run.status, row.status) << commandLabel(row.words);
        EXPECT_EQ(row.summaryLineOnly ? summaryLine(run.out) : run.out, row.out)
            << commandLabel(row.words);
        EXPECT_EQ(run.err, row.err) << commandLabel(row.words);
    }
}

// A failure with "--json": one object on standard output, nothing on standard error.
inline void expectJSONFailure(const QuarryEnvironment& environment,
                              const std::vector<std::string>& words, int status,
                              const std::string& code, const std::string& message) {
    const auto run = runQuarryctl(environment, words);
    EXPECT_EQ(run.status, status) << commandLabel(words);
    EXPECT_EQ(run.err, "") << commandLabel(words);
    ASSERT_TRUE(run.out.starts_with("{\"success\":false,\"error\":{")) << run.out;
    ASSERT_TRUE(run.out.ends_with("}}\n")) << run.out;
    const auto value = boost::json::parse(run.out).as_object();
    EXPECT_EQ(value.at("success"), false);
    const auto error = CoreJSON::fromValue<ErrorEnvelope>(value.at("error"));
    EXPECT_EQ(error.code, code) << commandLabel(words);
    EXPECT_EQ(error.message, message) << commandLabel(words);
}

// A JSON text as a std::string, any other value as its JSON.
inline std::string jtext(const boost::json::value& v) {
    return v.is_string() ? std::string(v.as_string()) : boost::json::serialize(v);
}

// A time as the text commands print it ("2025-03-01 09:30:00 +0000").
inline std::string commandDateText(Timestamp at) {
    const std::time_t seconds = static_cast<std::time_t>(at.floorSeconds());
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char buffer[40];
    return std::string(buffer,
                       std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S +0000", &parts));
}

} // namespace quarry::testing
