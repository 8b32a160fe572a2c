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
    if (!leadId.isEmpty() && openLead(leadId)) return;
    if (screens_.monitors) {
        screens_.monitors->setSelectedMonitorIdText(monitorId);
        screens_.monitors->reload();
    }
    if (screens_.shell) screens_.shell->selectTab(AppTab::monitors);
}

bool LeadNoticeOpener::openLead(const QString& leadId) {
    auto* inbox = screens_.inbox.data();
    if (!inbox || !screens_.shell) return false;
    const auto id = leadId.toStdString();
    // A new post is a lead only once it is starred; until then its monitor's feed shows it.
    const auto detail = inbox->loadDetail(id);
    if (!detail) return false;
    const auto listed = [&] {
        const auto& leads = inbox->snapshot().list.leads;
        return std::any_of(leads.begin(), leads.end(),
                           [&](const LeadInboxRow& row) { return row.lead.id == id; });
    };
    inbox->reload();
    if (!listed()) {
        // The filters the user left hide it: the notice asked for this lead, so they give way.
        inbox->setQuery({});
        inbox->setSourceMonitorIdText({});
        inbox->setTagText({});
        inbox->setReplyName(QStringLiteral("all"));
        inbox->setAgeName(QStringLiteral("any"));
        inbox->reload();
    }
    if (!listed()) {
        // Archived since: shown among all.
        inbox->setStateName(QStringLiteral("all"));
        inbox->reload();
    }
    inbox->select(leadId);
    screens_.shell->selectTab(AppTab::leadInbox);
    return true;
}

} // namespace quarry
