// Keys of caught posts and their authors, and the one way caught posts enter the store.

#include <algorithm>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

using leadstore::sortedUnique;
using leadstore::storedForm;

namespace {

// The leading run of numeric characters of `s`, in bytes.
std::size_t numericPrefixBytes(std::string_view s) {
    std::size_t n = 0;
    // Bytes are added up and not characters, because the caller cuts the string by bytes and a
    // numeric character may take more than one.
    for (const auto& [codePoint, bytes] : Text::codePoints(s)) {
        if (!Text::isNumericCodePoint(codePoint)) break;
        n += bytes.size();
    }
    return n;
}

// Drops every '@', not just a leading one, so "a@b" becomes "ab". Going byte by byte does no harm
// to other characters, as '@' never occurs inside a longer UTF-8 sequence.
std::string withoutAtSigns(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != '@') out.push_back(c);
    return out;
}

// Turns blank text into absent text, so later code has one form of "nothing" to test for.
std::optional<std::string> trimmedUnlessBlank(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = Text::trimWhitespaceAndNewlines(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

// Decides by presence and not by value: an incoming count of 0 replaces a stored 12, while an
// absent one keeps it. The result refers to one of the arguments, so both must outlive its use.
template <class T>
const std::optional<T>& newer(const std::optional<T>& incoming, const std::optional<T>& stored) {
    return incoming ? incoming : stored;
}

// The incoming post wins field by field wherever it says something; empty text, absent values and
// an empty media list keep what was stored. Media is replaced as a whole and never combined.
// `verified`, once true, stays true.
TweetData mergePost(const TweetData& existing, const TweetData& incoming, const std::string& key) {
    auto text = [](const std::string& in, const std::string& old) { return in.empty() ? old : in; };
    return TweetData{
        .postId = key,
        .url = text(incoming.url, existing.url),
        .accountId = newer(incoming.accountId, existing.accountId),
        .handle = text(incoming.handle, existing.handle),
        .displayName = newer(incoming.displayName, existing.displayName),
        .authorFollowers = newer(incoming.authorFollowers, existing.authorFollowers),
        .verified = incoming.verified || existing.verified,
        .text = text(incoming.text, existing.text),
        .postedAt = newer(incoming.postedAt, existing.postedAt),
        .replies = newer(incoming.replies, existing.replies),
        .reposts = newer(incoming.reposts, existing.reposts),
        .likes = newer(incoming.likes, existing.likes),
        .views = newer(incoming.views, existing.views),
        .bookmarks = newer(incoming.bookmarks, existing.bookmarks),
        .media = incoming.media.empty() ? existing.media : incoming.media,
        .inReplyToStatusId = newer(incoming.inReplyToStatusId, existing.inReplyToStatusId),
        .conversationId = newer(incoming.conversationId, existing.conversationId),
        .replyToHandle = newer(incoming.replyToHandle, existing.replyToHandle),
    };
}

// Strong is final: a later weak match does not lower it.
MatchStrength mergedRelevance(MatchStrength a, MatchStrength b) {
    return (a == MatchStrength::strong || b == MatchStrength::strong) ? MatchStrength::strong
                                                                      : MatchStrength::weak;
}

} // namespace

// Brings ids and post addresses to one key. "/Ann/status/123?s=20" gives "123", the numeric run
// after the marker. With no number there, as in "/Ann/status/new", the whole text is lowercased
// and used, and a bare "123" passes through unchanged. The marker is matched in lower case only.
std::string LeadStore::normalizedPostId(std::string_view raw) {
    std::string text = Text::trimWhitespaceAndNewlines(raw);
    static constexpr std::string_view marker = "/status/";
    if (auto at = text.find(marker); at != std::string::npos) {
        std::string_view after = std::string_view(text).substr(at + marker.size());
        if (std::size_t n = numericPrefixBytes(after); n > 0)
            return std::string(after.substr(0, n));
    }
    return Text::lowercased(text);
}

// The address is used only when the post id is empty. Both go through the same normalising, so a
// post known once by id and once by address gets one key.
std::string LeadStore::postId(const TweetData& post) {
    return normalizedPostId(post.postId.empty() ? post.url : post.postId);
}

// " @Ann " and "ann" give the same "ann". The result may be empty, so callers that need a handle
// have to check.
std::string LeadStore::normalizedHandle(std::string_view handle) {
    return Text::lowercased(withoutAtSigns(Text::trimWhitespaceAndNewlines(handle)));
}

// Strips '@' only when the text begins with one, as a handle does. An id such as "ab@c" keeps its
// sign, where normalizedHandle would make it "abc".
std::string LeadStore::normalizedAccountId(std::string_view raw) {
    std::string text = Text::trimWhitespaceAndNewlines(raw);
    if (!text.empty() && text.front() == '@') text = withoutAtSigns(text);
    return Text::lowercased(text);
}

// A blank author id counts as none, so such a post is grouped by its handle and does not share an
// empty id with others. With neither, the result is empty.
std::string LeadStore::accountId(const TweetData& post) {
    if (post.accountId && !Text::isBlank(*post.accountId))
        return normalizedAccountId(*post.accountId);
    return normalizedHandle(post.handle);
}

// Makes the record of a post never caught before, without storing it. applyCaughtPostLocked uses
// it for new posts, and upsertCaughtPosts to have a record to return when the file lock fails.
CaughtPost leadstore::firstCatch(const std::string& monitorId, const CaughtPostUpsert& item,
                                 Timestamp caughtAt) {
    const std::string key = LeadStore::postId(item.post);
    TweetData incoming = item.post;
    incoming.postId = key;
    // Reason and quote are kept for strong matches alone; a weak one loses them even when they are
    // given.
    const bool strong = item.relevance == MatchStrength::strong;
    return CaughtPost{
        .id = key,
        .post = incoming,
        .monitorIds = {monitorId},
        .matchedTerms = sortedUnique(item.matchedTerms),
        .relevance = item.relevance,
        .matchReason = strong ? trimmedUnlessBlank(item.matchReason) : std::nullopt,
        .sourceQuote = strong ? trimmedUnlessBlank(item.sourceQuote) : std::nullopt,
        .firstCaughtAt = caughtAt,
        .lastCaughtAt = caughtAt,
        .seen = false,
        .starred = false,
        .hidden = false,
    };
}

// Merges one catch into the payload in memory and marks what it touched; saving is left to the
// caller, which lets a batch share one write. The flags returned are whether the post is new and
// whether anything changed.
LeadStore::CaughtPostChange LeadStore::applyCaughtPostLocked(const std::string& monitorId,
                                                             const CaughtPostUpsert& item,
                                                             Timestamp caughtAt) {
    const std::string key = postId(item.post);
    TweetData incoming = item.post;
    incoming.postId = key;
    const bool strong = item.relevance == MatchStrength::strong;
    const auto& matchedTerms = item.matchedTerms;
    const auto& matchReason = item.matchReason;
    const auto& sourceQuote = item.sourceQuote;
    const MatchStrength relevance = item.relevance;

    auto found = payload_.caughtPosts.find(key);
    const bool created = found == payload_.caughtPosts.end();
    CaughtPost record;
    std::optional<std::pair<std::string, std::string>> priorHandle;
    if (created) {
        record = leadstore::firstCatch(monitorId, item, caughtAt);
    } else {
        // Starting from the stored record keeps its first catch time and its seen, starred and
        // hidden marks, none of which a new catch sets.
        record = found->second;
        TweetData merged = mergePost(record.post, incoming, key);
        // Taken before the merged post replaces the stored one, since afterwards the old handle
        // would be gone. A change of case or of '@' alone is no new handle.
        std::string oldHandle = normalizedHandle(record.post.handle);
        std::string newHandle = normalizedHandle(incoming.handle);
        // Recorded under the merged post's account: that is where the account is
        // grouped, even when this answer lacks the author id an earlier one gave.
        if (!oldHandle.empty() && !newHandle.empty() && oldHandle != newHandle)
            priorHandle.emplace(accountId(merged), std::move(oldHandle));
        record.post = std::move(merged);
        // Sorting out repeats keeps the list from growing when the same monitor catches the post
        // again.
        std::vector<std::string> ids = record.monitorIds;
        ids.push_back(monitorId);
        record.monitorIds = sortedUnique(ids);
        std::vector<std::string> terms = record.matchedTerms;
        terms.insert(terms.end(), matchedTerms.begin(), matchedTerms.end());
        record.matchedTerms = sortedUnique(terms);
        record.relevance = mergedRelevance(record.relevance, relevance);
        // Reason and quote change together. A weak match or a blank reason leaves both as they
        // were; a new reason without a quote clears the old quote, so it does not stand beside a
        // reason it was not given for.
        if (strong && matchReason) {
            if (auto reason = trimmedUnlessBlank(matchReason)) {
                record.matchReason = std::move(reason);
                record.sourceQuote = trimmedUnlessBlank(sourceQuote);
            }
        }
        record.lastCaughtAt = caughtAt;
    }
    if (priorHandle) {
        auto overlay = payload_.accountOverlays.find(priorHandle->first);
        const bool known =
            overlay != payload_.accountOverlays.end() &&
            std::find(overlay->second.priorHandles.begin(), overlay->second.priorHandles.end(),
                      priorHandle->second) != overlay->second.priorHandles.end();
        // A handle already on record is dropped here, so it is not listed twice and does not count
        // as a change by itself.
        if (known) priorHandle.reset();
    }
    // The payload holds records in their stored form, so the comparison below has to use that form
    // as well.
    CaughtPost stored = storedForm(record);
    // A catch that tells the store nothing new leaves the file alone.
    if (!created && !priorHandle && found->second == stored)
        return CaughtPostChange{std::move(record), false, false};
    LeadStorePayload& p = mutablePayloadLocked();
    if (priorHandle) {
        // Creates an empty overlay when the account has none yet.
        p.accountOverlays[priorHandle->first].priorHandles.push_back(priorHandle->second);
        touched_.accounts.insert(priorHandle->first);
    }
    p.caughtPosts.insert_or_assign(key, std::move(stored));
    touched_.caughtPosts.insert(key);
    // The caller gets the merged record itself, not the stored form that went into the payload.
    return CaughtPostChange{std::move(record), created, true};
}

CaughtPostUpsertResult
LeadStore::upsertCaughtPost(const std::string& monitorId, const TweetData& post,
                            const std::vector<std::string>& matchedTerms, MatchStrength relevance,
                            const std::optional<std::string>& matchReason,
                            const std::optional<std::string>& sourceQuote, Timestamp caughtAt) {
    // One item in gives one result out, on success and on failure alike, so taking the front below
    // is sound.
    auto results = upsertCaughtPosts(
        monitorId, {CaughtPostUpsert{post, matchedTerms, relevance, matchReason, sourceQuote}},
        caughtAt);
    return std::move(results.front());
}

// Gives one result for each item, in the order of the items. An item's own catch time goes before
// the one given for the batch.
std::vector<CaughtPostUpsertResult>
LeadStore::upsertCaughtPosts(const std::string& monitorId,
                             const std::vector<CaughtPostUpsert>& items, Timestamp caughtAt) {
    return withWriteFileLock(
        [&](const ErrorEnvelope& failure) {
            // Without the file lock nothing is read or stored. Each item still gets a record, made
            // as if caught for the first time, along with the failure and no claim of being
            // created.
            std::vector<CaughtPostUpsertResult> out;
            for (const auto& item : items)
                out.push_back(CaughtPostUpsertResult{
                    leadstore::firstCatch(monitorId, item, item.caughtAt.value_or(caughtAt)), false,
                    failure});
            return out;
        },
        [&] {
            // A store holding no copy yet reads and writes only the rows the catches touch.
            const bool rowCopy =
                !firstLoadDone_ &&
                adoptRowCopyLocked(leadstore::catchRows(items), [&](const LeadStorePayload& rows) {
                    // Which overlays are needed depends on the posts already stored, so they are
                    // worked out from the rows read first.
                    return leadstore::catchOverlays(items, rows);
                });
            // Taken when the store is already loaded, and also when the row copy could not be
            // adopted.
            if (!rowCopy) refreshLocked();
            std::vector<CaughtPostChange> changes;
            bool changed = false;
            // Items are applied one after another to the same payload, so a post that occurs twice
            // is created by the first and merged by the second.
            for (const auto& item : items) {
                changes.push_back(
                    applyCaughtPostLocked(monitorId, item, item.caughtAt.value_or(caughtAt)));
                changed = changed || changes.back().changed;
            }
            // One write for the whole batch: the file holds all of it or none of it.
            const Result<void> written = changed ? persistLocked() : Result<void>::success();
            // Dropped after the write, which needs it, and whether or not that write succeeded: it
            // holds only some of the rows and must not serve later reads as the whole store.
            if (rowCopy) dropRowCopyLocked();
            std::vector<CaughtPostUpsertResult> out;
            // All results share the outcome of the one write. `created` tells what the merge
            // found, so it can be true for a post whose write failed.
            for (auto& c : changes)
                out.push_back(CaughtPostUpsertResult{std::move(c.record), c.created, written});
            return out;
        });
}

} // namespace quarry
