#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "cli/Replay/ExternalCallGuard.h"
#include "cli/Replay/MonitorSetupReplayResult.h"
#include "cli/Replay/ReplayError.h"

namespace quarry {

// Proves, in a throw-away folder and without starting any outside program, that a monitor made
// on the command-line path and one made through the MCP tools land in one store and read back
// on both paths and in a freshly built backend.
struct MonitorSetupReplay {
    // The command-line lane's "now": 2024-07-03 09:46:40 UTC.
    static constexpr std::int64_t referenceTimeSeconds = 1720000000;

    // Refuses a folder outside the temporary directories before writing anything; a folder that
    // cannot be created stops the replay too. Every other failure only fails its check.
    static ReplayOutcome<MonitorSetupReplayResult>
    run(const std::optional<std::filesystem::path>& root, const QuarryEnvironment& environment);

    // A complete backend in `environment` whose stores all lie under `root`, whose Grok gateway
    // hands every outside command and warm agent to `guard`.
    static QuarryBackend backend(const std::filesystem::path& root,
                                 const std::shared_ptr<ExternalCallGuard>& guard,
                                 const QuarryEnvironment& environment);

    static MonitorCreateRequest cliRequest();
    static boost::json::object mcpArgs();

    // The user's real support folder, whatever QUARRY_HOME says; only compared against.
    static std::filesystem::path defaultSupportURL(const QuarryEnvironment& environment);

    // The record in a tool answer's structured content (the envelope's data when it is an
    // envelope); none when it is missing or does not decode.
    template <class T> static std::optional<T> decodeStructured(const boost::json::object& answer) {
        auto* structured = answer.if_contains("structuredContent");
        if (!structured) return std::nullopt;
        auto data = envelopeData(*structured);
        if (!data || !(data->is_object() || data->is_array())) return std::nullopt;
        try {
            return CoreJSON::fromValue<T>(*data);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // An envelope's "data" (none when it has none); any other value as it is.
    static std::optional<boost::json::value> envelopeData(const boost::json::value& structured);

    // The "text" of the first item of the answer's "content"; empty when there is none.
    static std::string text(const boost::json::object& answer);
};

} // namespace quarry
