/*
 * Drafts monitors from a description on pool workers and brings the results back to the main
 * thread, where the variant cache is read and changed. A prefetch fills that cache one breadth at
 * a time through fastDraft, whose callback stores the draft and starts the next. Creating a
 * monitor saves it on a worker, then selects it, reloads the screen and starts a run. In fixture
 * mode none of these reaches the backend.
 */
#include "Quarry/Monitors/MonitorDraftingController.h"

#include <utility>

#include <QtCore/QPointer>

#include "Quarry/Monitors/MonitorRunController.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/GrokService.h"
#include "QuarryEngine/Backend/MonitorService.h"
#include "QuarryEngine/Backend/ReplyService.h"

namespace quarry {

MonitorDraftingController::MonitorDraftingController(MonitorsViewModel& screen,
                                                     QuarryBackend backend,
                                                     std::function<GrokHealthSnapshot()> grokHealth)
    : QObject(&screen), screen_(screen), backend_(std::move(backend)),
      grokHealth_(std::move(grokHealth)) {
    // Without a caller's source the backend is asked directly. The lambda copies the member
    // `backend_`, since the parameter has already been moved from.
    if (!grokHealth_)
        grokHealth_ = [backend = backend_] { return backend.grok().grokHealthSnapshot(); };
}

std::string MonitorDraftingController::normalisedDescription(std::string_view description) {
    return Text::lowercased(Text::trimWhitespaceAndNewlines(description));
}

void MonitorDraftingController::fastDraft(const std::string& description,
                                          MonitorDraftBreadth breadth, DraftDone done) {
    if (screen_.isFixture()) {
        auto result = MonitorDraftResult::make(
            false, std::nullopt, std::nullopt, MonitorDraftSource::deterministic, std::nullopt,
            ErrorEnvelope::fromCatalog("CLI_USAGE_ERROR", fixtureDraftMessage));
        // The refusal takes the same way back as a real result, so callers need only one way of
        // handling it.
        AsyncBridge::toMain([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
        return;
    }
    const MonitorDraftRequest request{description, breadth, std::nullopt, std::nullopt,
                                      std::nullopt};
    // The task holds copies of the backend and the request and no pointer to this controller, so
    // it can outlast it, and `done` is still called. A callback that uses the controller needs its
    // own guard, as in prefetchFrom.
    AsyncBridge::pool().start([backend = backend_, request, done = std::move(done)]() mutable {
        auto result = backend.monitors().monitorDraft(request);
        AsyncBridge::toMain([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    });
}

std::optional<MonitorDraft>
MonitorDraftingController::cachedDraftVariant(std::string_view description,
                                              MonitorDraftBreadth breadth) const {
    // Found by the normalised text, so " AI News" and "ai news" share their variants, while
    // fastDraft still sends the text as typed. A missing description and a missing breadth both
    // give nullopt.
    const auto entry = variantCache_.find(normalisedDescription(description));
    if (entry == variantCache_.end()) return std::nullopt;
    const auto variant = entry->second.find(breadth);
    if (variant == entry->second.end()) return std::nullopt;
    return variant->second;
}

void MonitorDraftingController::storeDraftVariant(MonitorDraft draft, std::string_view description,
                                                  MonitorDraftBreadth breadth) {
    // Creates the description's entry when needed and replaces an earlier draft of the same
    // breadth.
    variantCache_[normalisedDescription(description)].insert_or_assign(breadth, std::move(draft));
}

void MonitorDraftingController::prefetchDraftVariants(const std::string& description) {
    if (screen_.isFixture()) return;
    // Bound to the main thread like every other change of the cache.
    AsyncBridge::toMain([guard = QPointer<MonitorDraftingController>(this), description] {
        if (guard) guard->prefetchFrom(description, 0);
    });
}

// One link of a chain: it skips cached breadths from `next` on, drafts the first uncached one and
// continues from its callback, so a chain has at most one draft under way. If only the second
// breadth is cached, index 0 is drafted, 1 is skipped and 2 comes next. The chain ends past the
// last breadth.
void MonitorDraftingController::prefetchFrom(std::string description, std::size_t next) {
    const auto breadths = allCases<MonitorDraftBreadth>();
    // Checked just before each breadth, so that one the caller stored meanwhile is skipped.
    while (next < breadths.size() && cachedDraftVariant(description, breadths[next])) ++next;
    if (next >= breadths.size()) return;
    const auto breadth = breadths[next];
    fastDraft(description, breadth,
              [guard = QPointer<MonitorDraftingController>(this), description, breadth,
               next](MonitorDraftResult result) {
                  // fastDraft calls back even when the controller is gone; the chain then stops
                  // here.
                  if (!guard) return;
                  if (result.success && result.draft)
                      guard->storeDraftVariant(std::move(*result.draft), description, breadth);
                  // Moves on after a failure too, so a failing breadth is tried once per chain and
                  // cannot hold up the others.
                  guard->prefetchFrom(description, next + 1);
              });
}

void MonitorDraftingController::createAndRun(
    const MonitorCreateRequest& request,
    std::function<void(std::optional<MonitorMutationResult>)> done) {
    if (screen_.isFixture()) {
        // Called before createAndRun returns, unlike the result of a real save.
        done(std::nullopt);
        return;
    }
    // The write waits for the store's lock: never on the main thread.
    AsyncBridge::runWeak(
        this,
        [backend = backend_, request, now = screen_.clock().now()] {
            // `now` was read from the screen's clock when the task was made, so the worker does
            // not touch the screen.
            return backend.monitors().monitorCreate(request, now);
        },
        [this, done = std::move(done)](MonitorMutationResult result) {
            // The order matters: runNow is given no monitor id, so the selection and the reload
            // come before it. When nothing was persisted, the screen is still reloaded, but the
            // selection stays and no run starts.
            if (result.persisted) screen_.setSelectedMonitorId(result.monitor.id);
            screen_.reload();
            if (result.persisted) screen_.running().runNow(false);
            // Last, because it moves `result` away after its fields have been read.
            done(std::move(result));
        });
}

void MonitorDraftingController::prewarmReply() {
    // The fixture test comes first, so the health source is not asked in fixture mode.
    if (screen_.isFixture() || grokHealth_().circuitOpen) return;
    AsyncBridge::pool().start(
        [backend = backend_] { backend.replies().prewarmReply(MonitorRunController::runModel); });
}

} // namespace quarry
