#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contact/LeadReplySummary.h"

// The questions asked of the recorded contacts, answered from a map of contacts by id. Every
// query scans all of them; there are few.
namespace quarry::ContactHistory {

using Contacts = std::map<std::string, Contact>;

// The contact as the history files it: account and post under their keys.
Contact normalized(Contact contact);

// Every contact of the account, retracted ones included, earliest first (equal times by id);
// only confirmed ones count towards `count` and `lastContactedAt`.
ContactHistoryResult history(const Contacts& contacts, std::string_view accountId);

// The reply state of a post and its account over the confirmed contacts recorded under the
// account or any alias, with the guardrail warning when the last one lies within
// `guardrailWindowSeconds` before `now` (both ends included).
LeadReplySummary replySummary(const Contacts& contacts, std::string_view accountId,
                              const std::optional<std::string>& postId,
                              const std::vector<std::string>& accountAliases,
                              double guardrailWindowSeconds, Timestamp now);

} // namespace quarry::ContactHistory
