/*
 * Turns notification statuses and requests into text and reads statuses back. Both status lookups
 * scan one shared table, so the two directions agree; a request becomes one line of JSON. No
 * function keeps state between calls.
 */
#include "QuarryEngine/Platform/NotificationCenter.h"

#include <array>
#include <utility>

#include <boost/json.hpp>

#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// A new status needs a row here and a larger size; without a row it is written as "notDetermined"
// and is lost on reading back.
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
    // Unknown text stays distinct from a stored "notDetermined".
    return std::nullopt;
}

std::string notificationMarkupEscaped(std::string_view text) {
    return Text::markupEscaped(text);
}

std::string notificationSinkLine(const NotificationRequest& request, std::uint32_t notificationId,
                                 std::uint32_t replacesId) {
    // The group, monitor id and lead id are left out. Serializing escapes line feeds inside
    // strings, so the result stays on one line.
    boost::json::object line;
    line["id"] = request.id;
    line["title"] = request.title;
    line["body"] = request.body;
    line["sound"] = "default";
    boost::json::array actions;
    for (const auto& action : request.actions)
        actions.push_back(boost::json::object{{"key", action.key}, {"label", action.label}});
    line["actions"] = std::move(actions);
    line["notificationId"] = notificationId;
    line["replacesId"] = replacesId;
    return boost::json::serialize(line);
}

} // namespace quarry
