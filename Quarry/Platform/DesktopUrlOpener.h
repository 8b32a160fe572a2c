#pragma once

#include <memory>

#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"

namespace quarry {

// Hands web addresses to the desktop's browser.
class DesktopUrlOpener : public UrlOpener {
public:
    // The browser, or the file that the environment's QUARRY_URL_SINK names.
    static std::shared_ptr<UrlOpener> make(const QuarryEnvironment& environment);

protected:
    bool openWebAddress(const std::string& url) override;
};

} // namespace quarry
