#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>

#include "QuarryEngine/Platform/Subprocess.h"

namespace quarry::testing {

// What Python's email package reads in one message (tests/fakes/mime-reader/read_mime.py): a
// reader we did not write. `scratch` is a folder for the message file.
inline boost::json::object readMime(const std::string& bytes,
                                    const std::filesystem::path& scratch) {
    std::filesystem::create_directories(scratch);
    const auto file = scratch / "message.eml";
    std::ofstream(file, std::ios::binary) << bytes;
    Subprocess::Options options;
    options.executable = "python3";
    options.arguments = {std::string(QUARRY_SOURCE_DIR) + "/tests/fakes/mime-reader/read_mime.py",
                         file.string()};
    Subprocess::RunOptions run;
    run.timeout = std::chrono::seconds(60);
    const auto result = Subprocess::run(options, run);
    boost::system::error_code ec;
    auto parsed = boost::json::parse(result.standardOutput, ec);
    if (ec || !parsed.is_object())
        return {{"readerFailed", result.standardError + result.standardOutput}};
    return parsed.as_object();
}

} // namespace quarry::testing
