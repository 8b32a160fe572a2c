#pragma once

class QQmlEngine;

namespace quarry {

// The app's fonts and control style, for the app and for anything that shows its views.
void applyAppLook();

// Lets an engine find the app's QML module, which the program carries in its resources.
void addAppImportPath(QQmlEngine& engine);

// The app with its window; returns the event loop's exit status.
int runWindowedApp(int argc, char** argv);

} // namespace quarry
