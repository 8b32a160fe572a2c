#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "QuarryEngine/Backend/BackendService.h"

namespace quarry {

// The operations of leads and the inbox: pages and exports, lookups, bulk changes, the digest,
// triage and the cost of reading them through agent tools. Each is documented where QuarryBackend
// declares it, which forwards to it.
class LeadService : public BackendService {
public:
    using BackendService::BackendService;

    LeadInboxListResult leadInbox(const LeadInboxFilter& filter, Timestamp now) const;
    LeadInboxWindow leadInboxWindow(const LeadInboxFilter& filter, Timestamp now,
                                    bool countListed) const;
    std::vector<LeadInboxRow> leadInboxRows(const std::vector<std::string>& ids,
                                            Timestamp now) const;
    LeadExportResult leadExport(const LeadExportRequest& request, Timestamp now) const;
    std::optional<std::int64_t> leadExportTo(const LeadExportRequest& request, Timestamp now,
                                             const std::function<bool(std::string_view)>& write,
                                             const std::function<bool()>& startOver) const;
    static std::optional<std::string> normalizedTag(const std::optional<std::string>& tag);
    static bool matches(const LeadInboxRow& row, const LeadInboxFilter& filter, bool ignoreState,
                        Timestamp now);
    static std::int64_t offsetCursor(const std::optional<std::string>& cursor);
    static std::string leadCSV(const std::vector<LeadInboxRow>& rows);
    LeadDigestResult leadDigest(const LeadDigestRequest& request, Timestamp now) const;
    std::optional<LeadDigestCounts>
    leadDigestTo(const LeadDigestRequest& request, Timestamp now,
                 const std::function<bool(std::string_view)>* write,
                 LeadDigestLayout layout = LeadDigestLayout::pretty) const;
    LeadTriageResult leadTriage(const LeadTriageRequest& request, Timestamp now) const;
    std::optional<LeadGetResult> leadGet(const std::string& id, Timestamp now) const;
    std::optional<LeadAccountGetResult> leadAccountGet(const std::string& idOrHandle,
                                                       Timestamp now) const;
    LeadAccountListResult leadAccountList(const LeadAccountListFilter& filter, Timestamp now) const;
    LeadMutationResult leadArchive(const std::optional<std::vector<std::string>>& ids,
                                   const std::optional<LeadInboxFilter>& filter,
                                   const std::optional<std::string>& note, Timestamp at) const;
    LeadMutationResult leadUnarchive(const std::vector<std::string>& ids, Timestamp at) const;
    LeadMutationResult leadTagsSet(const std::optional<std::vector<std::string>>& ids,
                                   const std::optional<LeadInboxFilter>& filter,
                                   const std::vector<std::string>& tags, Timestamp at) const;
    LeadAccountMutationResult leadAccountTagsSet(const std::string& idOrHandle,
                                                 const std::vector<std::string>& tags) const;
    LeadAccountMutationResult leadAccountNote(const std::string& idOrHandle,
                                              const std::optional<std::string>& note) const;
    LeadReplyRecordResult leadReplyRecord(const std::string& leadId,
                                          const std::optional<std::string>& note,
                                          Timestamp at) const;
    static std::vector<std::string>
    resolveTargetIds(const std::optional<std::vector<std::string>>& ids,
                     const std::optional<LeadInboxFilter>& filter, const QuarryBackend& backend,
                     bool activeOnlyForFilter, Timestamp now);
    static std::vector<LeadAccount> affectedAccounts(const std::vector<HarvestedLead>& leads,
                                                     LeadStore& store);
    AgentTokenStatsReport agentTokenStats(Timestamp now) const;
};

} // namespace quarry
