#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QtCore/QString>

#include "Quarry/Platform/Pasteboard.h"
#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Support/SupportReport.h"

namespace quarry {

// The report kept on this computer when no support service is set up, and what the user can do
// with it: copy its text or show its folder. Shared by the contact sheet and the run error
// banner; the write blocks, so callers run it off the main thread.
class LocalSupportReport {
public:
    // Writes the report of a subject ("Error" or "Message" and its text).
    using Write = std::function<SupportReportFile(const std::string& subjectLabel,
                                                  const std::string& subject)>;

    struct Parts {
        // The user's: its support folder keeps the report, and its home folder shows as "~".
        QuarryEnvironment environment;
        // Absent: the environment's support folder, with the app's versions and the clock's
        // time.
        Write write;
        std::shared_ptr<Pasteboard> pasteboard;
        std::shared_ptr<UrlOpener> opener;
    };

    explicit LocalSupportReport(Parts parts);

    SupportReportFile write(const std::string& subjectLabel, const std::string& subject) const {
        return parts_.write(subjectLabel, subject);
    }
    // Puts the report's text on the pasteboard; false without one.
    bool copy(const SupportReportFile& report) const;
    // Shows the report's folder; false when it could not be shown.
    bool show(const SupportReportFile& report) const;

    // "Saved as ~/…/report-….txt." or why it was not.
    QString outcome(const SupportReportFile& report) const;

    static constexpr const char* copyTitle = "Copy report";
    static constexpr const char* showTitle = "Show file";

private:
    Parts parts_;
};

} // namespace quarry
