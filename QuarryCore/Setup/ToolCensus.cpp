/*
 * Asks an outside agent where the command-line tools live and turns its reply into paths to try.
 * supportedBins gathers the command names from the manifests, discoveryBuildOrder puts them into a
 * prompt with a JSON skeleton, and parse reads the reply into `entries`, keyed by command name.
 * candidates then joins those entries back to the manifests. The prompt and parse must agree on
 * the keys "absolute_path" and "version".
 */
#include "QuarryCore/Setup/ToolCensus.h"

#include <boost/json/parse.hpp>

#include <algorithm>

#include "QuarryCore/Setup/CensusPath.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

std::vector<std::string> ToolCensus::supportedBins(const std::vector<DriverManifest>& manifests) {
    std::vector<std::string> bins;
    for (const auto& m : manifests) {
        // The same filter stands in candidates, so the tools asked for are the ones that can later
        // be matched.
        if (m.kind != DriverKind::headlessCLI || !m.setup) continue;
        for (const auto& b : m.setup->bins)
            if (std::find(bins.begin(), bins.end(), b) == bins.end()) bins.push_back(b);
    }
    std::sort(bins.begin(), bins.end());
    return bins;
}

std::string ToolCensus::discoveryBuildOrder(const std::vector<DriverManifest>& manifests) {
    auto bins = supportedBins(manifests);
    std::string names, skeleton;
    for (const auto& b : bins) {
        if (!names.empty()) names += ", ";
        names += b;
        if (!skeleton.empty()) skeleton += ", ";
        skeleton += "\"" + b + "\": { \"absolute_path\": \"...\", \"version\": \"...\" }";
    }
    return "Find these command-line tools on this machine and report where each one lives.\n"
           "Tools to find by command name: " +
           names +
           "\n\n"
           "Report the stable launcher path, not a version-pinned payload under downloads,\n"
           "versions, Caskroom, Cellar, or cache directories. Omit anything you cannot find.\n"
           "Return only this JSON object and no prose:\n"
           "{ " +
           skeleton + " }";
}

std::variant<ToolCensus, ToolCensus::NotJSON> ToolCensus::parse(std::string_view answer) {
    // Cuts away prose or code fences around the object: `Found: {"x": {}} Done` becomes `{"x":
    // {}}`. Without a usable pair of braces the whole answer is parsed, and it ends as NotJSON.
    auto open = answer.find('{');
    auto close = answer.rfind('}');
    std::string_view body = answer;
    if (open != std::string_view::npos && close != std::string_view::npos && open < close)
        body = answer.substr(open, close - open + 1);
    if (!Text::isValidUTF8(body)) return NotJSON{};
    boost::system::error_code ec;
    auto value = boost::json::parse(body, ec);
    if (ec || !value.is_object()) return NotJSON{};
    ToolCensus census;
    for (const auto& [bin, v] : value.as_object()) {
        if (!v.is_object()) return NotJSON{};
        const auto& o = v.as_object();
        auto* path = o.if_contains("absolute_path");
        if (!path || !path->is_string()) return NotJSON{};
        Entry entry{std::string(path->as_string()), std::nullopt};
        // A null version counts as absent; any other value that is not a string fails the answer.
        if (auto* version = o.if_contains("version"); version && !version->is_null()) {
            if (!version->is_string()) return NotJSON{};
            entry.version = std::string(version->as_string());
        }
        // Comes after the type checks, so a blank path drops its entry only if the entry is
        // otherwise well formed.
        if (Text::trimWhitespaceAndNewlines(entry.absolutePath).empty()) continue;
        census.entries[std::string(bin)] = std::move(entry);
    }
    return census;
}

std::vector<ToolCensus::Candidate>
ToolCensus::candidates(const std::vector<DriverManifest>& manifests) const {
    std::vector<Candidate> out;
    for (const auto& m : manifests) {
        if (m.kind != DriverKind::headlessCLI || !m.setup) continue;
        for (const auto& bin : m.setup->bins) {
            auto it = entries.find(bin);
            if (it == entries.end()) continue;
            // A path that looks ephemeral is flagged and still returned, leaving the choice to the
            // caller.
            out.push_back({m.id, bin, it->second.absolutePath, it->second.version,
                           CensusPath::looksEphemeral(it->second.absolutePath)});
            // The manifest's order of bins is its preference: with bins "a" and "b" both reported,
            // only "a" becomes a candidate.
            break;
        }
    }
    return out;
}

} // namespace quarry
