#include "Quarry/Kit/KitFonts.h"

#include <QtCore/QDebug>
#include <QtGui/QFontDatabase>

#include "Quarry/Kit/SymbolGlyphs.h"

namespace quarry {

void loadKitFonts() {
    // The icon font's package puts it where fontconfig does not always look.
    const auto file = QString::fromLatin1(SymbolGlyphs::fontFile.data(),
                                          qsizetype(SymbolGlyphs::fontFile.size()));
    // Added after the system's fonts are read, this copy is the one drawn: otherwise fontconfig's
    // compressed copy of the same family can win and is unpacked at the first symbol.
    QFontDatabase::families();
    if (QFontDatabase::addApplicationFont(file) < 0)
        qWarning("the symbol font %s could not be loaded", qPrintable(file));
}

} // namespace quarry
