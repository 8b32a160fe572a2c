#pragma once

namespace quarry {

// Makes the kit's symbol font known to the application; says so on standard error when the
// font file is missing, and the symbols then draw nothing.
void loadKitFonts();

} // namespace quarry
