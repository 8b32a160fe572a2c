/*
 * Ranks caught posts into a short list with one entry per account and counts what was left out.
 * rank() feeds each post to Ranker::add(), which filters it, scores it and holds only the best
 * post of the leading accounts, so the held posts grow with the limit and not with the input. If
 * the keys kept for counting duplicates outgrow their bound, the same posts must be passed again
 * through recount() before finish(). finish() moves the result out, so it is the last call on a
 * ranker.
 */
#include "QuarryEngine/Lead/LeadTriage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Store/LeadStore.h"

namespace quarry::LeadTriage {

// Named, not anonymous: the ranker's state, declared in the header, holds these.
namespace ranking {

// A candidate's place in the order: higher score, then later caught, then the greater id first.
struct Key {
    double score;
    Timestamp at;
    std::string id;
};

// A strict order, as the sorted set requires: equal keys are not ahead of each other. The id
// settles ties in both score and time.
bool ahead(const Key& a, const Key& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.at != b.at) return a.at > b.at;
    return a.id > b.id;
}

} // namespace ranking

namespace {

// A strong, unseen post just caught, with no prior contact and no voice fit, scores 1.0 + 0.12 +
// 0.15 = 1.27. A seen strong one with prior contact and no recency left scores 1.0 - 0.25 = 0.75,
// below a fresh unseen weak one at 0.55 + 0.12 + 0.15 = 0.82.
constexpr double strongBase = 1.0;
constexpr double weakBase = 0.55;
constexpr double unseenBonus = 0.12;
constexpr double priorContactPenalty = -0.25;
constexpr double voiceFitBonus = 0.08;
// Shrinks by 0.01 an hour: a post caught 5 hours ago gets 0.10, one caught 15 or more hours ago
// nothing.
constexpr double recencyCeiling = 0.15;
constexpr double recencyDecayPerHour = 0.01;
constexpr std::size_t quoteLength = 48;
constexpr std::size_t shortestVoiceTerm = 4;
// Beyond these many keys the ranker counts in a second pass instead.
constexpr std::size_t mostKeysKept = 1 << 16;

struct ScoredCandidate {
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

// Also raises the prior contact count, which is why recount(), scoring posts a second time, passes
// a throwaway summary.
ScoredCandidate score(const CaughtPost& p, const Settings& in, TriageSkippedSummary& counts) {
    ScoredCandidate c{0, {}};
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
    // The order matters: finish() offers the top recommendation's first tool as the next step.
    return {{"reply_draft", Args{{"postId", postId}},
             "Draft a grounded manual reply for this recommendation."},
            {"lead_get", Args{{"leadId", postId}},
             "Read full post and account history before replying."}};
}

} // namespace

std::string truncate(std::string_view text, std::size_t max) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    if (Text::characterCount(trimmed) <= max) return trimmed;
    // The ellipsis counts towards the limit: with 48, a longer text keeps 47 characters.
    return Text::prefixCharacters(trimmed, max == 0 ? 0 : max - 1) + "\u2026";
}

// One matching term is enough and more add nothing. Terms are compared in lower case as plain
// substrings, so they may also match inside a longer word.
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

using ranking::ahead;
using ranking::Key;

struct Ranker::State {
    Settings settings;
    LeadTriageResult result{};
    std::int64_t limit = 1;
    std::int64_t total = 0;
    // The best candidate of each account held, and the held ones from last to first.
    struct Held {
        Key key;
        std::string handle;
        std::vector<std::string> whyParts;
    };
    std::map<std::string, Held> best;
    struct Last {
        bool operator()(const std::pair<Key, std::string>& a,
                        const std::pair<Key, std::string>& b) const {
            // The arguments are swapped, so begin() is the lowest-ranked held candidate, the first
            // to give way, and finish() walks the set backwards.
            return ahead(b.first, a.first);
        }
    };
    std::set<std::pair<Key, std::string>, Last> order;
    // Keys that may rank above the last held one once all posts are in: the last only rises.
    std::vector<Key> mayLead;
    std::size_t pruneAt = 1024;
    bool overflowed = false;
    std::int64_t recounted = 0;

    // The limit is at least 1, so a full ranker holds something and the start of the order may be
    // read.
    bool full() const { return static_cast<std::int64_t>(best.size()) >= limit; }

    // Counts a post left out; true for a candidate.
    bool candidate(const CaughtPost& p, bool archivedLead, TriageSkippedSummary& counts) {
        // The order of the tests decides what is counted: a hidden post counts as hidden even
        // outside the time window, a post before the window is counted nowhere, and one both
        // archived and starred counts as archived.
        if (p.hidden) {
            ++counts.hidden;
            return false;
        }
        if (result.since && p.firstCaughtAt < *result.since) return false;
        if (archivedLead) {
            ++counts.archived;
            return false;
        }
        if (p.starred) {
            ++counts.starred;
            return false;
        }
        return true;
    }

    void hold(const std::string& account, Key key, const CaughtPost& p, ScoredCandidate&& c) {
        // Copies the key, which the next line moves away. The account's earlier entry, if it had
        // one, must already be out of the order.
        order.emplace(key, account);
        best.insert_or_assign(account, Held{std::move(key), p.post.handle, std::move(c.whyParts)});
    }
};

Ranker::Ranker(Settings settings) : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.settings = std::move(settings);
    const auto& request = s.settings.request;
    if (request.sinceHours) {
        // Kept within a hundred years either way, so that the window's start is a date the
        // answer can still write.
        constexpr double century = 100 * 365.25 * 86400;
        // 24 hours give 86400 s and a window starting one day before now. NaN becomes 0, since
        // clamping cannot bound it.
        double seconds = *request.sinceHours * 3600.0;
        if (std::isnan(seconds)) seconds = 0;
        s.result.since = s.settings.now.addingSeconds(-std::clamp(seconds, -century, century));
    }
    s.limit = std::max<std::int64_t>(request.limit, 1);
}

Ranker::~Ranker() = default;

void Ranker::add(const CaughtPost& p, bool archivedLead) {
    auto& s = *state_;
    auto& counts = s.result.skippedSummary;
    if (!s.candidate(p, archivedLead, counts)) return;
    auto c = score(p, s.settings, counts);
    ++s.total;
    if (p.relevance == MatchStrength::weak) ++counts.weak;
    Key key{c.score, p.firstCaughtAt, p.id};
    // Compared with the last held key before this post can change it. While there is room every
    // key is kept, since any may end up above the last.
    if (!s.overflowed && (!s.full() || !ahead(s.order.begin()->first, key))) {
        s.mayLead.push_back(key);
        if (s.mayLead.size() >= s.pruneAt) {
            if (s.full()) {
                const Key& last = s.order.begin()->first;
                // Dropped keys can never count again, because the last held key of a full ranker
                // only moves up.
                std::erase_if(s.mayLead, [&](const Key& k) { return !ahead(k, last); });
            }
            s.pruneAt = std::max<std::size_t>(2 * s.mayLead.size(), 1024);
            if (s.mayLead.size() > mostKeysKept) {
                s.overflowed = true;
                s.mayLead = {};
            }
        }
    }

    std::string account = LeadStore::accountId(p.post);
    if (auto held = s.best.find(account); held != s.best.end()) {
        if (!ahead(key, held->second.key)) return;
        // Must come before hold(), which overwrites the key needed to find the old entry.
        s.order.erase({held->second.key, account});
        s.hold(account, std::move(key), p, std::move(c));
    } else if (!s.full()) {
        s.hold(account, std::move(key), p, std::move(c));
    } else if (ahead(key, s.order.begin()->first)) {
        s.best.erase(s.order.begin()->second);
        s.order.erase(s.order.begin());
        s.hold(account, std::move(key), p, std::move(c));
    }
}

// While the ranker is not full, finish() gets the duplicates from the totals and needs no second
// pass.
bool Ranker::needsRecount() const {
    return state_->overflowed && state_->full();
}

// Needs the same posts and archived flags that add() got, and only after all of them, since it
// compares with the final last held key.
void Ranker::recount(const CaughtPost& p, bool archivedLead) {
    auto& s = *state_;
    TriageSkippedSummary ignored{};
    if (!s.candidate(p, archivedLead, ignored)) return;
    auto c = score(p, s.settings, ignored);
    if (ahead(Key{c.score, p.firstCaughtAt, p.id}, s.order.begin()->first)) ++s.recounted;
}

LeadTriageResult Ranker::finish() {
    auto& s = *state_;
    auto& result = s.result;
    auto& counts = result.skippedSummary;
    const auto held = static_cast<std::int64_t>(s.best.size());
    if (!s.full()) {
        // Every candidate was looked at: all but each account's best are duplicates.
        counts.duplicateAccount = s.total - held;
    } else {
        // Those ranked above the last shown are the other shown ones and the duplicates.
        const Key& last = s.order.begin()->first;
        std::int64_t above = s.overflowed
                                 ? s.recounted
                                 : std::count_if(s.mayLead.begin(), s.mayLead.end(),
                                                 [&](const Key& k) { return ahead(k, last); });
        // With limit 2, posts scoring 1.2 and 1.1 from one account and 0.9 from another, the last
        // shown has 0.9, two keys are above it, and 2 - 1 = 1 duplicate.
        counts.duplicateAccount = above - (s.limit - 1);
    }
    for (auto it = s.order.rbegin(); it != s.order.rend(); ++it) {
        const auto& h = s.best.at(it->second);
        // The score is rounded to two decimals for showing only; the ranking used the full value.
        result.recommendations.push_back({h.key.id, h.handle, joinedWhy(h.whyParts),
                                          recommendationTools(h.key.id),
                                          std::round(h.key.score * 100) / 100});
    }

    auto showing = static_cast<std::int64_t>(result.recommendations.size());
    // The total includes further posts of accounts already shown, so the comparison is true even
    // when only those were left out.
    result.page = {showing, s.total, s.limit, showing < s.total, std::nullopt};
    if (!result.recommendations.empty())
        result.suggestedNext = {result.recommendations.front().suggestedTools.front()};
    else
        result.suggestedNext = {{"monitor_feed", Args{{"limit", 5}, {"match", "strong"}},
                                 "No triage candidates; scan recent strong catches manually."}};
    return std::move(result);
}

LeadTriageResult rank(const Input& in) {
    Ranker ranker({in.lastContactedAt, in.voiceProfile, in.request, in.now});
    auto archived = [&](const CaughtPost& p) {
        auto lead = in.leadsByPostId.find(p.id);
        return lead != in.leadsByPostId.end() && lead->second.archivedAt.has_value();
    };
    for (const auto& p : in.posts) ranker.add(p, archived(p));
    if (ranker.needsRecount())
        for (const auto& p : in.posts) ranker.recount(p, archived(p));
    return ranker.finish();
}

} // namespace quarry::LeadTriage
