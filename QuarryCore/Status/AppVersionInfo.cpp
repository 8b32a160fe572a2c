/*
 * Both factories pair the same ContractRegistry::binaryVersion with the caller's build and differ
 * only in client kind; `source` names the constant the version came from.
 */
#include "QuarryCore/Status/AppVersionInfo.h"

#include "QuarryCore/Contracts/ContractRegistry.h"

namespace quarry {

AppVersionInfo AppVersionInfo::cli(std::optional<std::string> build) {
    return {AppClientKind::cli, std::string(ContractRegistry::binaryVersion), std::move(build),
            "ContractRegistry.binaryVersion"};
}

AppVersionInfo AppVersionInfo::mcp(std::optional<std::string> build) {
    return {AppClientKind::mcp, std::string(ContractRegistry::binaryVersion), std::move(build),
            "ContractRegistry.binaryVersion"};
}

} // namespace quarry
