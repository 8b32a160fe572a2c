/*
 * Gathers the full view of a single lead into one record, so that a reader gets the lead, its
 * account, the related posts and the contacts together.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadAccountCaughtPost.h"
#include "QuarryCore/Lead/LeadAccountStarredPost.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Post/TweetData.h"

namespace quarry {

// One lead in full, with its account's other leads, caught posts and contacts.
struct LeadGetResult {
    HarvestedLead lead;
    LeadAccount account;
    // The lead carries a source post of its own as well; nothing in this record keeps the two
    // equal.
    TweetData sourcePost;
    // May be absent while sourcePost is still there, so check it before use.
    std::optional<CaughtPost> sourceCaughtPost;
    std::vector<LeadAccountStarredPost> starredPosts;
    std::vector<LeadAccountCaughtPost> otherCaughtPosts;
    std::vector<Contact> contacts;
    LeadReplySummary reply;
    std::map<std::string, std::string> monitorNames;

    bool operator==(const LeadGetResult&) const = default;
};
QY_RECORD(LeadGetResult, lead, account, sourcePost, sourceCaughtPost, starredPosts,
          otherCaughtPosts, contacts, reply, monitorNames)

} // namespace quarry
