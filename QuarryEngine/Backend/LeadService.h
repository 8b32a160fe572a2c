#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Agent/AgentTokenStatsReport.h"
#include "QuarryCore/Digest/LeadDigestRequest.h"
#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/Error/Result.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadAccountGetResult.h"
#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadAccountMutationResult.h"
#include "QuarryCore/Lead/LeadExportRequest.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "QuarryCore/Lead/LeadInboxRow.h"
#include "QuarryCore/Lead/LeadMutationResult.h"
#include "QuarryCore/Lead/LeadReplyRecordResult.h"
#include "QuarryCore/Lead/LeadTriageRequest.h"
#include "QuarryCore/Lead/LeadTriageResult.h"
#include "QuarryEngine/Backend/BackendService.h"
#include "QuarryEngine/Backend/LeadInboxWindow.h"

namespace quarry {

class LeadStore;

// The operations of leads and the inbox: pages and exports, lookups, bulk changes, the digest,
// triage and the cost of reading them through agent tools. QuarryBackend::leads() hands it out.
class LeadService : public BackendService {
public:
    using BackendService::BackendService;

    // The inbox page of `filter` with the choices and counters of the whole inbox. Read-only;
    // never fails.
    LeadInboxListResult leadInbox(const LeadInboxFilter& filter, Timestamp now) const;

    // The same page for a list that shows a page at a time, and with `countListed` how many
    // leads `filter` lists in all. A store that holds no copy of its records reads only the
    // page's rows (and, to count, each listed row in turn, keeping none). Read-only; never fails.
    LeadInboxWindow leadInboxWindow(const LeadInboxFilter& filter, Timestamp now,
                                    bool countListed) const;

    // The rows of `ids` as leadInbox makes them, in the order asked; ids the store lacks are
    // left out. A store that holds no copy of its records reads only their rows.
    std::vector<LeadInboxRow> leadInboxRows(const std::vector<std::string>& ids,
                                            Timestamp now) const;

    // The same page as CSV text.
    LeadExportResult leadExport(const LeadExportRequest& request, Timestamp now) const;

    // The CSV `leadExport` makes, handed to `write` a piece at a time as the rows are read, so
    // that no more than a piece is held: the lead count, or absent once `write` returns false.
    // When the rows cannot be read one by one after some were written, `startOver` is called to
    // drop what was written (false from it ends the export as `write` does) and the whole text
    // follows from the store read whole.
    std::optional<std::int64_t> leadExportTo(const LeadExportRequest& request, Timestamp now,
                                             const std::function<bool(std::string_view)>& write,
                                             const std::function<bool()>& startOver) const;

    // One tag in its stored form; none when absent or when it normalises to nothing.
    static std::optional<std::string> normalizedTag(const std::optional<std::string>& tag);

    // Strong, unhidden catches per monitor of the chosen delivery modes.
    LeadDigestResult leadDigest(const LeadDigestRequest& request, Timestamp now) const;

    // The text of `leadDigest`'s answer handed to `write` a piece at a time (the pieces joined
    // are its JSON text in `layout`), its lines read from the database in one pass and kept
    // aside in a temporary file rather than held; without `write`, the lines are only counted.
    // Its counts; absent when `write` stopped it or the lines kept aside could not be read back
    // (the pieces given are then no answer). A compact text that has no JSON form is not
    // written (the counts say so); the shared one is then "{}".
    std::optional<LeadDigestCounts>
    leadDigestTo(const LeadDigestRequest& request, Timestamp now,
                 const std::function<bool(std::string_view)>* write,
                 LeadDigestLayout layout = LeadDigestLayout::pretty) const;

    // Gathers every catch, the leads, the voice and the contact times for the triage ranking.
    LeadTriageResult leadTriage(const LeadTriageRequest& request, Timestamp now) const;

    // Absent when no lead or account has the id.
    Result<LeadGetResult> leadGet(const std::string& id, Timestamp now) const;
    Result<LeadAccountGetResult> leadAccountGet(const std::string& idOrHandle, Timestamp now) const;
    LeadAccountListResult leadAccountList(const LeadAccountListFilter& filter, Timestamp now) const;

    // Bulk changes apply target by target and stop at the first failed save, keeping what
    // changed before it.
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

    // The lead ids a bulk change touches: the ids as given (normalised), else every lead the
    // filter matches, with no page bound.
    static std::vector<std::string>
    resolveTargetIds(const std::optional<std::vector<std::string>>& ids,
                     const std::optional<LeadInboxFilter>& filter, const QuarryBackend& backend,
                     bool activeOnlyForFilter, Timestamp now);
    static std::vector<LeadAccount> affectedAccounts(const std::vector<HarvestedLead>& leads,
                                                     LeadStore& store);

    // What reading the product through its agent tools costs, measured on throw-away stores.
    AgentTokenStatsReport agentTokenStats(Timestamp now) const;
};

} // namespace quarry
