#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadTriageRequest.h"
#include "QuarryCore/Lead/LeadTriageResult.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Voice/VoiceProfile.h"

// Which recent catches, across all monitors, deserve a reply first. Pure: reads no file, clock
// or setting; the caller gathers the posts, leads, voice and contact history.
namespace quarry::LeadTriage {

struct Input {
    // In any order.
    std::vector<CaughtPost> posts;
    // Leads keyed by the caught post id they were made from.
    std::map<std::string, HarvestedLead> leadsByPostId;
    // When the account was last contacted, or none; callable from any thread.
    std::function<std::optional<Timestamp>(const std::string& accountId)> lastContactedAt;
    std::optional<VoiceProfile> voiceProfile;
    LeadTriageRequest request;
    Timestamp now;
};

LeadTriageResult rank(const Input& input);

// What ranks the posts besides the posts and their leads.
struct Settings {
    std::function<std::optional<Timestamp>(const std::string& accountId)> lastContactedAt;
    std::optional<VoiceProfile> voiceProfile;
    LeadTriageRequest request;
    Timestamp now;
};

// `rank` fed one post at a time, in any order, for a caller that walks many posts and keeps
// none: it holds the best candidate of at most `limit` accounts and the keys of the candidates
// that may still rank above the last of them, counting the rest as they pass.
class Ranker {
public:
    explicit Ranker(Settings settings);
    ~Ranker();
    Ranker(const Ranker&) = delete;
    Ranker& operator=(const Ranker&) = delete;

    // A post, and whether a lead made from it is archived.
    void add(const CaughtPost& post, bool archivedLead);
    // Whether the keys kept grew too many, and `finish` needs every post handed again to
    // `recount`, as they were to `add`.
    bool needsRecount() const;
    void recount(const CaughtPost& post, bool archivedLead);
    LeadTriageResult finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The text trimmed and, when longer than `max` user-perceived characters, cut to `max` - 1 of
// them followed by "…".
std::string truncate(std::string_view text, std::size_t max);

// 0.08 when the post mentions the offer or a style anchor of four or more characters, else 0.
double voiceFitBoost(const CaughtPost& post, const std::optional<VoiceProfile>& profile);

} // namespace quarry::LeadTriage
