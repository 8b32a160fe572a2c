#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "QuarryCore/Contracts/ContractExport.h"
#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/JSON/CoreJSON.h"

namespace quarry {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kPaths = {
    "docs/generated/qry/mcp-tools.json",
    "docs/generated/qry/error-codes.json",
    "docs/generated/qry/doctor-result.schema.json",
    "docs/generated/qry/mcp-hello.schema.json",
    "docs/generated/qry/help-qry-spec.md",
};

ContractExportResult ok(std::variant<ContractExportResult, ContractExportError> outcome) {
    if (auto* e = std::get_if<ContractExportError>(&outcome)) {
        ADD_FAILURE() << e->domain << " " << e->code << ": " << e->description;
        return {};
    }
    return std::get<ContractExportResult>(outcome);
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rewrites the committed documents when asked to: QUARRY_REGENERATE_CONTRACTS=1.
TEST(ContractExport, RegenerateCommittedDocumentsOnRequest) {
    const char* flag = std::getenv("QUARRY_REGENERATE_CONTRACTS");
    if (!flag || std::string(flag) != "1") GTEST_SKIP() << "set QUARRY_REGENERATE_CONTRACTS=1";
    auto result = ok(ContractExport::exportContracts(false, fs::path(QUARRY_SOURCE_DIR)));
    EXPECT_EQ(result.wrote, kPaths);
}

} // namespace
} // namespace quarry
