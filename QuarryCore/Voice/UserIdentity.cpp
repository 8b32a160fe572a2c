/*
 * Builds an identity by normalizing the handle, moving the display name in and keeping the
 * verified flag as given.
 */
#include "QuarryCore/Voice/UserIdentity.h"

#include "QuarryCore/Lead/HandleText.h"

namespace quarry {

UserIdentity UserIdentity::make(std::string_view handle, std::optional<std::string> displayName,
                                bool verified) {
    return UserIdentity{HandleText::normalized(handle), std::move(displayName), verified};
}

} // namespace quarry
