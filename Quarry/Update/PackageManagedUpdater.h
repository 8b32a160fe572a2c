#pragma once

#include <optional>
#include <string>

#include "Quarry/Update/UpdateUserDriver.h"
#include "Quarry/Update/Updater.h"

namespace quarry {

// The updater of an install a package manager owns: it never checks, downloads or replaces a
// file (the package manager's files would be overwritten, or the update fail for want of
// rights), and a check the user asks for only says who updates Quarry.
class PackageManagedUpdater : public Updater {
public:
    static constexpr const char* managedText = "Quarry is updated by your package manager";

    explicit PackageManagedUpdater(UpdateUserDriver& driver) : driver_(driver) {}

    // Nothing to start: the package manager's state is the expected one, not a failure.
    std::optional<std::string> start() override { return std::nullopt; }
    std::string startedNote() const override {
        return std::string("updates come from the package manager — ") + managedText;
    }
    bool canCheckForUpdates() const override { return true; }
    void checkForUpdates() override { driver_.notice(managedText); }

private:
    UpdateUserDriver& driver_;
};

} // namespace quarry
