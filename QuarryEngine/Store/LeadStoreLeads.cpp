// Leads (starred caught posts): reading, archiving and tags.

#include <algorithm>
#include <set>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::storedForm;

namespace leadstore {

// Orders by the source post's publication time, latest first. A lead whose post has no such time
// is placed by the moment it was starred, and equal times fall back to ascending id, so two leads
// with different ids never compare as equal.
bool newestPostFirst(const HarvestedLead& a, const HarvestedLead& b) {
    Timestamp ta = a.sourcePost.postedAt.value_or(a.starredAt);
    Timestamp tb = b.sourcePost.postedAt.value_or(b.starredAt);
    if (ta != tb) return ta > tb;
    return a.id < b.id;
}

// Letters, marks and digits of any script in runs joined by single hyphens.
std::string slugify(std::string_view text) {
    std::string lower = Text::lowercased(text);
    std::string out;
    out.reserve(lower.size());
    bool afterSeparator = false;
    // Walks the lowercased text by code point rather than by byte, so a multi-byte letter is
    // appended whole.
    for (const auto& [codePoint, bytes] : Text::codePoints(lower)) {
        if (Text::isAlphanumericCodePoint(codePoint)) {
            out.append(bytes);
            afterSeparator = false;
        } else {
            // A run of separators adds a single hyphen: "big, deal!" becomes "big-deal-" here, and
            // the trim below makes it "big-deal".
            if (!afterSeparator) out.push_back('-');
            afterSeparator = true;
        }
    }
    // Leading and trailing separators have left a hyphen at the ends. Text with no letter or digit
    // is empty or a lone hyphen by now and yields an empty slug.
    std::size_t b = out.find_first_not_of('-');
    if (b == std::string::npos) return {};
    std::size_t e = out.find_last_not_of('-');
    return out.substr(b, e - b + 1);
}

} // namespace leadstore

// Tags are compared by slug and keep the order of first appearance: "Big Deal", "!!", "big-deal"
// gives just "big-deal", as the second has an empty slug and the third repeats the first.
std::vector<std::string> LeadStore::normalizedTags(const std::vector<std::string>& tags) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& tag : tags) {
        std::string slug = leadstore::slugify(tag);
        if (slug.empty() || !seen.insert(slug).second) continue;
        out.push_back(std::move(slug));
    }
    return out;
}

std::optional<HarvestedLead> LeadStore::lead(const std::string& id) {
    std::lock_guard guard(lock_);
    // A store holding no copy yet reads the lead's row alone.
    if (!firstLoadDone_)
        if (auto row = leadInPlaceLocked(normalizedPostId(id))) return std::move(*row);
    // From here the answer comes from payload_, so the row reader is let go before the refresh.
    rowReader_.reset();
    refreshLocked();
    return leadstore::valueAt(payload_.leads, normalizedPostId(id));
}

// Copies come out in key order, not sorted by time.
std::vector<HarvestedLead> LeadStore::allLeads() {
    std::lock_guard guard(lock_);
    refreshLocked();
    std::vector<HarvestedLead> out;
    out.reserve(payload_.leads.size());
    for (const auto& [key, lead] : payload_.leads) out.push_back(lead);
    return out;
}

// Shared body of archive, unarchive and setLeadTags. An unknown post gives a successful empty
// optional and writes nothing; a lock or write failure comes back as the error.
template <class Change>
Result<std::optional<HarvestedLead>> LeadStore::changeLead(const std::string& postId, Timestamp at,
                                                           Change change) {
    using Outcome = Result<std::optional<HarvestedLead>>;
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Outcome { return failure; },
                             [&]() -> Outcome {
                                 const std::string key = normalizedPostId(postId);
                                 // Runs after payload_ has been filled, either with the wanted row
                                 // or by a full refresh, so both paths edit and persist in the
                                 // same way.
                                 auto changed = [&]() -> Outcome {
                                     auto found = payload_.leads.find(key);
                                     if (found == payload_.leads.end())
                                         return std::optional<HarvestedLead>();
                                     // The edit is made on a copy, and payload_ is changed through
                                     // mutablePayloadLocked so that derived indexes are rebuilt.
                                     HarvestedLead lead = found->second;
                                     change(lead);
                                     lead.updatedAt = at;
                                     mutablePayloadLocked().leads.insert_or_assign(
                                         key, storedForm(lead));
                                     // persistLocked hands the database the keys in touched_, so
                                     // this mark has to be set before it.
                                     touched_.leads.insert(key);
                                     QY_TRY(persistLocked());
                                     return std::optional<HarvestedLead>(std::move(lead));
                                 };
                                 // A store holding no copy yet reads and writes the lead's row
                                 // alone.
                                 LeadStoreChanges wanted;
                                 wanted.leads.insert(key);
                                 if (!firstLoadDone_ && adoptRowCopyLocked(wanted)) {
                                     Outcome out = changed();
                                     // The outcome is held first so that the partial copy is
                                     // dropped after a failed write too; payload_ must not go on
                                     // standing for the whole store with one row in it.
                                     dropRowCopyLocked();
                                     return out;
                                 }
                                 refreshLocked();
                                 return changed();
                             });
}

Result<std::optional<HarvestedLead>> LeadStore::archive(const std::string& postId,
                                                        const std::optional<std::string>& note,
                                                        Timestamp at) {
    return changeLead(postId, at, [&](HarvestedLead& lead) {
        // Archiving again keeps the first archive time, though changeLead still moves updatedAt.
        if (!lead.archivedAt) lead.archivedAt = at;
        if (note) {
            // A missing or blank note leaves an earlier note as it was.
            std::string text = Text::trimWhitespaceAndNewlines(*note);
            if (!text.empty()) lead.archiveNote = std::move(text);
        }
    });
}

Result<std::optional<HarvestedLead>> LeadStore::unarchive(const std::string& postId, Timestamp at) {
    // Time and note go together, so a later archive gets a fresh time and does not inherit the old
    // note.
    return changeLead(postId, at, [](HarvestedLead& lead) {
        lead.archivedAt.reset();
        lead.archiveNote.reset();
    });
}

Result<std::optional<HarvestedLead>> LeadStore::setLeadTags(const std::string& postId,
                                                            const std::vector<std::string>& tags,
                                                            Timestamp at) {
    // Replaces the whole tag list; an empty list clears it.
    return changeLead(postId, at, [&](HarvestedLead& lead) { lead.tags = normalizedTags(tags); });
}

} // namespace quarry
