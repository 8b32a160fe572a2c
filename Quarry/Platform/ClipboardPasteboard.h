#pragma once

#include "Quarry/Platform/Pasteboard.h"

namespace quarry {

// The desktop's clipboard: cleared, then given the text as plain text only.
class ClipboardPasteboard : public Pasteboard {
public:
    void setPlainText(const std::string& text) override;
};

} // namespace quarry
