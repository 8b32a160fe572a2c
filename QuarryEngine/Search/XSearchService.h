#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "QuarryCore/Grok/GrokAskRequest.h"
#include "QuarryCore/Grok/GrokAskResult.h"
#include "QuarryCore/Post/XSearchRequest.h"
#include "QuarryCore/Post/XSearchResult.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"
#include "QuarryEngine/Grok/GrokCLIService.h"
#include "QuarryEngine/Search/XAPISearchService.h"

namespace quarry {

class GrokHealth;
class XAPICredentialStore;

// The one entry through which the system searches X. Before each search it decides, from the
// user's X API mode, Grok's health and budget and whether a verified X API key is stored, which
// backend serves it: the user's Grok CLI, asked with a fixed prompt to answer with the posts as
// JSON, or the X API. A search never switches backend half way and is never retried here; the
// settings are read afresh every time, so a change counts at the next search. A value without
// mutable state: any number of searches may run at once, each blocking its caller's thread.
class XSearchService {
public:
    // Called with every turn event of a Grok search, in order; the search waits for each call.
    // Must be safe to call from any thread. Never called when the X API serves.
    using Events = std::function<void(const ACPTurnEvent&)>;

    // The shared state a search reads; the process-wide one where a field is left empty.
    struct Environment {
        // Absent: the Grok gateway's own record.
        std::shared_ptr<GrokHealth> health;
        // Absent: the X API client's credential store.
        std::shared_ptr<XAPICredentialStore> credentials;
        // Absent: the preferences the health record reads.
        std::optional<std::filesystem::path> preferencesFile;
        // How long a streamed Grok search may last before it is stopped; the gateway's own
        // time-outs end a turn well before this.
        std::chrono::milliseconds streamLimit = std::chrono::minutes(20);
    };

    // A streamed Grok search without a working folder of its own runs in `scratchFolder`
    // (Scratch of the caller's support folder), created when missing.
    XSearchService(GrokCLIService grok, XAPISearchService xApi,
                   std::filesystem::path scratchFolder);
    XSearchService(GrokCLIService grok, XAPISearchService xApi, std::filesystem::path scratchFolder,
                   Environment environment);

    // Every failure is a result with `success` false and an error. Stopping `stop` ends a Grok
    // search at once (GROK_CANCELLED, its agent or child stopped).
    XSearchResult search(const XSearchRequest& request, const Events& events = {},
                         std::stop_token stop = {}) const;

    // The open retrieval prompt, for searches without a tool restriction.
    static std::string prompt(std::string_view query, std::int64_t limit);
    // The strict harvest prompt: only the x_keyword_search tool, newest first, id bounds passed
    // through untouched. The query stands between quotes, unescaped.
    static std::string constrainedPrompt(std::string_view toolQuery, std::int64_t limit);
    // The Grok call of a search for the trimmed query.
    static GrokAskRequest askRequest(const XSearchRequest& request, const std::string& query);
    // The search result of a finished Grok call.
    static XSearchResult resultOfAsk(const XSearchRequest& request, const std::string& query,
                                     const GrokAskResult& ask);

    const GrokCLIService& grok() const { return grok_; }
    const XAPISearchService& xApi() const { return xApi_; }

private:
    XSearchResult route(const XSearchRequest& request, const Events& events,
                        std::stop_token stop) const;
    XSearchResult searchViaGrok(const XSearchRequest& request, const std::string& query,
                                const Events& events, std::stop_token stop) const;
    GrokAskResult askForSearch(const GrokAskRequest& request, const Events& events,
                               std::stop_token stop) const;
    std::shared_ptr<GrokHealth> health() const;

    GrokCLIService grok_;
    XAPISearchService xApi_;
    std::filesystem::path scratchFolder_;
    Environment environment_;
};

} // namespace quarry
