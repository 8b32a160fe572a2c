import QtQuick
import QtQuick.Window
import Quarry

// The app's one window; the shell fills it.
Window {
    id: window
    objectName: "mainWindow"
    title: "Quarry"
    minimumWidth: 1100
    minimumHeight: 720
    width: 1100
    height: 720
    visible: true
    color: QYTheme.canvas
}
