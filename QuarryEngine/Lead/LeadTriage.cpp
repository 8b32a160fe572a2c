#include "QuarryEngine/Lead/LeadTriage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry::LeadTriage {

namespace {

constexpr double strongBase = 1.0;
constexpr double weakBase = 0.55;
constexpr double unseenBonus = 0.12;
constexpr double priorContactPenalty = -0.25;
constexpr double voiceFitBonus = 0.08;
constexpr double recencyCeiling = 0.15;
constexpr double recencyDecayPerHour = 0.01;
constexpr std::size_t quoteLength = 48;
constexpr std::size_t shortestVoiceTerm = 4;

struct ScoredCandidate {
    const CaughtPost* post;
    double score;
    std::vector<std::string> whyParts;
};

using Args = std::map<std::string, AgentJSONValue>;

std::string joinedWhy(const std::vector<std::string>& parts) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += "; ";
        out += parts[i];
    }
    if (out.empty()) return out;
    auto first = Text::characters(out).front();
    return Text::uppercased(first) + out.substr(first.size());
}

ScoredCandidate score(const CaughtPost& p, const Input& in, TriageSkippedSummary& counts) {
    ScoredCandidate c{&p, 0, {}};
    if (p.relevance == MatchStrength::strong) {
        c.score = strongBase;
        const auto& matched = p.sourceQuote ? p.sourceQuote : p.matchReason;
        // Emptiness is tested before trimming: a quote of blanks is shown as empty quotes.
        if (matched && !matched->empty())
            c.whyParts.push_back("Strong match on '" + truncate(*matched, quoteLength) + "'");
        else
            c.whyParts.push_back("Strong match");
    } else {
        c.score = weakBase;
        c.whyParts.push_back("Weak match");
    }
    if (p.seen) {
        c.whyParts.push_back("seen");
    } else {
        c.score += unseenBonus;
        c.whyParts.push_back("unseen");
    }
    if (in.lastContactedAt && in.lastContactedAt(LeadStore::accountId(p.post))) {
        c.score += priorContactPenalty;
        ++counts.priorContact;
        c.whyParts.push_back("prior contact");
    } else {
        c.whyParts.push_back("no prior contact");
    }
    double fit = voiceFitBoost(p, in.voiceProfile);
    c.score += fit;
    if (fit > 0) c.whyParts.push_back("voice-fit");
    double hours = in.now.secondsSince(p.firstCaughtAt) / 3600.0;
    double decay = hours * recencyDecayPerHour;
    if (decay < recencyCeiling) c.score += recencyCeiling - decay;
    return c;
}

std::vector<SuggestedAction> recommendationTools(const std::string& postId) {
    return {{"reply_draft", Args{{"postId", postId}},
             "Draft a grounded manual reply for this recommendation."},
            {"lead_get", Args{{"leadId", postId}},
             "Read full post and account history before replying."}};
}

} // namespace

std::string truncate(std::string_view text, std::size_t max) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    if (Text::characterCount(trimmed) <= max) return trimmed;
    return Text::prefixCharacters(trimmed, max == 0 ? 0 : max - 1) + "\u2026";
}

double voiceFitBoost(const CaughtPost& post, const std::optional<VoiceProfile>& profile) {
    if (!profile) return 0;
    std::string text = Text::lowercased(post.post.text);
    std::vector<std::string> terms{profile->offer};
    terms.insert(terms.end(), profile->styleAnchors.begin(), profile->styleAnchors.end());
    for (const auto& raw : terms) {
        std::string term = Text::lowercased(Text::trimWhitespaceAndNewlines(raw));
        if (Text::characterCount(term) < shortestVoiceTerm) continue;
        if (text.find(term) != std::string::npos) return voiceFitBonus;
    }
    return 0;
}

LeadTriageResult rank(const Input& in) {
    LeadTriageResult result{};
    auto& counts = result.skippedSummary;
    std::optional<Timestamp> since;
    if (in.request.sinceHours) {
        // Kept within a hundred years either way, so that the window's start is a date the
        // answer can still write.
        constexpr double century = 100 * 365.25 * 86400;
        double seconds = *in.request.sinceHours * 3600.0;
        if (std::isnan(seconds)) seconds = 0;
        since = in.now.addingSeconds(-std::clamp(seconds, -century, century));
    }
    result.since = since;

    std::vector<ScoredCandidate> candidates;
    for (const auto& p : in.posts) {
        if (p.hidden) {
            ++counts.hidden;
            continue;
        }
        if (since && p.firstCaughtAt < *since) continue;
        if (auto lead = in.leadsByPostId.find(p.id);
            lead != in.leadsByPostId.end() && lead->second.archivedAt) {
            ++counts.archived;
            continue;
        }
        if (p.starred) {
            ++counts.starred;
            continue;
        }
        candidates.push_back(score(p, in, counts));
    }

    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.post->firstCaughtAt != b.post->firstCaughtAt)
            return a.post->firstCaughtAt > b.post->firstCaughtAt;
        return a.post->id > b.post->id;
    });

    const std::int64_t limit = std::max<std::int64_t>(in.request.limit, 1);
    std::set<std::string> accounts;
    for (const auto& c : candidates) {
        if (static_cast<std::int64_t>(result.recommendations.size()) >= limit) break;
        if (!accounts.insert(LeadStore::accountId(c.post->post)).second) {
            ++counts.duplicateAccount;
            continue;
        }
        result.recommendations.push_back({c.post->id, c.post->post.handle, joinedWhy(c.whyParts),
                                          recommendationTools(c.post->id),
                                          std::round(c.score * 100) / 100});
    }
    for (const auto& c : candidates)
        if (c.post->relevance == MatchStrength::weak) ++counts.weak;

    auto showing = static_cast<std::int64_t>(result.recommendations.size());
    auto total = static_cast<std::int64_t>(candidates.size());
    result.page = {showing, total, limit, showing < total, std::nullopt};
    if (!result.recommendations.empty())
        result.suggestedNext = {result.recommendations.front().suggestedTools.front()};
    else
        result.suggestedNext = {{"monitor_feed", Args{{"limit", 5}, {"match", "strong"}},
                                 "No triage candidates; scan recent strong catches manually."}};
    return result;
}

} // namespace quarry::LeadTriage
