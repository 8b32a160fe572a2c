#pragma once

namespace quarry {

// The app's fonts and control style, for the app and for anything that shows its views.
void applyAppLook();

// The app with its window; returns the event loop's exit status.
int runWindowedApp(int argc, char** argv);

} // namespace quarry
