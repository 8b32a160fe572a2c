/*
 * Supplies the strings an about dialog shows and tracks whether that dialog is open. Version and
 * support folder are fixed at construction and formatted on each read, while the licence list
 * comes from a constant table. Opening and closing both go through setShown, the one place where
 * state changes.
 */
#include "Quarry/App/AboutModel.h"

#include <QtCore/QVariantMap>

namespace quarry {

AboutModel::AboutModel(AppVersionInfo version, std::filesystem::path supportFolder, QObject* parent)
    : QObject(parent), version_(std::move(version)), supportFolder_(std::move(supportFolder)) {}

QString AboutModel::versionLine() const {
    return QStringLiteral("Version ") + QString::fromStdString(version_.version);
}

QString AboutModel::buildLine() const {
    // An absent build and an empty one both become the empty string here, so either reads "Build
    // unknown", while a build of "214" reads "Build 214".
    const auto build = version_.build.value_or("");
    return QStringLiteral("Build ") +
           (build.empty() ? QStringLiteral("unknown") : QString::fromStdString(build));
}

QString AboutModel::supportFolder() const {
    return QString::fromStdString(supportFolder_.string());
}

QVariantList AboutModel::licences() {
    struct Entry {
        const char* name;
        const char* licence;
    };
    // What the app draws with and links against, as its package depends on them.
    static constexpr Entry entries[] = {
        {"Inter (font)", "SIL Open Font License 1.1"},
        {"DejaVu Sans Mono (font)", "Bitstream Vera Fonts licence, public domain changes"},
        {"Material Icons (font)", "Apache License 2.0"},
        {"Qt 6", "GNU Lesser General Public License 3.0"},
        {"Boost", "Boost Software License 1.0"},
        {"libcurl", "curl licence (MIT style)"},
        {"OpenSSL", "Apache License 2.0"},
        {"ICU", "Unicode License V3"},
        {"RE2", "BSD 3-Clause License"},
        {"libplist", "GNU Lesser General Public License 2.1"},
        {"toml++", "MIT License"},
        {"date (tz)", "MIT License"},
    };
    QVariantList out;
    for (const auto& e : entries)
        out.append(QVariantMap{{"name", QString::fromUtf8(e.name)},
                               {"licence", QString::fromUtf8(e.licence)}});
    return out;
}

void AboutModel::setShown(bool shown) {
    // Opening twice announces once. The flag is set before the signal so that a handler reading
    // shown() sees the new value.
    if (shown_ == shown) return;
    shown_ = shown;
    Q_EMIT shownChanged();
}

} // namespace quarry
