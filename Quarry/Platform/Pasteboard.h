#pragma once

#include <string>

namespace quarry {

// The general pasteboard: cleared, then given one plain-text string.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    virtual void setPlainText(const std::string& text) = 0;
};

} // namespace quarry
