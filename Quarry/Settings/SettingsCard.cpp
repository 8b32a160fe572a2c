/*
 * Decides which settings cards are listed and how the notifications switch reads and acts, as
 * plain functions of their arguments with no state kept.
 */
#include "Quarry/Settings/SettingsCard.h"

namespace quarry {

std::vector<SettingsCard> settingsCardList(std::string_view emailEndpoint) {
    std::vector<SettingsCard> cards;
    // One of the two mail cards is always left out: an empty endpoint drops leadsByEmail, a set
    // one drops mailServer.
    const auto unused =
        emailEndpoint.empty() ? SettingsCard::leadsByEmail : SettingsCard::mailServer;
    for (const auto card : allCases<SettingsCard>())
        if (card != unused) cards.push_back(card);
    return cards;
}

bool notificationSwitchShowsOn(NotificationAuthorization status) {
    return status == NotificationAuthorization::authorized ||
           status == NotificationAuthorization::provisional;
}

NotificationSwitchAction notificationSwitchAction(NotificationAuthorization status, bool turnOn) {
    // Denied and authorized alike lead to the system settings, whichever way the switch was
    // flipped.
    if (status != NotificationAuthorization::notDetermined)
        return NotificationSwitchAction::openSystemSettings;
    return turnOn ? NotificationSwitchAction::requestPermission : NotificationSwitchAction::nothing;
}

} // namespace quarry
