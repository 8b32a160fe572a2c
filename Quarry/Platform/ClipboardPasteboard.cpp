/*
 * Puts text on the desktop's clipboard in a fresh QMimeData, which the clipboard owns once
 * setMimeData has taken it.
 */
#include "Quarry/Platform/ClipboardPasteboard.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>

namespace quarry {

void ClipboardPasteboard::setPlainText(const std::string& text) {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(text));
    clipboard->setMimeData(data);
}

} // namespace quarry
