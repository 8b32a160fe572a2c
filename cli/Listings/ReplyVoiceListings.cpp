/*
 * Writes a reply draft and a voice profile as labelled fields around longer texts, leaving out
 * parts that the result lacks.
 */
#include "cli/Listings/ReplyVoiceListings.h"

#include "QuarryCore/JSON/Enum.h"
#include "cli/Listings/ListingWords.h"

namespace quarry {

void ReplyVoiceListings::draft(ListingText& out, const ReplyDraftResult& result) {
    if (!result.draft) return;
    const auto& draft = *result.draft;
    out.blank();
    // The text is what the person copies: kept whole, never cut.
    out.verbatim(draft.text);
    out.blank();
    std::string move(rawValue(draft.move));
    // The recommendation is named only when the draft made another move, so a bare move means the
    // two agree.
    if (draft.recommendedMove != draft.move)
        move += " (recommended: " + std::string(rawValue(draft.recommendedMove)) + ")";
    out.field("move", move, 0);
    out.field("angle", std::string(rawValue(draft.angle)), 0);
    out.field("why", draft.moveReason, 0);
    if (result.post) out.field("post", result.post->post.url, 0);
}

void ReplyVoiceListings::voice(ListingText& out, const VoiceProfileResult& result, Timestamp now) {
    // Written before the profile check, so a person with an identity but no profile yet still sees
    // the handle.
    if (result.identity) out.field("identity", "@" + result.identity->handle);
    if (!result.profile) return;
    const auto& profile = *result.profile;
    out.field("built from", "@" + profile.builtFromHandle + ", " +
                                ListingWords::age(profile.builtAt, now) + " ago (" +
                                std::string(rawValue(profile.source)) + ")");
    // An empty value turns the label into a heading for the paragraph indented below it; "offer"
    // and "anchors" do the same.
    out.field("voice", "");
    out.paragraph(profile.voice, 4);
    out.field("offer", "");
    out.paragraph(profile.offer, 4);
    if (!profile.styleAnchors.empty()) {
        out.field("anchors", "");
        for (const auto& anchor : profile.styleAnchors) out.line("    - " + anchor);
    }
}

} // namespace quarry
