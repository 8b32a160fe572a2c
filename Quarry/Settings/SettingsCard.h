#pragma once

#include <string_view>
#include <vector>

#include "Quarry/Platform/NotificationCenter.h"
#include "QuarryCore/JSON/Enum.h"

namespace quarry {

// The settings panel's list, top to bottom.
QY_ENUM(SettingsCard, (handOff, "handOff"), (economy, "economy"),
        (relevanceJudge, "relevanceJudge"), (xApiKey, "xApiKey"),
        (backgroundHunting, "backgroundHunting"), (notifications, "notifications"),
        (leadsByEmail, "leadsByEmail"), (mailServer, "mailServer"), (webhook, "webhook"),
        (support, "support"), (footer, "footer"))

// The cards in order: the e-mail service's card while its endpoint is not empty, else in its
// place the card of the user's own mail server.
std::vector<SettingsCard> settingsCardList(std::string_view emailEndpoint);

// What flipping the notifications switch does.
enum class NotificationSwitchAction { nothing, requestPermission, openSystemSettings };
// The switch shows on while notifications are allowed.
bool notificationSwitchShowsOn(NotificationAuthorization status);
// Only an undecided permission is asked for (and only when switched on); once decided, only the
// desktop's settings can change it.
NotificationSwitchAction notificationSwitchAction(NotificationAuthorization status, bool turnOn);

} // namespace quarry
