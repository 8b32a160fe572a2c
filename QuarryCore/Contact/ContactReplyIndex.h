#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QuarryCore/Contact/ContactHistory.h"

namespace quarry {

// The recorded contacts as a list of leads asks them: whole, for the summaries of the rows it
// shows, and the confirmed replies by post, to tell for every lead at once whether it was
// answered. Made once per change of the contacts and never changed, so it can be shared.
class ContactReplyIndex {
public:
    explicit ContactReplyIndex(ContactHistory::Contacts contacts);

    const ContactHistory::Contacts& contacts() const { return contacts_; }
    bool empty() const { return contacts_.empty(); }

    // Whether a confirmed contact of the account (or of one of its other handles) replied to
    // the post: `ContactHistory::replySummary(...).postReplied`, without scanning every contact.
    bool postReplied(std::string_view accountId, std::string_view postId,
                     const std::vector<std::string>& accountAliases) const;

    // The posts (by their recorded key) some confirmed contact replied to, in no set order: only
    // leads of these posts can be `postReplied`.
    std::vector<std::string> repliedPostKeys() const;

private:
    ContactHistory::Contacts contacts_;
    // Post key as recorded → account keys of the confirmed contacts that replied to it.
    std::unordered_map<std::string, std::vector<std::string>> repliersByPost_;
};

} // namespace quarry
