#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "QuarryCore/Driver/DriverManifest.h"

namespace quarry {

// Where an outside agent says the tools of the driver manifests are installed.
struct ToolCensus {
    struct Entry {
        std::string absolutePath; // "absolute_path"
        std::optional<std::string> version;
        bool operator==(const Entry&) const = default;
    };
    // One path to try for one manifest.
    struct Candidate {
        std::string driverId;
        std::string bin;
        std::string path;
        std::optional<std::string> version;
        bool looksEphemeral = false;
        bool operator==(const Candidate&) const = default;
    };
    // Every failure of `parse`.
    struct NotJSON {
        bool operator==(const NotJSON&) const = default;
    };

    std::map<std::string, Entry> entries;

    // The distinct bins of the headless-CLI manifests, sorted.
    static std::vector<std::string> supportedBins(const std::vector<DriverManifest>& manifests);
    // The prompt that asks an agent for the census, ending with the JSON to fill in.
    static std::string discoveryBuildOrder(const std::vector<DriverManifest>& manifests);
    // The answer's JSON object (from its first "{" to its last "}"); entries with a blank path
    // are dropped; one bad entry fails the whole answer.
    static std::variant<ToolCensus, NotJSON> parse(std::string_view answer);
    // At most one candidate per headless-CLI manifest with a set-up block: its first bin found.
    std::vector<Candidate> candidates(const std::vector<DriverManifest>& manifests) const;

    bool operator==(const ToolCensus&) const = default;
};

} // namespace quarry
