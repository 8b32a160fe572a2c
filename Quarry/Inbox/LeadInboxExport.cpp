/*
 * Writes the inbox's leads to a CSV file and reports how that went. The path the user typed, or a
 * suggested one, is resolved by exportTarget on the main thread, which either names a file or
 * gives a refusal to show. A good target goes to a worker with a copy of the filter and the time,
 * and the worker hands back a message and a failed flag. The exporting flag spans that whole trip,
 * and a single changed signal covers the four properties.
 */
#include "Quarry/Inbox/LeadInboxExport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Lead/LeadExportRequest.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Platform/Files.h"

namespace quarry {

LeadInboxExport::LeadInboxExport(QuarryBackend backend, std::shared_ptr<Clock> clock,
                                 std::function<LeadInboxFilter()> filter, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)),
      filter_(std::move(filter)) {}

std::filesystem::path LeadInboxExport::suggestedExportFile() const {
    namespace fs = std::filesystem;
    const auto home = backend_.environment().home().value_or("/");
    std::error_code ec;
    const fs::path downloads = fs::path(home) / "Downloads";
    // An error while looking up the folder counts as no folder, because the error code overload
    // does not throw.
    const fs::path folder = fs::is_directory(downloads, ec) ? downloads : fs::path(home);
    return folder / exportFileName(clock_->now());
}

// A time that cannot be formatted gives "quarry-leads-export.csv", since "export" is shorter than
// the ten characters kept.
std::string LeadInboxExport::exportFileName(Timestamp now) {
    // The day in UTC, as the CSV's own times are.
    return "quarry-leads-" + now.rfc3339().value_or("export").substr(0, 10) + ".csv";
}

QString LeadInboxExport::exportPath() const {
    return exportPath_.isEmpty() ? QString::fromStdString(suggestedExportFile().string())
                                 : exportPath_;
}

void LeadInboxExport::setExportPath(const QString& path) {
    // Compared with the path shown, so writing the suggestion back unchanged stores nothing and
    // the suggested name keeps following the day. An empty path brings the suggestion back.
    if (path == exportPath()) return;
    exportPath_ = path;
    Q_EMIT changed();
}

std::variant<std::filesystem::path, std::string>
LeadInboxExport::exportTarget(const std::string& typed, const std::filesystem::path& home,
                              const std::string& fileName) {
    namespace fs = std::filesystem;
    std::string text = Text::trimWhitespaceAndNewlines(typed);
    if (text.empty()) return std::string("Enter the file to write the leads to.");
    fs::path path;
    // Just the user's own home is expanded: "~ann/leads.csv" stays as typed and is then refused as
    // a relative path.
    if (text == "~")
        path = home;
    else if (text.starts_with("~/"))
        path = home / text.substr(2);
    else
        path = text;
    if (!path.is_absolute())
        return "Enter a full path, such as " + (home / fileName).string() + ".";
    std::error_code ec;
    if (fs::is_directory(path, ec)) return path / fileName;
    // The folder must exist already, while the file itself need not.
    if (!fs::is_directory(path.parent_path(), ec))
        return "There is no folder " + path.parent_path().string() + ".";
    return path;
}

void LeadInboxExport::exportCSV() {
    // One export at a time: the flag is set here before the worker starts and cleared when its
    // outcome arrives.
    if (exporting_) return;
    const auto home = std::filesystem::path(backend_.environment().home().value_or("/"));
    auto target = exportTarget(exportPath().toStdString(), home, exportFileName(clock_->now()));
    if (auto* refused = std::get_if<std::string>(&target)) {
        exportMessage_ = QString::fromStdString(*refused);
        exportFailed_ = true;
        Q_EMIT changed();
        return;
    }
    exporting_ = true;
    exportMessage_.clear();
    exportFailed_ = false;
    Q_EMIT changed();
    auto filter = filter_();
    // Every listed lead, not the first page.
    filter.limit = 1'000'000;
    // A cursor left from paging would start the export partway down the list.
    filter.cursor.reset();
    struct Outcome {
        std::string message;
        bool failed = false;
    };
    AsyncBridge::runWeak(
        this,
        [backend = backend_, filter, now = clock_->now(),
         file = std::get<std::filesystem::path>(target)] {
            // Streamed into a file beside the target, renamed once whole: the rows are never
            // all held in memory.
            std::optional<std::int64_t> exported;
            // The last callback empties the file and goes back to its start. It needs both calls,
            // as ftruncate leaves the offset where it was and later writes would follow a gap of
            // zero bytes.
            auto written = Files::writeAtomicallyFrom(file, [&](int fd) -> Result<void, FileError> {
                std::optional<FileError> writeError;
                exported = backend.leads().leadExportTo(
                    LeadExportRequest{filter, LeadExportFormat::csv}, now,
                    [&](std::string_view piece) {
                        // The error is kept outside because leadExportTo returns just a count or
                        // nothing; the real cause is then reported ahead of the general EIO.
                        auto sent = Files::writeAll(fd, piece);
                        if (!sent.ok()) writeError = sent.error();
                        return sent.ok();
                    },
                    [&] { return ::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0; });
                if (writeError) return *writeError;
                if (!exported) return FileError::fromErrno(EIO);
                return {};
            });
            if (!written.ok())
                return Outcome{"The leads were not written to " + file.string() + ": " +
                                   written.error().message,
                               true};
            const auto count = *exported;
            return Outcome{"Exported " + std::to_string(count) +
                               (count == 1 ? " lead to " : " leads to ") + file.string() + ".",
                           false};
        },
        [this](const Outcome& outcome) {
            exporting_ = false;
            exportMessage_ = QString::fromStdString(outcome.message);
            exportFailed_ = outcome.failed;
            Q_EMIT changed();
        });
}

} // namespace quarry
