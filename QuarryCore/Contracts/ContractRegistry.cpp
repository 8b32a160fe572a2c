#include "QuarryCore/Contracts/ContractRegistry.h"

#include "QuarryCore/Contracts/ErrorCatalog.h"

namespace quarry {

const std::vector<ErrorSpec>& ContractRegistry::errors() { return ErrorCatalog::milestone1Errors(); }

std::optional<ErrorSpec> ContractRegistry::error(std::string_view code) {
    for (const auto& row : errors())
        if (row.code == code) return row;
    return std::nullopt;
}

} // namespace quarry
