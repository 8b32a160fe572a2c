/*
 * Pulls a session id out of what a finished CLI run left behind: its standard output, the contents
 * of its output file, or two listings of a folder. extract picks the method by the manifest's
 * rule; the stream case parses the output line by line and hands each object to search, which the
 * output-file case applies to one whole document. Folder captures go through capturedDirEntry
 * instead, as extract has no listings to compare. Malformed JSON, a bad pattern and a missing
 * field alike give an empty optional.
 */
#include "QuarryEngine/Grok/WorkerSessionCapture.h"

#include <boost/json/parse.hpp>
#include <re2/re2.h>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

std::optional<std::string> nonEmptyString(const boost::json::object& o, std::string_view field) {
    auto* v = o.if_contains(field);
    if (v && v->is_string() && !v->as_string().empty()) return std::string(v->as_string());
    return std::nullopt;
}

} // namespace

std::optional<std::string> WorkerSessionCapture::search(std::string_view field,
                                                        const boost::json::value& value) {
    if (!value.is_object()) return std::nullopt;
    const auto& o = value.as_object();
    // The top level wins over nested objects, and arrays are not entered.
    if (auto top = nonEmptyString(o, field)) return top;
    for (const auto& member : o)
        if (member.value().is_object())
            if (auto nested = nonEmptyString(member.value().as_object(), field)) return nested;
    return std::nullopt;
}

std::optional<std::string> WorkerSessionCapture::firstJSONLFieldValue(std::string_view field,
                                                                      std::string_view jsonl) {
    std::size_t start = 0;
    // Decoded code points are needed because U+0085, U+2028 and U+2029 take several bytes in
    // UTF-8, and a 0x85 byte can also be part of another character.
    auto codePoints = Text::codePoints(jsonl);
    auto consider = [&](std::string_view line) -> std::optional<std::string> {
        auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) return std::nullopt;
        line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
        if (line.front() != '{') return std::nullopt;
        boost::system::error_code ec;
        auto value = boost::json::parse(line, ec);
        if (ec) return std::nullopt;
        return search(field, value);
    };
    std::size_t offset = 0;
    for (auto [c, bytes] : codePoints) {
        bool lineBreak = c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
                         c == 0x2028 || c == 0x2029;
        if (lineBreak) {
            // offset still stands at the break, so the line excludes it; start then moves past it.
            // In "a\r\nb" the CR ends "a" and the LF gives an empty line, which consider skips.
            if (auto v = consider(jsonl.substr(start, offset - start))) return v;
            start = offset + bytes.size();
        }
        offset += bytes.size();
    }
    // The last line may lack a break. If it has one, start equals the size and substr gives an
    // empty view.
    return consider(jsonl.substr(start));
}

std::optional<std::string>
WorkerSessionCapture::extract(const DriverManifest::Session::Capture& capture,
                              std::string_view standardOutput,
                              const std::optional<std::string>& outputFileContents) {
    if (!capture.field) return std::nullopt;
    using From = DriverManifest::Session::Capture::From;
    switch (capture.from) {
    case From::streamJson:
        return firstJSONLFieldValue(*capture.field, standardOutput);
    case From::stdout: {
        RE2 pattern(*capture.field, RE2::Quiet);
        // The id is group 1, not the whole match, so a pattern without a group cannot serve.
        if (!pattern.ok() || pattern.NumberOfCapturingGroups() < 1) return std::nullopt;
        re2::StringPiece group;
        if (!RE2::PartialMatch(re2::StringPiece(standardOutput.data(), standardOutput.size()),
                               pattern, &group) ||
            group.data() == nullptr || group.empty())
            return std::nullopt;
        // group points into the caller's output buffer, so the id is copied out.
        return std::string(group.data(), group.size());
    }
    case From::outputFile: {
        if (!outputFileContents) return std::nullopt;
        boost::system::error_code ec;
        auto value = boost::json::parse(*outputFileContents, ec);
        if (ec) return std::nullopt;
        return search(*capture.field, value);
    }
    case From::sessionDir:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string>
WorkerSessionCapture::capturedDirEntry(const std::set<std::string>& before,
                                       const std::set<std::string>& after) {
    std::optional<std::string> found;
    for (const auto& entry : after) {
        if (before.count(entry)) continue;
        if (found) return std::nullopt;
        found = entry;
    }
    return found;
}

} // namespace quarry
