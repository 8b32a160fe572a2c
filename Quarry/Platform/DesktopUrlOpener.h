#pragma once

#include <memory>

#include "Quarry/Platform/UrlOpener.h"

namespace quarry {

// Hands web addresses to the desktop's browser.
class DesktopUrlOpener : public UrlOpener {
public:
    // The browser, or the file that QUARRY_URL_SINK names.
    static std::shared_ptr<UrlOpener> make();

protected:
    bool openWebAddress(const std::string& url) override;
};

} // namespace quarry
