#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryCore/Run/SurfaceRunner.h"

namespace quarry {

class XSearchService;

// Runs refresh jobs of search surfaces: one leg, one X search, one early partial result. Holds
// no state of its own; several jobs may run on it at once.
class SearchSurfaceRunner : public SurfaceRunner {
public:
    // Blocks until the search is done or stopped; reports failures inside its result.
    using Search = std::function<XSearchResult(const XSearchRequest&, std::stop_token)>;

    explicit SearchSurfaceRunner(Search search) : search_(std::move(search)) {}
    // Over the given service, without a turn-event sink.
    explicit SearchSurfaceRunner(const XSearchService& xSearch);

    SurfaceKind surfaceKind() const override { return SurfaceKind::search; }
    std::string definitionHash(const RunContext& context) const override;
    std::vector<RunLeg> plan(const RunRequest& request) const override;
    // A stop request ends the search (its Grok turn or child is stopped); the scheduler drops
    // its result.
    RunResult execute(const RunRequest& request, const EventSink& emit,
                      const PartialSink& emitPartial, std::stop_token stop) override;

    // The job's query, untrimmed, and limit: the search parameters' when the request has them,
    // else the text after "search:" (trimmed; the whole key when nothing is left) and 10.
    static std::pair<std::string, std::int64_t> jobQuery(const RunRequest& request);

private:
    Search search_;
};

} // namespace quarry
