#pragma once

#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "cli/Terminal/ListingText.h"

namespace quarry {

// The text bodies of the lead, account and contact listings, below their summaries.
struct LeadListings {
    /// One lead a line: id, @author, age, reply state, source monitor, the post's text; with
    /// `withState`, whether each is active or archived after its id.
    static void inbox(ListingText& out, const LeadInboxListResult& result, Timestamp now,
                      bool withState = false);
    /// The lead, its account (tags, note, contacts) and the account's posts.
    static void show(ListingText& out, const LeadGetResult& result, Timestamp now);
    /// One account a line: @handle, leads, contacts, last contact, tags.
    static void accounts(ListingText& out, const LeadAccountListResult& result, Timestamp now);
    /// One contact a line: when, how, the post, the note or draft.
    static void contacts(ListingText& out, const ContactHistoryResult& result, Timestamp now);
};

} // namespace quarry
