/*
 * Hands back whatever a test has put in its public fields, which start with no entries and no
 * paths. info returns a copy, so a later change to entries leaves earlier results alone.
 */
#pragma once

#include <filesystem>
#include <optional>

#include <boost/json/object.hpp>

#include "Quarry/Platform/AppBundle.h"

namespace quarry {

// A bundle for tests, every entry settable.
class FakeAppBundle : public AppBundle {
public:
    boost::json::object info() const override { return entries; }
    std::optional<std::filesystem::path> executablePath() const override { return executable; }
    std::optional<std::filesystem::path> bundledQuarryctl() const override { return quarryctl; }

    boost::json::object entries;
    std::optional<std::filesystem::path> executable;
    std::optional<std::filesystem::path> quarryctl;
};

} // namespace quarry
