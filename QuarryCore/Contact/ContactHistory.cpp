/*
 * Answers questions about recorded contacts by walking the whole map on each call; nothing is kept
 * between calls. Account texts on both sides are turned into keys at the moment of comparison, so
 * differently typed handles still meet. Post ids are treated unevenly: replySummary keys the post
 * it is asked about but compares the recorded one as it stands, so it relies on contacts having
 * been passed through normalized first.
 */
#include "QuarryCore/Contact/ContactHistory.h"

#include <algorithm>
#include <set>

#include "QuarryCore/Contact/ContactKeys.h"

namespace quarry::ContactHistory {

Contact normalized(Contact contact) {
    contact.accountId = ContactKeys::accountKey(contact.accountId);
    if (contact.postId) contact.postId = ContactKeys::postKey(*contact.postId);
    return contact;
}

ContactHistoryResult history(const Contacts& contacts, std::string_view accountId) {
    // The result carries the account's key, not the text that was passed in.
    ContactHistoryResult result{ContactKeys::accountKey(accountId), {}, std::nullopt, 0};
    for (const auto& [id, contact] : contacts)
        if (ContactKeys::accountKey(contact.accountId) == result.accountId)
            result.contacts.push_back(contact);
    // The map is in id order, so a stable sort by time keeps equal times in id order.
    std::stable_sort(result.contacts.begin(), result.contacts.end(),
                     [](const Contact& a, const Contact& b) { return a.at < b.at; });
    for (const auto& contact : result.contacts) {
        // A retracted contact stays in the list but affects neither the count nor the last time.
        if (!contact.confirmed) continue;
        ++result.count;
        if (!result.lastContactedAt || *result.lastContactedAt < contact.at)
            result.lastContactedAt = contact.at;
    }
    return result;
}

LeadReplySummary replySummary(const Contacts& contacts, std::string_view accountId,
                              const std::optional<std::string>& postId,
                              const std::vector<std::string>& accountAliases,
                              double guardrailWindowSeconds, Timestamp now) {
    const std::string mainKey = ContactKeys::accountKey(accountId);
    // A set, so an alias that comes to the same key as the account or another alias adds nothing.
    // Each contact is tested once and cannot be counted twice.
    std::set<std::string> keys{mainKey};
    for (const auto& alias : accountAliases) keys.insert(ContactKeys::accountKey(alias));
    // Without a post the post fields keep their empty values, while the account figures are still
    // worked out.
    const std::optional<std::string> postKey =
        postId ? std::optional(ContactKeys::postKey(*postId)) : std::nullopt;

    LeadReplySummary summary{false, std::nullopt, 0, std::nullopt, 0, std::nullopt};
    for (const auto& [id, contact] : contacts) {
        if (!contact.confirmed || !keys.count(ContactKeys::accountKey(contact.accountId))) continue;
        ++summary.accountContactCount;
        if (!summary.accountLastContactedAt || *summary.accountLastContactedAt < contact.at)
            summary.accountLastContactedAt = contact.at;
        // Contacts recorded with an empty post id count for the account only, even when the
        // requested post's key is empty too.
        if (postKey && contact.postId && !contact.postId->empty() && *contact.postId == *postKey) {
            ++summary.postReplyCount;
            if (!summary.postLastRepliedAt || *summary.postLastRepliedAt < contact.at)
                summary.postLastRepliedAt = contact.at;
        }
    }
    summary.postReplied = summary.postReplyCount > 0;
    // The warning names the main account's key even when the latest contact was recorded under an
    // alias.
    if (summary.accountLastContactedAt)
        summary.recentGuardrail = ReplyGuardrail::within(mainKey, *summary.accountLastContactedAt,
                                                         now, guardrailWindowSeconds);
    return summary;
}

} // namespace quarry::ContactHistory
