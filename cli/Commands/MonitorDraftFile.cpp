/*
 * Keeps a single monitor request as JSON in a scratch file. `save` and `load` both take the place
 * from `draftPath`, so they cannot disagree on it.
 */
#include "cli/Commands/MonitorDraftFile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

std::filesystem::path draftPath(const QuarryEnvironment& environment) {
    return QuarryPaths::scratch(environment) / "monitor-draft.json";
}

} // namespace

bool MonitorDraftFile::save(const QuarryEnvironment& environment,
                            const MonitorCreateRequest& request) {
    const auto path = draftPath(environment);
    std::error_code error;
    // A folder that already exists sets no error; only one that cannot be made ends the save here.
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return false;
    return Files::writeAtomically(path, CoreJSON::string(request)).ok();
}

std::optional<MonitorCreateRequest> MonitorDraftFile::load(const QuarryEnvironment& environment) {
    std::ifstream in(draftPath(environment), std::ios::binary);
    // Before any draft is saved the file does not open, which means none.
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return CoreJSON::tryDecode<MonitorCreateRequest>(text);
}

} // namespace quarry
