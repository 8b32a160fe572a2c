/*
 * Builds the one shared palette by running its hex texts through colorFromHex on the first call.
 */
#include "Quarry/Kit/ThemePalette.h"

namespace quarry {

const ThemePalette& ThemePalette::shared() {
    // The values fill the members by position, in the order the struct declares them. All share
    // one type, so a swapped pair would still compile and just give wrong colours.
    static const ThemePalette palette{
        colorFromHex("#000000", 1),    colorFromHex("#0A0A0B", 1),   colorFromHex("#101114", 1),
        colorFromHex("#16181C", 1),    colorFromHex("#202327", 1),   colorFromHex("#26292E", 1),
        colorFromHex("#2F3336", 1),    colorFromHex("#3A3F44", 1),   colorFromHex("#E7E9EA", 1),
        colorFromHex("#8B98A5", 1),    colorFromHex("#71767B", 1),   colorFromHex("#565A5F", 1),
        colorFromHex("#536471", 1),    colorFromHex("#FFFFFF", 1),   colorFromHex("#1D9BF0", 1),
        colorFromHex("#1D9BF0", 0.14), colorFromHex("#1D9BF0", 0.4), colorFromHex("#00BA7C", 1),
        colorFromHex("#00BA7C", 0.14), colorFromHex("#00BA7C", 1),   colorFromHex("#F4212E", 1),
        colorFromHex("#F4212E", 0.14), colorFromHex("#FFD400", 1),   colorFromHex("#FFD400", 0.14),
        ThemeColor{1, 1, 1, 0.06}};
    return palette;
}

} // namespace quarry
