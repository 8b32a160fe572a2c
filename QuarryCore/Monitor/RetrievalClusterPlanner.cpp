/*
 * Decides which live monitors are alike enough to share one retrieval. Each monitor's find and
 * operators texts become a set of words, and two sets are compared by the share of words they have
 * in common. Clustering is greedy: seeds are taken in id order, each claims the unassigned
 * monitors close enough to it, and the finished group is then given a canonical monitor and an id.
 * The overlap matrix uses the same comparison but reports pairs without grouping them.
 */
#include "QuarryCore/Monitor/RetrievalClusterPlanner.h"

#include <algorithm>
#include <string_view>

#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryCore/Text/Text.h"

namespace quarry {

namespace {

// Entries must be in lower case, as pieces are lower-cased before the lookup.
const std::set<std::string, std::less<>>& stopWords() {
    static const std::set<std::string, std::less<>> words{
        "and",   "or",       "the",     "for", "with",    "from",  "lang", "min",
        "faves", "retweets", "replies", "is",  "retweet", "reply", "http", "https"};
    return words;
}

// The pointers refer into the caller's vector, so they hold only while it is alive and unchanged.
// Input order is kept.
std::vector<const Monitor*> liveList(const std::vector<Monitor>& monitors) {
    std::vector<const Monitor*> live;
    for (const auto& m : monitors)
        if (m.live) live.push_back(&m);
    return live;
}

// The operators text as stored, else the find text, in characters.
std::size_t canonicalLength(const Monitor& m) {
    return Text::characterCount(m.operators ? *m.operators : m.find);
}

// Needs a non-empty group. The monitor with the longest text becomes canonical; a tie keeps the
// earlier one, so with lengths 20, 35 and 35 the second wins. A monitor without operators can win
// by its find text, which leaves the canonical operators empty.
RetrievalCluster makeCluster(const std::vector<const Monitor*>& group) {
    const Monitor* canonical = group.front();
    std::size_t longest = canonicalLength(*canonical);
    for (const Monitor* m : group) {
        std::size_t length = canonicalLength(*m);
        if (length > longest) {
            canonical = m;
            longest = length;
        }
    }
    RetrievalCluster out;
    out.canonicalMonitorId = canonical->id;
    out.canonicalOperators =
        canonical->operators ? Text::trimWhitespaceAndNewlines(*canonical->operators) : "";
    out.id = RetrievalClusterPlanner::clusterId(out.canonicalMonitorId, out.canonicalOperators);
    for (const Monitor* m : group) out.monitorIds.push_back(m->id);
    std::sort(out.monitorIds.begin(), out.monitorIds.end());
    return out;
}

} // namespace

// Id "m1" with operators "Foo" hashes the text "cluster|2:m1|foo".
std::string RetrievalClusterPlanner::clusterId(const std::string& canonicalMonitorId,
                                               const std::string& canonicalOperators) {
    // The canonical monitor's id (length first, so no id can pose as id and operators) keeps
    // apart clusters whose operators agree up to case or that have none.
    return "cluster-" + RunDefinitionHasher::stableHash(
                            "cluster|" + std::to_string(canonicalMonitorId.size()) + ":" +
                            canonicalMonitorId + "|" + Text::lowercased(canonicalOperators));
}

RetrievalClusterPlanner::TokenSet RetrievalClusterPlanner::tokenSet(const Monitor& monitor) {
    // The space keeps the last word of the find text from fusing with the first of the operators.
    std::string text = Text::lowercased(monitor.find + " " + monitor.operators.value_or(""));
    TokenSet tokens;
    std::string piece;
    auto flush = [&] {
        // From `sick of CRM` with `"looking for" lang:en`, this keeps sick, crm and looking: "of"
        // and "en" are too short, "for" and "lang" are stop words.
        if (Text::characterCount(piece) >= 3 && !stopWords().contains(piece)) tokens.insert(piece);
        piece.clear();
    };
    for (const auto& [codePoint, bytes] : Text::codePoints(text)) {
        if (Text::isAlphanumericCodePoint(codePoint))
            piece.append(bytes);
        else
            flush();
    }
    // Stores the last piece when the text ends without a separator.
    flush();
    return tokens;
}

double RetrievalClusterPlanner::jaccard(const TokenSet& a, const TokenSet& b) {
    // Without this, two empty sets would divide 0 by 0.
    if (a.empty() && b.empty()) return 1.0;
    std::size_t common = 0;
    for (const auto& t : a) common += b.count(t);
    // Shared words are counted once: two sets of 6 with 5 in common give 5 / 7, about 0.71, which
    // passes the default threshold.
    std::size_t all = a.size() + b.size() - common;
    return static_cast<double>(common) / static_cast<double>(all);
}

std::vector<RetrievalCluster>
RetrievalClusterPlanner::clusters(const std::vector<Monitor>& monitors, double threshold) {
    auto live = liveList(monitors);
    auto seeds = live;
    // Seeding by id rather than by input order keeps the grouping the same when the list is merely
    // reordered, provided ids are unique.
    std::stable_sort(seeds.begin(), seeds.end(),
                     [](const Monitor* a, const Monitor* b) { return a->id < b->id; });
    std::set<std::string> assigned;
    std::vector<RetrievalCluster> out;
    for (const Monitor* seed : seeds) {
        if (assigned.contains(seed->id)) continue;
        // Marked before the scan so that the seed, which is in `live` too, does not join its own
        // group twice.
        assigned.insert(seed->id);
        std::vector<const Monitor*> group{seed};
        TokenSet seedTokens = tokenSet(*seed);
        for (const Monitor* m : live) {
            if (assigned.contains(m->id)) continue;
            if (jaccard(seedTokens, tokenSet(*m)) >= threshold) {
                group.push_back(m);
                assigned.insert(m->id);
            }
        }
        out.push_back(makeCluster(group));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

std::optional<RetrievalCluster>
RetrievalClusterPlanner::cluster(const Monitor& monitor, const std::vector<Monitor>& monitors,
                                 double threshold) {
    // Runs the whole clustering and matches by id alone, so the words compared come from the
    // list's entry, not from `monitor`.
    for (auto& c : clusters(monitors, threshold))
        if (std::find(c.monitorIds.begin(), c.monitorIds.end(), monitor.id) != c.monitorIds.end())
            return std::move(c);
    return std::nullopt;
}

std::vector<HarvestOverlapPair>
RetrievalClusterPlanner::overlapMatrix(const std::vector<Monitor>& monitors, double threshold) {
    auto live = liveList(monitors);
    std::vector<TokenSet> tokens;
    // `tokens[i]` belongs to `live[i]`; building the sets up front avoids redoing them for each
    // pair.
    for (const Monitor* m : live) tokens.push_back(tokenSet(*m));
    std::vector<HarvestOverlapPair> pairs;
    for (std::size_t i = 0; i < live.size(); ++i)
        for (std::size_t j = i + 1; j < live.size(); ++j)
            if (double index = jaccard(tokens[i], tokens[j]); index >= threshold)
                pairs.push_back(HarvestOverlapPair{live[i]->id, live[j]->id, index});
    // Being stable, the sort leaves equally overlapping pairs in input order.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.jaccard > b.jaccard; });
    return pairs;
}

} // namespace quarry
