/*
 * Groups the confirmed replies by post once, at construction, so that a later question costs one
 * hash lookup and a search through that post's repliers. Account texts are keyed while indexing,
 * but post ids are taken as recorded, so they must already be in key form for postReplied to find
 * them.
 */
#include "QuarryCore/Contact/ContactReplyIndex.h"

#include <algorithm>
#include <utility>

#include "QuarryCore/Contact/ContactKeys.h"

namespace quarry {

ContactReplyIndex::ContactReplyIndex(ContactHistory::Contacts contacts)
    : contacts_(std::move(contacts)) {
    // Walks the member, because the parameter has been moved from. An account that replied twice
    // to a post is listed twice, which does not change a yes or no answer.
    for (const auto& [id, contact] : contacts_)
        if (contact.confirmed && contact.postId && !contact.postId->empty())
            repliersByPost_[*contact.postId].push_back(ContactKeys::accountKey(contact.accountId));
}

bool ContactReplyIndex::postReplied(std::string_view accountId, std::string_view postId,
                                    const std::vector<std::string>& accountAliases) const {
    // With nothing indexed, the answer comes before any key is built.
    if (repliersByPost_.empty()) return false;
    auto found = repliersByPost_.find(ContactKeys::postKey(postId));
    if (found == repliersByPost_.end()) return false;
    const auto& repliers = found->second;
    auto replied = [&](const std::string& key) {
        return std::find(repliers.begin(), repliers.end(), key) != repliers.end();
    };
    if (replied(ContactKeys::accountKey(accountId))) return true;
    return std::any_of(accountAliases.begin(), accountAliases.end(), [&](const std::string& alias) {
        return replied(ContactKeys::accountKey(alias));
    });
}

std::vector<std::string> ContactReplyIndex::repliedPostKeys() const {
    std::vector<std::string> keys;
    keys.reserve(repliersByPost_.size());
    for (const auto& [key, repliers] : repliersByPost_) keys.push_back(key);
    return keys;
}

} // namespace quarry
