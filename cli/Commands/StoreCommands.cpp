/*
 * Writes the lead store out as an export and merges such a file back in. Both commands check their
 * words first, then let the backend's monitor service do the work, and turn its errors into a
 * failed command. An export arrives in pieces through a callback: with --output they go to a file
 * that is replaced atomically, without it to a temporary file that is printed only once the whole
 * export has succeeded. An import reports how many records were added, updated, kept, unchanged or
 * refused, and a single refusal makes the status 1.
 */
#include "cli/Commands/StoreCommands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/MonitorService.h"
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
    // False as soon as one record was refused, even though the others were imported.
    bool success = true;
    std::string file;
    LeadStoreImportCounts records;
    std::vector<LeadStoreImportRefusal> refused;
};
QY_RECORD(StoreImportResult, success, file, records, refused)

// The refusals a text report lists; the rest are counted (all are in --json).
constexpr std::size_t listedRefusals = 20;

// A refused key in quotes, its control characters and line breaks written as escapes, so that
// it shows on one line and moves no terminal.
std::string quotedKey(std::string_view key) {
    std::string out = "\"";
    // Goes by code point rather than by byte, so a character of several bytes is copied whole. A
    // quote or backslash gets a backslash before it, which keeps the closing quote unmistakable.
    for (const auto& [codePoint, bytes] : Text::codePoints(key)) {
        if (codePoint == '"' || codePoint == '\\') {
            out += '\\';
            out += bytes;
        } else if (Text::hasControlCharacters(bytes, false)) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(codePoint));
            out += escaped;
        } else {
            out += bytes;
        }
    }
    return out + "\"";
}

// Whether `path` names one of the store's own files, which an export must never replace.
bool isStoreFile(const fs::path& path, const QuarryBackend& backend) {
    std::error_code ec;
    // The weakly canonical form also works for a target that does not exist yet, and it resolves
    // links and relative parts in the portion that does.
    const fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    for (const fs::path& own : backend.monitors().storeFiles()) {
        std::error_code ownEc;
        // Comparing paths catches a store file that has not been created yet. The equivalence test
        // below needs existing files, and catches the same file under another name, such as a hard
        // link.
        if (fs::weakly_canonical(own, ownEc) == target) return true;
        if (fs::exists(target, ec) && fs::equivalent(own, target, ownEc)) return true;
    }
    return false;
}

// unique_ptr does not call its deleter for a null pointer, so a failed tmpfile never reaches
// fclose.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The store's export in an unnamed temporary file, read from its start; the command fails with
// the store's error (or the file's) otherwise.
std::unique_ptr<std::FILE, FileCloser> exportAside(const QuarryBackend& backend,
                                                   const Options& options) {
    std::unique_ptr<std::FILE, FileCloser> aside(std::tmpfile());
    if (!aside)
        failLead("Could not make a temporary file for the export: " + FileError::describe(errno),
                 "STORAGE_WRITE_FAILED", options, 1);
    std::optional<FileError> writeError;
    // The callback returns false once a write fails. The file's error is kept aside and looked at
    // before the store's result, so the message names the real cause.
    auto exported = backend.monitors().storeExportTo([&](std::string_view piece) {
        auto sent = Files::writeAll(::fileno(aside.get()), piece);
        if (!sent.ok()) writeError = sent.error();
        return sent.ok();
    });
    if (writeError)
        failLead("Could not write the export to a temporary file: " + writeError->message,
                 "STORAGE_WRITE_FAILED", options, 1);
    if (!exported.ok()) failLead(exported.error().message, exported.error().code, options, 1);
    // The pieces were written through the descriptor, which leaves the offset at the end; without
    // the rewind the caller's first read would find nothing.
    std::rewind(aside.get());
    return aside;
}

} // namespace

int StoreCommands::runStoreExport(const Words& words, const QuarryBackend& backend) {
    const Options options(words);
    if (!options.positionals.empty())
        failUsage("usage: quarryctl store export [--output file] [--json]", options);
    const auto output = options.value("output");
    if (output && output->empty())
        failUsage("usage: quarryctl store export [--output file] [--json]", options);
    // Checked before any directory or file is made, so a refused export leaves the disk as it was.
    if (output && isStoreFile(*output, backend))
        failUsage("The export must not replace the store's own file: " + *output, options);
    std::error_code ec;
    if (!output) {
        // Made whole in a file aside first, so that a store found damaged halfway prints its
        // error alone; the export is never held whole in memory.
        auto aside = exportAside(backend, options);
        // The file's own bytes as people's text: the same as written with --output.
        char buffer[65536];
        // Bytes read but not yet printed: the character at the end of a block waits here until the
        // next block shows it is complete.
        std::string held;
        for (;;) {
            const std::size_t n = std::fread(buffer, 1, sizeof buffer, aside.get());
            if (n == 0) break;
            held.append(buffer, n);
            // Whole characters only: the text shown keeps each one as the whole text would.
            std::size_t cut = held.size();
            while (cut > 0 && (static_cast<unsigned char>(held[cut - 1]) & 0xC0) == 0x80) --cut;
            // The loop above steps back over continuation bytes, and this over their lead byte.
            // With "a", E2, 82 at the end of held, cut goes from 3 to 2 to 1: "a" is printed and
            // the two bytes wait for the third. A complete multi-byte character at the end waits
            // too, and goes out with the next block.
            if (cut > 0 && static_cast<unsigned char>(held[cut - 1]) >= 0xC0) --cut;
            CLIOutput::text(std::string_view(held).substr(0, cut));
            held.erase(0, cut);
        }
        // fread gives 0 both at the end and on an error; only ferror tells them apart.
        if (std::ferror(aside.get()))
            failLead("Could not read the export back: " + FileError::describe(EIO),
                     "STORAGE_WRITE_FAILED", options, 1);
        // Whatever the last block held back; without this an export ending in a multi-byte
        // character would lose it.
        CLIOutput::text(held);
        return 0;
    }
    const fs::path target(*output);
    // An error here is not reported on its own; the write below fails when the directory is
    // missing.
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    // The writer can only return a FileError, so the store's own error travels out through this
    // variable, and ECANCELED merely tells the atomic write to give up.
    std::optional<ErrorEnvelope> failure;
    auto written = Files::writeAtomicallyFrom(target, [&](int fd) -> Result<void, FileError> {
        std::optional<FileError> writeError;
        auto exported = backend.monitors().storeExportTo([&](std::string_view piece) {
            auto sent = Files::writeAll(fd, piece);
            if (!sent.ok()) writeError = sent.error();
            return sent.ok();
        });
        if (writeError) return *writeError;
        if (!exported.ok()) {
            failure = exported.error();
            return FileError::fromErrno(ECANCELED);
        }
        return {};
    });
    // Looked at before the write's result, which in this case holds nothing but the cancellation.
    if (failure) failLead(failure->message, failure->code, options, 1);
    // An error that comes after the target was already replaced does not fail the command, as the
    // new export is in place.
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
    auto imported = backend.monitors().storeImport(file);
    if (!imported.ok()) failLead(imported.error().message, imported.error().code, options, 1);
    // The failing states rely on failUsage not returning, since they have no break. Only a loaded
    // file reaches the report below.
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
    const auto& refused = imported.value().refused;
    std::string text = "Imported " + file + ": " + std::to_string(counts.added) + " added, " +
                       std::to_string(counts.updated) + " updated, " + std::to_string(counts.kept) +
                       " kept (the store's was newer), " + std::to_string(counts.unchanged) +
                       " unchanged, " + std::to_string(counts.refused) + " refused";
    for (std::size_t i = 0; i < refused.size() && i < listedRefusals; ++i)
        text += "\nrefused " + refused[i].member + " " + quotedKey(refused[i].key) + ": " +
                refused[i].reason;
    // With 23 refusals, 20 are listed and this line says "and 3 more refused".
    if (refused.size() > listedRefusals)
        text += "\nand " + std::to_string(refused.size() - listedRefusals) +
                " more refused (--json lists them all)";
    printLead(StoreImportResult{refused.empty(), file, counts, refused}, text, options);
    // Records refused are a failure a script must see, though the others were imported.
    if (!refused.empty()) return 1;
    return 0;
}

} // namespace quarry
