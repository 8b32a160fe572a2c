#pragma once

#include <filesystem>
#include <string_view>

#include "QuarryCore/Environment/QuarryEnvironment.h"

// Finds the support folder and tests that it can be written, for the hello, the quickstart and
// the doctor.
namespace quarry::LocalEnvironmentProbe {

// The name of the probe file starts with this, followed by a fresh upper-case UUID.
inline constexpr std::string_view probeFilePrefix = ".write-test-";

// The support folder (QuarryPaths::support). Never fails and creates nothing.
std::filesystem::path applicationSupportURL(const QuarryEnvironment& environment);

// Creates the folder with its parents, writes "ok" to a fresh probe file in it and removes the
// file again (a failed removal is ignored). True when the creation and the write succeeded.
bool storageWritable(const QuarryEnvironment& environment);

} // namespace quarry::LocalEnvironmentProbe
