#pragma once

#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "cli/Terminal/ListingText.h"

namespace quarry {

// The text bodies of a reply draft and of the voice profile, below their summaries.
struct ReplyVoiceListings {
    /// The draft's text whole, then the move, the angle and why.
    static void draft(ListingText& out, const ReplyDraftResult& result);
    /// Who the voice was built from, when, and its voice, offer and anchors.
    static void voice(ListingText& out, const VoiceProfileResult& result, Timestamp now);
};

} // namespace quarry
