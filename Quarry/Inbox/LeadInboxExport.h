#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// The inbox's CSV export: where it goes (a suggested file in the user's Downloads folder until
// the user types another), whether it is under way, and what it came to. Main thread; the file
// is written on a worker.
class LeadInboxExport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString exportPath READ exportPath WRITE setExportPath NOTIFY changed)
    Q_PROPERTY(bool exporting READ exporting NOTIFY changed)
    Q_PROPERTY(QString exportMessage READ exportMessage NOTIFY changed)
    Q_PROPERTY(bool exportFailed READ exportFailed NOTIFY changed)

public:
    // `filter`: what the inbox lists now.
    LeadInboxExport(QuarryBackend backend, std::shared_ptr<Clock> clock,
                    std::function<LeadInboxFilter()> filter, QObject* parent);

    QString exportPath() const;
    void setExportPath(const QString& path);
    bool exporting() const { return exporting_; }
    QString exportMessage() const { return exportMessage_; }
    bool exportFailed() const { return exportFailed_; }
    // Writes every lead the inbox lists now (its tab, search and filters, in its order) as the
    // CSV `quarryctl leads export` prints, to `exportPath`, on a worker. A leading "~/" is the
    // home folder; a folder gets the suggested file name; a relative path is refused.
    Q_INVOKABLE void exportCSV();
    // "quarry-leads-2026-12-19.csv", for the day of `now`.
    static std::string exportFileName(Timestamp now);
    // The file a path typed by the user names, or why it cannot be written to; pure.
    static std::variant<std::filesystem::path, std::string>
    exportTarget(const std::string& typed, const std::filesystem::path& home,
                 const std::string& fileName);

Q_SIGNALS:
    void changed();

private:
    // The suggested export file: the Downloads folder of the home, else the home.
    std::filesystem::path suggestedExportFile() const;

    QuarryBackend backend_;
    std::shared_ptr<Clock> clock_;
    std::function<LeadInboxFilter()> filter_;
    QString exportPath_;
    bool exporting_ = false;
    QString exportMessage_;
    bool exportFailed_ = false;
};

} // namespace quarry
