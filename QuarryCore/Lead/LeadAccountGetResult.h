/*
 * Bundles an account with its active and archived leads, its remaining caught posts, its contacts
 * and its reply summary, so that one serialisable value answers a request for the whole account.
 */
#pragma once

#include <map>
#include <string>
#include <vector>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadAccountCaughtPost.h"
#include "QuarryCore/Lead/LeadAccountStarredPost.h"

namespace quarry {

// One account in full.
struct LeadAccountGetResult {
    LeadAccount account;
    std::vector<LeadAccountStarredPost> activeLeads;
    std::vector<LeadAccountStarredPost> archivedLeads;
    std::vector<LeadAccountCaughtPost> otherCaughtPosts;
    std::vector<Contact> contacts;
    LeadReplySummary reply;
    std::map<std::string, std::string> monitorNames;

    // Lists compare element by element, so the same leads in another order make two results
    // unequal.
    bool operator==(const LeadAccountGetResult&) const = default;
};
QY_RECORD(LeadAccountGetResult, account, activeLeads, archivedLeads, otherCaughtPosts, contacts,
          reply, monitorNames)

} // namespace quarry
