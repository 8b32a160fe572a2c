#include "QuarryEngine/Platform/NotificationCenter.h"

#include <array>
#include <utility>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

constexpr std::array<std::pair<NotificationAuthorization, std::string_view>, 5> names{{
    {NotificationAuthorization::notDetermined, "notDetermined"},
    {NotificationAuthorization::denied, "denied"},
    {NotificationAuthorization::authorized, "authorized"},
    {NotificationAuthorization::provisional, "provisional"},
    {NotificationAuthorization::ephemeral, "ephemeral"},
}};

} // namespace

std::string_view notificationAuthorizationName(NotificationAuthorization status) {
    for (const auto& [value, name] : names)
        if (value == status) return name;
    return "notDetermined";
}

std::optional<NotificationAuthorization> notificationAuthorizationNamed(std::string_view name) {
    for (const auto& [value, text] : names)
        if (text == name) return value;
    return std::nullopt;
}

std::string notificationMarkupEscaped(std::string_view text) {
    return Text::markupEscaped(text);
}

} // namespace quarry
