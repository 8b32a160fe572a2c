#include "Quarry/Kit/KitFonts.h"

#include <QtCore/QDebug>
#include <QtGui/QFontDatabase>

#include "Quarry/Kit/SymbolGlyphs.h"

namespace quarry {

void loadKitFonts() {
    // The icon font's package puts it where fontconfig does not always look.
    const auto file = QString::fromLatin1(SymbolGlyphs::fontFile.data(),
                                          qsizetype(SymbolGlyphs::fontFile.size()));
    if (QFontDatabase::addApplicationFont(file) < 0)
        qWarning("the symbol font %s could not be loaded", qPrintable(file));
}

} // namespace quarry
