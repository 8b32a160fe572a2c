#pragma once

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

// What one run of the real quarryctl gave.
struct CLIRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the real program with `words`, in this process's environment (a TemporaryHome sets HOME
// and QUARRY_HOME) plus `extra`; standard input from `input`, else /dev/null.
inline CLIRun runQuarryctl(const std::vector<std::string>& words,
                           const std::map<std::string, std::string>& extra = {},
                           std::optional<std::string> input = std::nullopt,
                           std::chrono::seconds timeout = std::chrono::seconds(120)) {
    Subprocess::Options options;
    options.executable = QUARRYCTL_PATH;
    options.arguments = words;
    auto environment = Subprocess::currentEnvironment();
    for (const auto& [name, value] : extra) environment[name] = value;
    options.environment = environment;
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

inline void expectCommandRows(const std::vector<CommandRow>& rows,
                              const std::map<std::string, std::string>& env = {}) {
    for (const auto& row : rows) {
        const auto run = runQuarryctl(row.words, env);
        EXPECT_EQ(run.status, row.status) << commandLabel(row.words);
        EXPECT_EQ(row.summaryLineOnly ? summaryLine(run.out) : run.out, row.out)
            << commandLabel(row.words);
        EXPECT_EQ(run.err, row.err) << commandLabel(row.words);
    }
}

// A failure with "--json": one object on standard output, nothing on standard error.
inline void expectJSONFailure(const std::vector<std::string>& words, int status,
                              const std::string& code, const std::string& message) {
    const auto run = runQuarryctl(words);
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
