#include "QuarryEngine/Support/SupportReport.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <fstream>

#include "QuarryEngine/Support/SupportReportScrubber.h"

namespace quarry {

namespace {

// Enough for the last lines of any log worth reading, without reading a huge one whole.
constexpr std::streamoff tailBytes = 512 * 1024;
// A line longer than this is cut: a report is for reading.
constexpr std::size_t lineBytes = 4000;
// Reports written within the same second get "-2", "-3", ...
constexpr int namesPerSecond = 100;

std::string fileStamp(Timestamp at) {
    const std::time_t seconds = static_cast<std::time_t>(at.microsecondsSince1970() / 1'000'000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

} // namespace

std::filesystem::path SupportReport::folder(const std::filesystem::path& root) {
    return root / "Support";
}

std::filesystem::path SupportReport::logFile(const std::filesystem::path& root) {
    return root / "Logs" / "quarry.log";
}

std::vector<std::string> SupportReport::lastLines(const std::filesystem::path& file,
                                                  std::size_t limit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    const std::streamoff start = size > tailBytes ? size - tailBytes : 0;
    in.seekg(start);
    std::string bytes(static_cast<std::size_t>(size - start), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));

    std::vector<std::string> lines;
    std::size_t from = 0;
    // A read that starts inside a line drops that partial line.
    if (start > 0)
        from = bytes.find('\n') == std::string::npos ? bytes.size() : bytes.find('\n') + 1;
    while (from < bytes.size()) {
        auto end = bytes.find('\n', from);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(from, std::min(end - from, lineBytes)));
        from = end + 1;
    }
    if (lines.size() > limit) lines.erase(lines.begin(), lines.end() - static_cast<long>(limit));
    return lines;
}

std::string SupportReport::text(const SupportReportInput& input,
                                const std::vector<std::string>& log, Timestamp at,
                                std::string_view homeFolder) {
    std::string out = "Quarry support report\n";
    out += "Written: " + at.rfc3339().value_or("unknown") + "\n";
    out += "App version: " + input.appVersion + "\n";
    out += "System: " + input.osVersion + "\n";
    out += input.subjectLabel + ": " + SupportReportScrubber::scrubbed(input.subject, homeFolder) +
           "\n\n";
    if (log.empty()) return out + "Logs/quarry.log has no lines.\n";
    out += "The last " + std::to_string(log.size()) + " lines of Logs/quarry.log:\n";
    for (const auto& line : log) out += SupportReportScrubber::scrubbed(line, homeFolder) + "\n";
    return out;
}

SupportReportFile SupportReport::write(const std::filesystem::path& root,
                                       const SupportReportInput& input, Timestamp at,
                                       std::string_view homeFolder) {
    SupportReportFile result;
    result.text = text(input, lastLines(logFile(root)), at, homeFolder);
    const auto where = folder(root);
    std::error_code ignored;
    if (std::filesystem::create_directories(where, ignored))
        // Reports hold the user's own words and log lines: theirs alone to read.
        ::chmod(where.c_str(), 0700);
    const std::string stamp = fileStamp(at);
    for (int n = 1; n <= namesPerSecond; ++n) {
        result.path =
            where / ("report-" + stamp + (n == 1 ? "" : "-" + std::to_string(n)) + ".txt");
        result.error =
            Files::writeExclusively(result.path, result.text, Files::secretMode).failure();
        if (!result.error || result.error->code != EEXIST) return result;
    }
    return result;
}

} // namespace quarry
