#pragma once

#include <QtGui/QIcon>

namespace quarry {

// The app's icon (Install/quarry.svg) drawn for the window at the usual sizes, so that window
// lists and switchers show it without an SVG image plug-in or an installed icon theme.
QIcon appWindowIcon();

} // namespace quarry
