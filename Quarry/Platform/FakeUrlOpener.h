#pragma once

#include <string>
#include <vector>

#include "Quarry/Platform/UrlOpener.h"

namespace quarry {

// Records the addresses the app opened.
class FakeUrlOpener : public UrlOpener {
public:
    std::vector<std::string> opened;

protected:
    bool openWebAddress(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
};

} // namespace quarry
