#include "Quarry/Platform/DesktopUrlOpener.h"

#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace quarry {

std::shared_ptr<UrlOpener> DesktopUrlOpener::make(const QuarryEnvironment& environment) {
    if (auto sink = environment.nonEmpty(sinkVariable))
        return std::make_shared<FileSinkUrlOpener>(*sink);
    return std::make_shared<DesktopUrlOpener>();
}

bool DesktopUrlOpener::openWebAddress(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

} // namespace quarry
