#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Error/Result.h"

namespace quarry {

// What an export wrote, or in check-only mode which documents drifted (relative paths).
struct ContractExportResult {
    std::vector<std::string> wrote;
    bool checkOnly = false;
    std::vector<std::string> drift;
    bool operator==(const ContractExportResult&) const = default;
};

struct ContractExportError {
    std::string domain;
    int code = 0;
    std::string description;
    bool operator==(const ContractExportError&) const = default;
};

// Writes the generated contract documents into the source repository, or checks them there.
namespace ContractExport {

inline constexpr std::string_view generatedDirectoryName = "docs/generated/qry";
// The file that marks the repository root.
inline constexpr std::string_view repoRootMarker = "QuarryCore/CMakeLists.txt";

struct Document {
    std::string relativePath; // "docs/generated/qry/" + file name, always with "/"
    std::string text;
};

// The five documents in document order, built in memory.
std::vector<Document> documents();

// Without an explicit root, looks for the marker in the working folder and its seven nearest
// ancestors. Check-only mode reads and compares, and creates or writes nothing.
Result<ContractExportResult, ContractExportError>
exportContracts(bool checkOnly, const std::optional<std::filesystem::path>& repoRoot);

} // namespace ContractExport

} // namespace quarry
