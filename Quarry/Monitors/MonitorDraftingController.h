#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QtCore/QObject>

#include "QuarryCore/Grok/GrokHealthSnapshot.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class MonitorsViewModel;

// Fast drafting of monitors from a description, with a cache of the drafts of each breadth, and
// the monitor made from a draft and run at once. Main thread, a child of its screen; drafts run
// on workers.
class MonitorDraftingController : public QObject {
    Q_OBJECT

public:
    using DraftDone = std::function<void(MonitorDraftResult)>;
    static constexpr const char* fixtureDraftMessage =
        "Fast monitor draft is unavailable in fixture mode.";

    // `grokHealth`: what the backend knows of Grok's health, read before a reply prewarm.
    MonitorDraftingController(MonitorsViewModel& screen, QuarryBackend backend,
                              std::function<GrokHealthSnapshot()> grokHealth);

    // The description as the variant cache keys it: trimmed of white space and line breaks,
    // then lower-cased.
    static std::string normalisedDescription(std::string_view description);
    // Drafts the description, exactly as given, at the breadth on a worker; `done` runs on the
    // main thread later, also after this controller is gone. Neither reads nor fills the cache.
    void fastDraft(const std::string& description, MonitorDraftBreadth breadth, DraftDone done);
    std::optional<MonitorDraft> cachedDraftVariant(std::string_view description,
                                                   MonitorDraftBreadth breadth) const;
    void storeDraftVariant(MonitorDraft draft, std::string_view description,
                           MonitorDraftBreadth breadth);
    // Drafts the breadths not yet cached for the description, one after another, in the
    // background; failures leave a breadth uncached. Returns at once.
    void prefetchDraftVariants(const std::string& description);
    // Saves the monitor on a worker, then (on the main thread) selects it and runs it; `done`
    // gets the result there, none for a fixture, which saves nothing.
    void createAndRun(const MonitorCreateRequest& request,
                      std::function<void(std::optional<MonitorMutationResult>)> done);
    // Warms a Grok worker for reply drafting, unless Grok's circuit is open. Returns at once.
    Q_INVOKABLE void prewarmReply();

private:
    void prefetchFrom(std::string description, std::size_t next);

    MonitorsViewModel& screen_;
    QuarryBackend backend_;
    std::function<GrokHealthSnapshot()> grokHealth_;
    // Normalised description to the drafted monitors of each breadth; never pruned.
    std::map<std::string, std::map<MonitorDraftBreadth, MonitorDraft>> variantCache_;
};

} // namespace quarry
