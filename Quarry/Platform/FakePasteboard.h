#pragma once

#include <string>

#include "Quarry/Platform/Pasteboard.h"

namespace quarry {

// Keeps the last text, for tests.
class FakePasteboard : public Pasteboard {
public:
    void setPlainText(const std::string& text) override {
        last = text;
        ++writes;
    }
    std::string last;
    int writes = 0;
};

} // namespace quarry
