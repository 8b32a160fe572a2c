/*
 * Changes leads and the tags and notes of accounts, and records replies made by hand. Text from
 * the caller is checked before the store is touched, so refused text changes nothing. The batch
 * calls settle their full target list first and then write lead by lead, not as one transaction,
 * so an error can come together with leads already changed. Recording a reply logs a contact and
 * then reads the reply state back from the contact store.
 */
#include <limits>
#include <set>

#include "QuarryCore/Lead/LeadInboxPolicy.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry {

namespace {

using LeadWrite = Result<std::optional<HarvestedLead>>;
using AccountWrite = Result<std::optional<LeadAccount>>;

// Applies `write` to each target in order and stops at the first failed save; the leads
// changed before it stay changed and are reported with the error.
LeadMutationResult eachLead(const std::vector<std::string>& targets, bool archiving,
                            bool withAccounts, LeadStore& store,
                            const std::function<LeadWrite(const std::string&)>& write) {
    // Success holds until a write fails, so an empty target list gives success with no leads.
    LeadMutationResult result{true, {}, {}, {}, std::nullopt};
    for (const auto& id : targets) {
        auto written = write(id);
        if (!written.ok()) {
            result.success = false;
            result.error = std::move(written).error();
            break;
        }
        // A write that succeeds without returning a lead is passed over and is no error: three
        // targets of which the second returns none give success and two leads.
        if (auto& lead = written.value()) {
            // The id is read before the next line moves the lead away.
            if (archiving) result.archivedLeadIds.push_back(lead->postId);
            result.leads.push_back(std::move(*lead));
        }
    }
    // Runs after a failed save too, so the accounts of the leads changed before the failure are
    // reported.
    if (withAccounts) result.accounts = LeadService::affectedAccounts(result.leads, store);
    return result;
}

// Tells a failed save, which passes on the store's error, from a save that found no account, which
// becomes LEAD_ACCOUNT_NOT_FOUND with the text the caller gave.
LeadAccountMutationResult accountResult(const AccountWrite& written,
                                        const std::string& idOrHandle) {
    if (!written.ok()) return {false, std::nullopt, written.error()};
    if (!written.value())
        return {false, std::nullopt,
                ErrorEnvelope::fromCatalog("LEAD_ACCOUNT_NOT_FOUND",
                                           "Lead account not found: " + idOrHandle)};
    return {true, written.value(), std::nullopt};
}

// Tags are single lines and notes plain text: either is shown in listings and mail, where a
// control character could restyle a terminal or break a header. Checked before any write.
std::optional<ErrorEnvelope> textRefusal(const std::vector<std::string>& tags,
                                         const std::optional<std::string>& note) {
    // One bad tag refuses the whole request, so the good tags beside it are not set either.
    for (const auto& tag : tags)
        if (Text::hasControlCharacters(tag, false))
            return ErrorEnvelope::fromCatalog(
                "LEAD_TEXT_INVALID", "A tag holds control characters or line breaks; nothing "
                                     "was changed.");
    if (note && Text::hasControlCharacters(*note, true))
        return ErrorEnvelope::fromCatalog(
            "LEAD_TEXT_INVALID", "The note holds control characters; nothing was changed.");
    return std::nullopt;
}

LeadMutationResult refusedLeads(ErrorEnvelope error) {
    return LeadMutationResult{false, {}, {}, {}, std::move(error)};
}

} // namespace

// Given ids win over a filter. An empty id list counts as no list and falls through to the filter,
// and with neither there are no targets. Repeated ids are kept, so such a lead is written once per
// mention.
std::vector<std::string>
LeadService::resolveTargetIds(const std::optional<std::vector<std::string>>& ids,
                              const std::optional<LeadInboxFilter>& filter,
                              const QuarryBackend& backend, bool activeOnlyForFilter,
                              Timestamp now) {
    std::vector<std::string> out;
    if (ids && !ids->empty()) {
        for (const auto& id : *ids) out.push_back(LeadStore::normalizedPostId(id));
        return out;
    }
    if (!filter) return out;
    // The filter here stands for all matching leads, not a page of them, so the copy drops the
    // caller's cursor and asks for the largest limit. The caller's own filter stays unchanged.
    LeadInboxFilter everything = *filter;
    // Overrides whatever state the filter asked for, so a filter for archived leads selects active
    // ones here.
    if (activeOnlyForFilter) everything.state = LeadInboxState::active;
    everything.limit = std::numeric_limits<std::int64_t>::max();
    everything.cursor.reset();
    for (const auto& row : backend.leads().leadInbox(everything, now).leads)
        out.push_back(row.lead.postId);
    return out;
}

std::vector<LeadAccount> LeadService::affectedAccounts(const std::vector<HarvestedLead>& leads,
                                                       LeadStore& store) {
    // The set reads each account once however many of its leads changed, and returns them in id
    // order, not lead order: five leads of two accounts give two accounts. Ids with no stored
    // account are left out.
    std::set<std::string> accountIds;
    for (const auto& lead : leads) accountIds.insert(lead.accountId);
    std::vector<LeadAccount> out;
    for (const auto& id : accountIds)
        if (auto account = store.account(id)) out.push_back(std::move(*account));
    return out;
}

LeadMutationResult LeadService::leadArchive(const std::optional<std::vector<std::string>>& ids,
                                            const std::optional<LeadInboxFilter>& filter,
                                            const std::optional<std::string>& note,
                                            Timestamp at) const {
    if (auto refused = textRefusal({}, note)) return refusedLeads(std::move(*refused));
    LeadStore& store = *parts_->leadStore;
    // The targets are collected in full before the first archive call, so leads leaving the active
    // inbox cannot disturb the selection. Only a filter is narrowed to active leads; ids named
    // directly are passed on whatever their state.
    return eachLead(resolveTargetIds(ids, filter, backend_, true, at), true, true, store,
                    [&](const std::string& id) { return store.archive(id, note, at); });
}

LeadMutationResult LeadService::leadUnarchive(const std::vector<std::string>& ids,
                                              Timestamp at) const {
    LeadStore& store = *parts_->leadStore;
    // With archiving off, `archivedLeadIds` stays empty, while the affected accounts are still
    // gathered.
    return eachLead(ids, false, true, store,
                    [&](const std::string& id) { return store.unarchive(id, at); });
}

LeadMutationResult LeadService::leadTagsSet(const std::optional<std::vector<std::string>>& ids,
                                            const std::optional<LeadInboxFilter>& filter,
                                            const std::vector<std::string>& tags,
                                            Timestamp at) const {
    if (auto refused = textRefusal(tags, std::nullopt)) return refusedLeads(std::move(*refused));
    LeadStore& store = *parts_->leadStore;
    // The filter keeps its own state here, so archived leads can be tagged too. Accounts are not
    // looked up, and `result.accounts` stays empty.
    return eachLead(resolveTargetIds(ids, filter, backend_, false, at), false, false, store,
                    [&](const std::string& id) { return store.setLeadTags(id, tags, at); });
}

LeadAccountMutationResult
LeadService::leadAccountTagsSet(const std::string& idOrHandle,
                                const std::vector<std::string>& tags) const {
    if (auto refused = textRefusal(tags, std::nullopt)) return {false, std::nullopt, refused};
    return accountResult(parts_->leadStore->setAccountTags(idOrHandle, tags), idOrHandle);
}

LeadAccountMutationResult
LeadService::leadAccountNote(const std::string& idOrHandle,
                             const std::optional<std::string>& note) const {
    if (auto refused = textRefusal({}, note)) return {false, std::nullopt, refused};
    return accountResult(parts_->leadStore->setAccountNote(idOrHandle, note), idOrHandle);
}

LeadReplyRecordResult LeadService::leadReplyRecord(const std::string& leadId,
                                                   const std::optional<std::string>& note,
                                                   Timestamp at) const {
    LeadStore& store = *parts_->leadStore;
    ContactStore& contacts = *parts_->contactStore;
    // Starts as a failure, and only the last step sets success, so each early return reports one.
    LeadReplyRecordResult result{false, {}, {}, {}, {}, {}};
    // The assignment is also the test: the error is filled, and the call ends, only when the note
    // is refused.
    if ((result.error = textRefusal({}, note))) return result;
    auto lead = store.lead(leadId);
    if (!lead) {
        result.error = ErrorEnvelope::fromCatalog("LEAD_NOT_FOUND", "Lead not found: " + leadId);
        return result;
    }
    // Lead and account are filled in before the contact is logged, so a failed save still tells
    // the caller which lead was meant.
    result.lead = lead;
    result.account = store.account(lead->accountId);
    auto logged = contacts.log(Contact{ReplyService::contactId(lead->accountId, lead->postId),
                                       lead->accountId, lead->postId, ContactSource::manual,
                                       std::nullopt, std::nullopt, note, at, true});
    // Covers two failures: a failed save keeps its own error, and a save that reports success but
    // returns no contact is treated as a failed storage write.
    if (!logged.ok() || !logged.value()) {
        result.error =
            ErrorEnvelope::fromCatalog(logged.ok() ? "STORAGE_WRITE_FAILED" : logged.error());
        return result;
    }
    const std::vector<std::string> aliases =
        result.account ? result.account->handles() : std::vector<std::string>{};
    // Read only after the contact is logged, so that the new contact can count. The same `at`
    // serves as the contact's time and as the present. Without a stored account the alias list is
    // empty.
    result.reply = contacts.replySummary(lead->accountId, lead->postId, aliases,
                                         LeadInboxPolicy::current.guardrailWindowSeconds(), at);
    result.contact = logged.value();
    result.success = true;
    return result;
}

} // namespace quarry
