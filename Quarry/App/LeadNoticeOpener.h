#pragma once

#include <functional>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

namespace quarry {

class AppShellModel;
class LeadInboxViewModel;
class LeadNotifier;
class MonitorsViewModel;

// Shows what an opened "new leads" notice names: the lead inbox with the lead open when the
// notice is about one lead that the inbox holds, else the monitor's feed (every monitor's for a
// run of all). The overlays close and the window comes to the front. Main thread.
class LeadNoticeOpener : public QObject {
    Q_OBJECT

public:
    struct Screens {
        QPointer<AppShellModel> shell;
        QPointer<LeadInboxViewModel> inbox;
        QPointer<MonitorsViewModel> monitors;
        // Brings the window to the front; absent: nothing to raise.
        std::function<void()> raiseWindow;
    };

    explicit LeadNoticeOpener(Screens screens, QObject* parent = nullptr);

    // Listens to the notifier's opened notices.
    void follow(LeadNotifier& notifier);
    void open(const QString& monitorId, const QString& leadId);

private:
    // The inbox with the stored lead `leadId` open.
    void openLead(const QString& leadId);
    // The monitor's feed, every monitor's for none.
    void openMonitor(const QString& monitorId);

    Screens screens_;
};

} // namespace quarry
