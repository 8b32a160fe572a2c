/*
 * Carries out the actions on a support report kept on this computer: writing it, copying its text,
 * opening its folder and wording how the write went. All of them work from the parts given at
 * construction, and a missing pasteboard or opener makes its action return false. Paths are
 * shortened only for display; the folder is opened by its full path.
 */
#include "Quarry/Settings/LocalSupportReport.h"

#include "Quarry/Settings/SupportController.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

// The path as the user reads it, the home folder as "~".
QString shownPath(const std::filesystem::path& path, const QuarryEnvironment& environment) {
    const auto home = QuarryPaths::homeDirectory(environment).string();
    auto text = path.string();
    // The slash keeps sibling folders out: with home "/home/me", "/home/me/a.txt" becomes
    // "~/a.txt" while "/home/media/a.txt" stays whole.
    if (!home.empty() && home != "/" && text.starts_with(home + "/"))
        text = "~" + text.substr(home.size());
    return QString::fromStdString(text);
}

} // namespace

LocalSupportReport::LocalSupportReport(Parts parts) : parts_(std::move(parts)) {
    // Captures a copy of the environment, not this object, so the function stays valid when the
    // report object is copied or moved.
    if (!parts_.write)
        parts_.write = [environment = parts_.environment](const std::string& label,
                                                          const std::string& subject) {
            return SupportReport::write(QuarryPaths::support(environment),
                                        {appVersionString(), osVersionString(), label, subject},
                                        environment.now(),
                                        QuarryPaths::homeDirectory(environment).string());
        };
}

bool LocalSupportReport::copy(const SupportReportFile& report) const {
    if (!parts_.pasteboard || report.text.empty()) return false;
    parts_.pasteboard->setPlainText(report.text);
    return true;
}

bool LocalSupportReport::show(const SupportReportFile& report) const {
    if (!parts_.opener || !report.saved()) return false;
    return parts_.opener->openFolder(report.path.parent_path());
}

QString LocalSupportReport::outcome(const SupportReportFile& report) const {
    if (report.saved())
        return QStringLiteral("Saved as %1.").arg(shownPath(report.path, parts_.environment));
    // Both values go in with one call, so a "%2" inside the folder's name is not taken for a
    // placeholder.
    return QStringLiteral("Couldn't save the report in %1: %2.")
        .arg(shownPath(report.path.parent_path(), parts_.environment),
             QString::fromStdString(report.error ? report.error->message : "unknown error"));
}

} // namespace quarry
