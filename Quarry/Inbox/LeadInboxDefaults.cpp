/*
 * Holds the tag lists the inbox starts from and the snapshot shown before there is any data. Each
 * list is built on the first call and handed out by reference from then on, and the empty snapshot
 * copies the two seed lists into itself.
 */
#include "Quarry/Inbox/LeadInboxDefaults.h"

#include "Quarry/Inbox/LeadInboxSnapshot.h"

namespace quarry {

const std::vector<std::string>& LeadInboxDefaults::seedLeadTags() {
    static const std::vector<std::string> tags = {
        "feature", "pain", "bug", "competitor", "recommendation-ask", "follow-up", "content-idea"};
    return tags;
}

const std::vector<std::string>& LeadInboxDefaults::seedAccountTags() {
    static const std::vector<std::string> tags = {"prospect", "customer", "creator",
                                                  "partner",  "vip",      "do-not-pitch"};
    return tags;
}

const std::set<std::string>& LeadInboxDefaults::builtInAccountTags() {
    static const std::set<std::string> tags = {"customer", "do-not-pitch", "vip"};
    return tags;
}

const LeadInboxSnapshot& LeadInboxSnapshot::empty() {
    static const LeadInboxSnapshot snapshot = [] {
        // The braces value-initialise the snapshot, so plain fields start at zero or false.
        LeadInboxSnapshot s{};
        s.seedLeadTags = LeadInboxDefaults::seedLeadTags();
        s.seedAccountTags = LeadInboxDefaults::seedAccountTags();
        return s;
    }();
    return snapshot;
}

} // namespace quarry
