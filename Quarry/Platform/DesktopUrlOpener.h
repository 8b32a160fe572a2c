#pragma once

#include <chrono>
#include <memory>

#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Hands web addresses and folders to the desktop's opener, xdg-open (package xdg-utils), found on
// the environment's PATH and run in that environment. When there is none, or it fails at once,
// the open fails and its problem says what to install.
class DesktopUrlOpener : public UrlOpener {
public:
    // The desktop's opener, or the file that the environment's QUARRY_URL_SINK names.
    static std::shared_ptr<UrlOpener> make(const QuarryEnvironment& environment);

    // How long an open waits for xdg-open to fail before taking it as handed on: a desktop's
    // opener returns as soon as the browser has the address, and a missing browser fails at once,
    // but without a desktop xdg-open may run the browser itself until it is closed.
    static constexpr std::chrono::milliseconds failureWait{500};

    static constexpr const char* noOpenerProblem =
        "No program to open links was found: install xdg-utils (sudo apt install xdg-utils)";

    explicit DesktopUrlOpener(QuarryEnvironment environment);

protected:
    bool openWebAddress(const std::string& url) override;

private:
    QuarryEnvironment environment_;
};

} // namespace quarry
