#pragma once

#include <string>

#include "Quarry/Platform/Pasteboard.h"

namespace quarry {

// The desktop's clipboard through Qt Gui: cleared, then given the text as text/plain only.
class ClipboardPasteboard : public Pasteboard {
public:
    void setPlainText(const std::string& text) override;
};

} // namespace quarry
