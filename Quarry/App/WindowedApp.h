#pragma once

class QQmlEngine;

namespace quarry {

class QuarryEnvironment;

// The window's process keeps its heap in one arena that the GUI thread and its workers share:
// with one per thread, what a worker's store decode freed stays with that thread and the app
// grows with every change, and with two the free space left in each still grew by a tenth over
// a thousand changes. Blocks of 256 KB and more (a store file being written, a large feed's
// ids) are mapped on their own and go back to the system when freed; left to itself the
// allocator raises that bar after the first such block and keeps later ones in the heap. Call
// first, before any thread starts.
void limitHeapArenas();

// The app's fonts and control style, and the motion setting of `environment`, for the app and
// for anything that shows its views.
void applyAppLook(const QuarryEnvironment& environment);

// Lets an engine find the app's QML module, which the program carries in its resources.
void addAppImportPath(QQmlEngine& engine);

// The app with its window; returns the event loop's exit status.
int runWindowedApp(int argc, char** argv);

} // namespace quarry
