#include "Quarry/App/LeadNoticeOpener.h"

#include <algorithm>

#include "Quarry/App/AppShellModel.h"
#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"

namespace quarry {

LeadNoticeOpener::LeadNoticeOpener(Screens screens, QObject* parent)
    : QObject(parent), screens_(std::move(screens)) {}

void LeadNoticeOpener::follow(LeadNotifier& notifier) {
    connect(&notifier, &LeadNotifier::openRequested, this, &LeadNoticeOpener::open);
}

void LeadNoticeOpener::open(const QString& monitorId, const QString& leadId) {
    if (screens_.raiseWindow) screens_.raiseWindow();
    if (screens_.shell) {
        screens_.shell->closeSettings();
        screens_.shell->closeMonitorLauncher();
    }
    auto* inbox = screens_.inbox.data();
    if (leadId.isEmpty() || !inbox || !screens_.shell) return openMonitor(monitorId);
    // A new post is a lead only once it is starred; until then its monitor's feed shows it.
    // Asked on a worker.
    QPointer<LeadNoticeOpener> self(this);
    inbox->loadDetail(leadId.toStdString(),
                      [self, monitorId, leadId](const std::optional<LeadGetResult>& detail) {
                          if (!self) return;
                          if (detail)
                              self->openLead(leadId);
                          else
                              self->openMonitor(monitorId);
                      });
}

void LeadNoticeOpener::openMonitor(const QString& monitorId) {
    if (screens_.monitors) {
        screens_.monitors->setSelectedMonitorIdText(monitorId);
        screens_.monitors->reload();
    }
    if (screens_.shell) screens_.shell->selectTab(AppTab::monitors);
}

void LeadNoticeOpener::openLead(const QString& leadId) {
    auto* inbox = screens_.inbox.data();
    if (!inbox || !screens_.shell) return;
    const auto id = leadId.toStdString();
    // The lists are read on a worker; the filters that hide the lead give way one after
    // another, then the lead is selected.
    QPointer<LeadInboxViewModel> guard(inbox);
    const auto listed = [guard, id] { return guard && guard->rows()->contains(id); };
    const auto select = [guard, leadId] {
        if (guard) guard->select(leadId);
    };
    inbox->reload([guard, listed, select] {
        if (!guard) return;
        if (listed()) return select();
        // The filters the user left hide it: the notice asked for this lead, so they give way.
        guard->setQuery({});
        guard->setSourceMonitorIdText({});
        guard->setTagText({});
        guard->setReplyFilter(LeadInboxViewModel::ReplyState::All);
        guard->setAgeFilter(LeadInboxViewModel::AgeWindow::Any);
        guard->reload([guard, listed, select] {
            if (!guard) return;
            if (listed()) return select();
            // Archived since: shown among all.
            guard->setStateFilter(LeadInboxViewModel::InboxState::All);
            guard->reload(select);
        });
    });
    screens_.shell->selectTab(AppTab::leadInbox);
}

} // namespace quarry
