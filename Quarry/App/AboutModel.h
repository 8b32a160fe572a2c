#pragma once

#include <filesystem>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantList>

#include "QuarryCore/Status/AppVersionInfo.h"

namespace quarry {

// What the "About Quarry" dialog says: the app's name, version and build, where its support
// folder is, and the licences of the fonts and libraries that ship with it; and whether it is
// open.
class AboutModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(QString buildLine READ buildLine CONSTANT)
    Q_PROPERTY(QString supportFolderLabel READ supportFolderLabel CONSTANT)
    Q_PROPERTY(QString supportFolder READ supportFolder CONSTANT)
    Q_PROPERTY(QString licencesTitle READ licencesTitle CONSTANT)
    // Each {name, licence}, in the order shown.
    Q_PROPERTY(QVariantList licences READ licences CONSTANT)

public:
    AboutModel(AppVersionInfo version, std::filesystem::path supportFolder,
               QObject* parent = nullptr);

    bool shown() const { return shown_; }
    QString name() const { return QStringLiteral("Quarry"); }
    QString versionLine() const;
    QString buildLine() const;
    QString supportFolderLabel() const { return QStringLiteral("Support folder"); }
    QString supportFolder() const;
    QString licencesTitle() const { return QStringLiteral("Fonts and libraries"); }
    static QVariantList licences();

    Q_INVOKABLE void open() { setShown(true); }
    Q_INVOKABLE void close() { setShown(false); }

Q_SIGNALS:
    void shownChanged();

private:
    void setShown(bool shown);

    AppVersionInfo version_;
    std::filesystem::path supportFolder_;
    bool shown_ = false;
};

} // namespace quarry
