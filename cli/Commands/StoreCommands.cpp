#include "cli/Commands/StoreCommands.h"

#include <system_error>

#include "QuarryCore/JSON/Record.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Platform/Files.h"
#include "cli/CLIOutput.h"
#include "cli/Options.h"

namespace quarry {

namespace {

namespace fs = std::filesystem;

struct StoreExportResult {
    bool success = true;
    std::string output;
};
QY_RECORD(StoreExportResult, success, output)

struct StoreImportResult {
    bool success = true;
    std::string file;
    LeadStoreImportCounts records;
};
QY_RECORD(StoreImportResult, success, file, records)

// Whether `path` names one of the store's own files, which an export must never replace.
bool isStoreFile(const fs::path& path, const QuarryBackend& backend) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    for (const fs::path& own : backend.storeFiles()) {
        std::error_code ownEc;
        if (fs::weakly_canonical(own, ownEc) == target) return true;
        if (fs::exists(target, ec) && fs::equivalent(own, target, ownEc)) return true;
    }
    return false;
}

} // namespace

int StoreCommands::runStoreExport(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    if (!options.positionals.empty())
        failUsage("usage: quarryctl store export [--output file] [--json]", options);
    const auto output = options.value("output");
    if (output && output->empty())
        failUsage("usage: quarryctl store export [--output file] [--json]", options);
    if (output && isStoreFile(*output, backend))
        failUsage("The export must not replace the store's own file: " + *output, options);
    auto text = backend.storeExport();
    if (!text.ok()) failLead(text.error().message, text.error().code, options, 1);
    if (!output) {
        // The file's own bytes: the same as written with --output.
        CLIOutput::text(text.value());
        return 0;
    }
    std::error_code ec;
    const fs::path target(*output);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    auto written = Files::writeAtomically(target, text.value());
    if (!written && !written.error().targetReplaced)
        failLead("Could not write " + *output + ": " + written.error().message,
                 "STORAGE_WRITE_FAILED", options, 1);
    printLead(StoreExportResult{true, *output}, "Exported the lead store to " + *output, options);
    return 0;
}

int StoreCommands::runStoreImport(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    if (options.positionals.size() != 1 || options.positionals[0].empty())
        failUsage("usage: quarryctl store import <file> [--json]", options);
    const std::string& file = options.positionals[0];
    auto imported = backend.storeImport(file);
    if (!imported.ok()) failLead(imported.error().message, imported.error().code, options, 1);
    switch (imported.value().state) {
    case MonitorStoreLoadState::loaded:
        break;
    case MonitorStoreLoadState::missingNewStore:
        failUsage("No such file: " + file, options);
    case MonitorStoreLoadState::decodeFailed:
        failUsage("Not a monitor store file: " + file, options);
    case MonitorStoreLoadState::unsupportedSchema:
        failUsage("The file's schema is newer than this build: " + file, options);
    }
    const LeadStoreImportCounts& counts = imported.value().counts;
    printLead(StoreImportResult{true, file, counts},
              "Imported " + file + ": " + std::to_string(counts.added) + " added, " +
                  std::to_string(counts.changed) + " changed, " + std::to_string(counts.unchanged) +
                  " unchanged",
              options);
    return 0;
}

} // namespace quarry
