#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryCore/JSON/Timestamp.h"
#include "QuarryCore/Run/HarvestSlice.h"
#include "QuarryEngine/Harvest/HarvestCall.h"

namespace quarry {

// Turns a monitor's operators, its high-water post id and its failed id ranges into the ordered
// search calls of one run: the head call asks for the newest posts, each further rung for the
// newest posts below a ceiling a further `step` back, so that a run that fell behind, or a
// first run, reaches back in steps instead of seeing only the newest few posts. Pure: the
// caller passes the time.
struct HarvestPlanner {
    // The reach of a first run.
    static constexpr double defaultLookback = 86400;
    // Seconds between the ceilings of successive rungs.
    static constexpr std::int64_t step = 10800;
    // The most calls of one ladder, head call included.
    static constexpr std::int64_t maxRungs = 8;

    // Fetch what is newer than a high-water post id (decimal text).
    struct Incremental {
        std::string sinceId;
        bool operator==(const Incremental&) const = default;
    };
    // Reach back this many seconds (finite) from now.
    struct Window {
        double lookbackSeconds = defaultLookback;
        bool operator==(const Window&) const = default;
    };
    using Mode = std::variant<Incremental, Window>;

    // The slice calls, in the given order, then the ladder; repeated calls removed (the first
    // wins). `maxRungs` above 8 counts as 8.
    static std::vector<HarvestCall> plan(std::string_view operators, const Mode& mode,
                                         Timestamp now, std::int64_t limit, std::int64_t maxRungs,
                                         const std::vector<HarvestSlice>& pendingSlices = {});

    // The head call newer than `sinceId` and, when that id is more than `step` old, rungs back
    // towards it. Neither de-duplicated nor capped at 8.
    static std::vector<HarvestCall> incremental(std::string_view operators,
                                                const std::string& sinceId, Timestamp now,
                                                std::int64_t limit, std::int64_t maxRungs);

    // The call that fetches a failed slice again.
    static HarvestCall call(const HarvestSlice& slice, std::string_view operators,
                            std::int64_t limit);

    // The rung allowance that Grok health grants a run of this mode.
    static std::int64_t rungAllowance(const Mode& mode, Timestamp now,
                                      const GrokCallBudget& policy);

    // `base` without its outer blanks and tabs (line breaks stay), one space, `token`; the token
    // alone when nothing is left of the base.
    static std::string append(std::string_view base, std::string_view token);
    static std::vector<HarvestCall> dedupeCalls(const std::vector<HarvestCall>& calls);
};

} // namespace quarry
