#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

// What a support report is about, besides the log.
struct SupportReportInput {
    std::string appVersion;
    std::string osVersion;
    // "Error" for a failure, "Message" for what the user wrote.
    std::string subjectLabel;
    std::string subject;
};

// A report written to the support folder: its path and text, or why it could not be written.
struct SupportReportFile {
    std::filesystem::path path;
    std::string text;
    std::optional<FileError> error;

    bool saved() const { return !error.has_value(); }
};

// A report kept on this computer for the user to pass on themselves, when no support service is
// set: the versions, the subject and the last lines of the log, with secrets and addresses
// scrubbed (SupportReportScrubber). Nothing is sent anywhere.
struct SupportReport {
    static constexpr std::size_t logLineLimit = 200;

    // <root>/Support, where the reports go.
    static std::filesystem::path folder(const std::filesystem::path& root);
    // <root>/Logs/quarry.log.
    static std::filesystem::path logFile(const std::filesystem::path& root);
    // The file's last `limit` lines; none when it cannot be read.
    static std::vector<std::string> lastLines(const std::filesystem::path& file,
                                              std::size_t limit = logLineLimit);
    // The report's text, the subject and the lines scrubbed with `homeFolder` as "~".
    static std::string text(const SupportReportInput& input, const std::vector<std::string>& log,
                            Timestamp at, std::string_view homeFolder);
    // Writes the report of `input` and the root's log as Support/report-<UTC time>.txt, readable
    // by the user alone, never over an earlier one.
    [[nodiscard]] static SupportReportFile write(const std::filesystem::path& root,
                                                 const SupportReportInput& input, Timestamp at,
                                                 std::string_view homeFolder);
};

} // namespace quarry
