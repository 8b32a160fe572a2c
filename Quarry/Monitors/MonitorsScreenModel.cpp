/*
 * Works out what the Monitors screen shows from the monitors model, its run controller and
 * optional parts such as Grok health, email capture and the notifier. The derived values are
 * computed again at each read, so the constructor's wiring matters: it ties the signals of each
 * source to the groups of values that depend on it. A getter that starts reading a new source
 * needs that source's signal tied to its group, or the screen keeps the old value. Controls act on
 * the model or the parts, whose own signals then bring the result back to the screen.
 */
#include "Quarry/Monitors/MonitorsScreenModel.h"

#include <algorithm>

#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Monitors/RunActivityDigests.h"
#include "Quarry/Monitors/Sparkline.h"
#include "Quarry/Platform/UrlOpener.h"
#include "Quarry/Reply/ReplyDrawerModel.h"
#include "Quarry/Settings/EmailCaptureController.h"
#include "Quarry/Settings/GrokHealthController.h"
#include "Quarry/Settings/SupportController.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Time/LocalCalendar.h"
#include "QuarryEngine/Drafting/ReplyDrafter.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Reply/EmailService.h"
#include "QuarryEngine/Support/SupportService.h"

namespace quarry {

namespace {

// The length is passed along because a string_view need not end in a null character. The bytes are
// read as UTF-8, so the texts built here as std::string must be UTF-8 too.
QString screenText(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// These titles are both what the picker shows and what chooseMatch compares with, so options,
// selection and choice must keep sharing the same constants.
constexpr const char* strongMatchTitle = "Strong match";
constexpr const char* allTitle = "All";
// What the feed's error line says when the browser could not be handed an address.
constexpr const char* postNotOpened = "The post was not opened in the browser";
constexpr const char* usageNotOpened = "Grok's usage page was not opened in the browser";

const char* contentNameOf(MonitorsContent content) {
    switch (content) {
    case MonitorsContent::loading:
        return "loading";
    case MonitorsContent::error:
        return "error";
    case MonitorsContent::noMonitors:
        return "noMonitors";
    case MonitorsContent::feed:
        return "feed";
    case MonitorsContent::running:
        return "running";
    case MonitorsContent::neverRun:
        return "neverRun";
    case MonitorsContent::noStrongMatches:
        return "noStrongMatches";
    case MonitorsContent::noSearchMatches:
        return "noSearchMatches";
    case MonitorsContent::unfinishedRun:
        return "unfinishedRun";
    case MonitorsContent::noCaughtPosts:
        break;
    }
    return "noCaughtPosts";
}

} // namespace

// The groups are moved into the lambda because it outlives the constructor call that made the
// list. With this object as the context, the connection ends when either side is destroyed.
template <class Sender>
void MonitorsScreenModel::follow(const Sender* sender, void (Sender::*signal)(),
                                 std::vector<Group> groups) {
    connect(sender, signal, this, [this, groups = std::move(groups)] { announce(groups); });
}

MonitorsScreenModel::MonitorsScreenModel(MonitorsViewModel* model, Parts parts, QObject* parent)
    : QObject(parent), model_(model), parts_(std::move(parts)) {
    const QuarryEnvironment environment = model_->environment();
    // The defaults fill only the functions the caller left empty, so a caller can supply its own.
    // Each closure keeps its own copy of the environment, as the local one ends with the
    // constructor.
    if (!parts_.supportConfigured)
        parts_.supportConfigured = [environment] {
            return SupportService::make(EmailConfig::endpoint(environment), std::string())
                .has_value();
        };
    if (!parts_.sendReport)
        parts_.sendReport = [environment](const ErrorEnvelope& error) {
            return sendsConfiguredReport(error, environment);
        };

    // The list named all leaves out runningChanged, which depends on other things: the run label,
    // the activity of the run and the notifier's status, each tied to it separately below.
    const auto* running = &model_->running();
    const auto* feed = model_->feedModel();
    const std::vector<Group> all{
        &MonitorsScreenModel::headerChanged, &MonitorsScreenModel::bannersChanged,
        &MonitorsScreenModel::reportChanged, &MonitorsScreenModel::contentChanged};
    follow(model_, &MonitorsViewModel::snapshotChanged, all);
    follow(model_, &MonitorsViewModel::countsChanged, {&MonitorsScreenModel::contentChanged});
    for (auto signal : {&MonitorsViewModel::selectedMonitorIdChanged,
                        &MonitorsViewModel::feedMatchChanged, &MonitorsViewModel::feedSortChanged})
        follow(model_, signal,
               {&MonitorsScreenModel::headerChanged, &MonitorsScreenModel::contentChanged});
    follow(model_, &MonitorsViewModel::runLabelChanged,
           {&MonitorsScreenModel::headerChanged, &MonitorsScreenModel::runningChanged});
    follow(model_, &MonitorsViewModel::loadedChanged, {&MonitorsScreenModel::contentChanged});
    // A start or an end changes the run button, swaps the running and error banners, and can
    // change what an empty feed shows, hence three groups.
    follow(running, &MonitorRunController::isRunningChanged,
           {&MonitorsScreenModel::headerChanged, &MonitorsScreenModel::bannersChanged,
            &MonitorsScreenModel::contentChanged});
    follow(running, &MonitorRunController::runActivityChanged,
           {&MonitorsScreenModel::runningChanged});
    // A new error is a new banner, whose report starts unsent.
    connect(running, &MonitorRunController::lastRunErrorChanged, this, [this, all] {
        // The counter and the report fields change before anything is announced, so a handler that
        // reads them on the signal already finds the state that belongs to the new error.
        ++errorGeneration_;
        manualReport_ = ReportState::ReportOffer;
        keptReport_.reset();
        reportCopied_ = false;
        announce(all);
    });
    // The count matters to the banners as well, since the email prompt and the running banner
    // appear only over a feed that has posts.
    follow(feed, &MonitorFeedListModel::countChanged,
           {&MonitorsScreenModel::bannersChanged, &MonitorsScreenModel::contentChanged});
    // Each optional part is tested before it is wired. The raw pointer is taken with data()
    // because the template cannot deduce its sender type from a smart pointer.
    if (parts_.grokHealth)
        for (auto signal : {&GrokHealthController::statusValueChanged,
                            &GrokHealthController::isProbingLivenessChanged})
            follow(parts_.grokHealth.data(), signal,
                   {&MonitorsScreenModel::headerChanged, &MonitorsScreenModel::bannersChanged,
                    &MonitorsScreenModel::reportChanged});
    if (parts_.emailCapture)
        for (auto signal : {&EmailCaptureController::isSubmittingChanged,
                            &EmailCaptureController::lastErrorChanged,
                            &EmailCaptureController::shouldPromptChanged})
            follow(parts_.emailCapture.data(), signal, {&MonitorsScreenModel::bannersChanged});
    if (parts_.support)
        follow(parts_.support.data(), &SupportController::errorReportingEnabledChanged,
               {&MonitorsScreenModel::reportChanged});
    if (parts_.notifier)
        follow(parts_.notifier.data(), &LeadNotifier::statusChanged,
               {&MonitorsScreenModel::runningChanged});
}

void MonitorsScreenModel::announce(const std::vector<Group>& groups) {
    // The signals go out in list order, and directly connected handlers run before the next one is
    // emitted, so state must be settled before this call.
    for (const auto group : groups) (this->*group)();
}

// ---- pure choices ---------------------------------------------------------------------------

bool MonitorsScreenModel::isGrokQuotaHit(const GrokHealthStatus& health) {
    // The circuit opens only on quota failures, so an open one is the limit too.
    return health.recentQuotaLikeFailures || health.snapshot.quotaBlocked ||
           health.snapshot.circuitOpen || GrokHealth::snapshotImpliesQuotaBlocked(health.snapshot);
}

bool MonitorsScreenModel::isGrokBlocked(const std::optional<GrokHealthStatus>& health) {
    // Unknown health does not count as blocked, unlike in the sidebar, where a missing status
    // leaves the limit text to the run's error. A pause blocks even when no quota was hit.
    if (!health) return false;
    return health->monitorsPaused || isGrokQuotaHit(*health);
}

MonitorsScreenModel::GrokBannerState
MonitorsScreenModel::grokBannerState(const GrokHealthStatus& health, bool isProbing) {
    // The order decides between states that hold together. A working X API fallback outranks a
    // probe, and a probe outranks the limit: with quotaBlocked set and a probe under way the
    // banner says it is checking, and it turns to the limit only if the quota signs remain after
    // the probe.
    if (health.harvestFallback && health.harvestFallback->activeBackend == "x-api")
        return GrokBannerState::GrokXApi;
    if (isProbing) return GrokBannerState::GrokChecking;
    // Paused with no quota failure: the user's own daily budget is what stopped the runs.
    return isGrokQuotaHit(health) ? GrokBannerState::GrokLimit : GrokBannerState::GrokBudget;
}

std::vector<MonitorsScreenModel::Banner>
MonitorsScreenModel::bannerStack(const MonitorsBannerInputs& in) {
    // Banners appear in the order they are pushed. With Grok blocked, a run under way and posts in
    // the feed, the result is the health banner and then the running one. The running and error
    // banners exclude each other through isRunning. An empty feed gets no running banner because
    // contentFor then gives the whole content area to the run.
    std::vector<Banner> out;
    if (in.grokBlocked) out.push_back(Banner::BannerGrokHealth);
    if (in.feedHasItems && in.shouldPromptForEmail) out.push_back(Banner::BannerDeliveryPrompt);
    if (in.isRunning && in.feedHasItems) out.push_back(Banner::BannerRunning);
    if (!in.isRunning && in.hasRunError && !in.needsGrokResume)
        out.push_back(Banner::BannerRunError);
    return out;
}

MonitorsContent MonitorsScreenModel::contentFor(bool hasError, bool hasMonitors, bool feedHasItems,
                                                bool isRunning, bool neverRun, bool strongOnly) {
    // The first match wins, so the order is the rule. Posts already in the feed stay visible
    // during a run, which then shows as a banner instead. With monitors saved, an empty feed, no
    // run under way and earlier runs on record, strongOnly chooses between "no strong matches" and
    // "no caught posts". The loading, search and unfinished states are not decided here but in
    // content().
    if (hasError) return MonitorsContent::error;
    if (!hasMonitors) return MonitorsContent::noMonitors;
    if (feedHasItems) return MonitorsContent::feed;
    if (isRunning) return MonitorsContent::running;
    if (neverRun) return MonitorsContent::neverRun;
    return strongOnly ? MonitorsContent::noStrongMatches : MonitorsContent::noCaughtPosts;
}

// ---- derived values -------------------------------------------------------------------------

std::optional<GrokHealthStatus> MonitorsScreenModel::effectiveGrokHealth() const {
    // The controller's status is preferred once it has one; until then, or without a controller,
    // the health saved in the snapshot is used.
    if (parts_.grokHealth && parts_.grokHealth->statusValue())
        return parts_.grokHealth->statusValue();
    return model_->snapshot().grokHealth;
}

bool MonitorsScreenModel::needsGrokResume() const {
    // Either a pause or a last run error with the quota code is enough. Quota signs in the health
    // alone are not, so isGrokBlocked can be true while the button still offers a normal run.
    const auto health = effectiveGrokHealth();
    if (health && health->monitorsPaused) return true;
    const auto& error = model_->running().lastRunError();
    return error && error->code == "GROK_QUOTA_EXCEEDED";
}

std::vector<MonitorRun> MonitorsScreenModel::headerRuns() const {
    const auto& runs = model_->snapshot().runs;
    const auto& selected = model_->selectedMonitorId();
    // With no monitor selected, the runs of all monitors feed the sparkline; otherwise only those
    // of the selected one.
    if (!selected) return runs;
    std::vector<MonitorRun> out;
    for (const auto& run : runs)
        if (run.monitorId == *selected) out.push_back(run);
    return out;
}

// ---- header ---------------------------------------------------------------------------------

QString MonitorsScreenModel::title() const {
    return screenText(model_->runLabel());
}

QString MonitorsScreenModel::subtitle() const {
    const auto* monitor = model_->selectedMonitor();
    return monitor ? screenText(monitor->find)
                   : QStringLiteral("Strong matches across every saved monitor");
}

bool MonitorsScreenModel::showGear() const {
    return model_->selectedMonitor() != nullptr;
}

QStringList MonitorsScreenModel::matchOptions() {
    return {strongMatchTitle, allTitle};
}

QString MonitorsScreenModel::matchSelection() const {
    return model_->feedMatch() == MonitorFeedMatch::strong ? strongMatchTitle : allTitle;
}

QStringList MonitorsScreenModel::sortOptions() {
    // The options are raw values, and sortLabels maps those same values to what the user reads. A
    // new sort order must be added to both, and to feedSort(), or it appears without a label or is
    // reported as Replies.
    QStringList out;
    for (auto sort : {MonitorFeedSort::newest, MonitorFeedSort::views, MonitorFeedSort::reposts,
                      MonitorFeedSort::likes, MonitorFeedSort::replies})
        out.push_back(screenText(rawValue(sort)));
    return out;
}

QVariantMap MonitorsScreenModel::sortLabels() {
    return {{screenText(rawValue(MonitorFeedSort::newest)), "Newest"},
            {screenText(rawValue(MonitorFeedSort::views)), "Most views"},
            {screenText(rawValue(MonitorFeedSort::reposts)), "Most reposts"},
            {screenText(rawValue(MonitorFeedSort::likes)), "Most likes"},
            {screenText(rawValue(MonitorFeedSort::replies)), "Most replies"}};
}

// The title, icon, kind and disabled state of the run button test isRunning first and the rest
// after it. They must keep agreeing with pressRun, so that a button reading "Stop" stops and one
// reading "Try Again" resumes.
QString MonitorsScreenModel::runTitle() const {
    if (model_->running().isRunning())
        return model_->running().isStopping() ? QStringLiteral("Stopping\u2026")
                                              : QStringLiteral("Stop");
    if (needsGrokResume()) return QStringLiteral("Try Again");
    return model_->selectedMonitorId() ? QStringLiteral("Run now") : QStringLiteral("Run all");
}

QString MonitorsScreenModel::runIcon() const {
    if (!model_->running().isRunning()) return QStringLiteral("arrow.clockwise");
    return model_->running().isStopping() ? QStringLiteral("hourglass") : QStringLiteral("xmark");
}

QString MonitorsScreenModel::runKind() const {
    if (model_->running().isRunning()) return QStringLiteral("danger");
    return needsGrokResume() ? QStringLiteral("warn") : QStringLiteral("primary");
}

bool MonitorsScreenModel::runDisabled() const {
    // While a run is under way the button is its Stop, until the Stop is asked for.
    if (model_->running().isRunning()) return model_->running().isStopping();
    // With no run under way, only an empty monitor list disables the button; a blocked Grok does
    // not, since pressing is how the user tries again.
    return model_->snapshot().monitors.empty();
}

bool MonitorsScreenModel::showSparkline() const {
    const auto runs = headerRuns();
    // Runs that found nothing new would draw an empty chart, so one run with at least one new post
    // is needed to show it.
    return std::ranges::any_of(runs, [](const MonitorRun& run) { return run.newPosts > 0; });
}

QVariantList MonitorsScreenModel::sparkBars() const {
    // The day bounds come from the environment's calendar, and "now" from the model's clock rather
    // than the system's.
    const auto totals = Sparkline::dayTotals(headerRuns(), model_->clock().now(),
                                             LocalCalendar::of(model_->environment()));
    const auto heights = Sparkline::barHeights(totals);
    QVariantList out;
    // The last total is marked as today, so dayTotals has to end with the current day: of 7
    // totals, index 6 is marked. Heights are read by the same index, so there must be one for
    // every total.
    for (std::size_t i = 0; i < totals.size(); ++i)
        out.push_back(QVariantMap{{"height", heights[i]},
                                  {"today", i + 1 == totals.size()},
                                  {"tooltip", screenText(Sparkline::tooltip(totals[i]))}});
    return out;
}

// ---- banners --------------------------------------------------------------------------------

QVariantList MonitorsScreenModel::banners() const {
    MonitorsBannerInputs in;
    in.grokBlocked = isGrokBlocked(effectiveGrokHealth());
    in.feedHasItems = model_->feedModel()->count() > 0;
    // Without an email capture part the prompt is never offered.
    in.shouldPromptForEmail = parts_.emailCapture && parts_.emailCapture->shouldPrompt();
    in.isRunning = model_->running().isRunning();
    in.hasRunError = model_->running().lastRunError().has_value();
    in.needsGrokResume = needsGrokResume();
    QVariantList out;
    // As numbers, which is what the view's enumeration values are.
    for (auto banner : bannerStack(in)) out.push_back(static_cast<int>(banner));
    return out;
}

MonitorsScreenModel::GrokBannerState MonitorsScreenModel::grokBanner() const {
    const auto health = effectiveGrokHealth();
    // The limit is only a fallback value here. Without health isGrokBlocked is false, so the stack
    // does not hold the health banner that would show it.
    if (!health) return GrokBannerState::GrokLimit;
    const bool probing = parts_.grokHealth && parts_.grokHealth->isProbingLiveness();
    return grokBannerState(*health, probing);
}

QString MonitorsScreenModel::grokBannerHeadline() const {
    switch (grokBanner()) {
    case GrokBannerState::GrokXApi:
        return QStringLiteral("Harvesting via your X API key (direct X pricing). Lead-finding "
                              "continues as normal.");
    case GrokBannerState::GrokChecking:
        return QStringLiteral("Checking Grok\u2026");
    case GrokBannerState::GrokBudget:
        return QStringLiteral("Today's Grok budget is used up. Runs start again tomorrow.");
    case GrokBannerState::GrokLimit:
        break;
    }
    return QStringLiteral("Grok usage limit reached.");
}

QString MonitorsScreenModel::deliverySubmitTitle() const {
    return deliverySubmitting() ? QStringLiteral("Saving\u2026") : QStringLiteral("Send my leads");
}

bool MonitorsScreenModel::deliverySubmitting() const {
    return parts_.emailCapture && parts_.emailCapture->isSubmitting();
}

QString MonitorsScreenModel::deliveryError() const {
    return parts_.emailCapture ? parts_.emailCapture->lastErrorText() : QString();
}

QString MonitorsScreenModel::runningHeadline() const {
    return QStringLiteral("Grok is hunting X for ") + screenText(model_->runLabel());
}

QVariantList MonitorsScreenModel::runningSteps() const {
    QVariantList out;
    // The steps are picked from the controller's whole activity list at each read, so they follow
    // runActivityChanged without being stored here.
    for (const auto& event : runActivityRecentSteps(model_->running().runActivity()))
        out.push_back(QVariantMap{{"label", screenText(runActivityStepLabel(event))},
                                  {"detail", screenText(runActivityStepDetail(event))}});
    return out;
}

bool MonitorsScreenModel::showSearchStat() const {
    return model_->running().runSearchCount() >= 1;
}

QString MonitorsScreenModel::searchValue() const {
    return QString::number(model_->running().runSearchCount());
}

QString MonitorsScreenModel::searchLabel() const {
    return model_->running().runSearchCount() == 1 ? QStringLiteral("search run")
                                                   : QStringLiteral("searches run");
}

bool MonitorsScreenModel::showPostsStat() const {
    // The posts figure depends on the search figure being shown: 0 searches with 5 posts read
    // shows neither, and 1 search with 0 posts shows the searches alone.
    return showSearchStat() && model_->running().runPostsRead() >= 1;
}

QString MonitorsScreenModel::postsValue() const {
    return QString::number(model_->running().runPostsRead());
}

QString MonitorsScreenModel::postsLabel() const {
    return model_->running().runPostsRead() == 1 ? QStringLiteral("post read")
                                                 : QStringLiteral("posts read");
}

MonitorsScreenModel::NotifyOffer MonitorsScreenModel::notifyOffer() const {
    // With no notifier there is no status to read, and the offer stays at asking. Every status
    // other than undetermined or denied counts as allowed.
    if (!parts_.notifier) return NotifyOffer::NotifyAsk;
    switch (parts_.notifier->status()) {
    case NotificationAuthorization::notDetermined:
        return NotifyOffer::NotifyAsk;
    case NotificationAuthorization::denied:
        return NotifyOffer::NotifyDenied;
    default:
        return NotifyOffer::NotifyAllowed;
    }
}

// ---- content --------------------------------------------------------------------------------

QString MonitorsScreenModel::contentName() const {
    return contentNameOf(content());
}

// This gives the same choice as contentName, as an enumeration for QML. A new MonitorsContent
// value needs a case in both switches, or it is reported as no caught posts.
MonitorsScreenModel::ContentState MonitorsScreenModel::contentState() const {
    switch (content()) {
    case MonitorsContent::loading:
        return ContentState::Loading;
    case MonitorsContent::error:
        return ContentState::Error;
    case MonitorsContent::noMonitors:
        return ContentState::NoMonitors;
    case MonitorsContent::feed:
        return ContentState::Feed;
    case MonitorsContent::running:
        return ContentState::Running;
    case MonitorsContent::neverRun:
        return ContentState::NeverRun;
    case MonitorsContent::noStrongMatches:
        return ContentState::NoStrongMatches;
    case MonitorsContent::noSearchMatches:
        return ContentState::NoSearchMatches;
    case MonitorsContent::unfinishedRun:
        return ContentState::UnfinishedRun;
    case MonitorsContent::noCaughtPosts:
        break;
    }
    return ContentState::NoCaughtPosts;
}

MonitorsScreenModel::FeedMatchState MonitorsScreenModel::feedMatch() const {
    return model_->feedMatch() == MonitorFeedMatch::strong ? FeedMatchState::Strong
                                                           : FeedMatchState::All;
}

MonitorsScreenModel::FeedSortState MonitorsScreenModel::feedSort() const {
    switch (model_->feedSort()) {
    case MonitorFeedSort::newest:
        return FeedSortState::Newest;
    case MonitorFeedSort::views:
        return FeedSortState::Views;
    case MonitorFeedSort::reposts:
        return FeedSortState::Reposts;
    case MonitorFeedSort::likes:
        return FeedSortState::Likes;
    case MonitorFeedSort::replies:
        break;
    }
    return FeedSortState::Replies;
}

MonitorsContent MonitorsScreenModel::content() const {
    // This comes before anything is read from the snapshot, since one that is still empty would
    // look like a user without monitors.
    if (!model_->hasLoaded()) return MonitorsContent::loading;
    const auto& snapshot = model_->snapshot();
    // A monitor has run once a run of it is on record or it has harvested.
    const auto hasRun = [&](const Monitor& monitor) {
        return monitor.lastHarvestedAt || model_->latestRun(monitor.id);
    };
    const auto* selected = model_->selectedMonitor();
    // With nothing selected, this is true only if not one monitor has run. It is also true for an
    // empty list, but contentFor answers noMonitors before looking at it.
    const bool neverRun =
        selected ? !hasRun(*selected)
                 : std::none_of(snapshot.monitors.begin(), snapshot.monitors.end(), hasRun);
    const auto shown = contentFor(snapshot.error.has_value(), !snapshot.monitors.empty(),
                                  model_->feedModel()->count() > 0, model_->running().isRunning(),
                                  neverRun, model_->feedMatch() == MonitorFeedMatch::strong);
    // An empty feed under words says so, not that nothing was caught or run.
    const bool emptied = shown == MonitorsContent::noStrongMatches ||
                         shown == MonitorsContent::noCaughtPosts ||
                         shown == MonitorsContent::neverRun;
    if (!emptied) return shown;
    // The search is checked before the unfinished run because the words alone may have emptied the
    // feed. With words applied, even a monitor that has never run shows noSearchMatches.
    if (model_->appliedSearch()) return MonitorsContent::noSearchMatches;
    // Nothing caught is claimed only of runs that finished.
    return unfinishedRun() ? MonitorsContent::unfinishedRun : shown;
}

std::optional<UnfinishedRunNotice> MonitorsScreenModel::unfinishedRun() const {
    // The latest run of the monitor shown, else the latest of any monitor: what the feed last
    // heard from.
    std::optional<MonitorRun> latest;
    // A run without an end time is placed by its start. If one monitor's run ended at 10:00 and
    // another's started at 10:05 and has no end, the second is the latest.
    const auto endOf = [](const MonitorRun& run) { return run.finishedAt.value_or(run.startedAt); };
    const auto consider = [&](const std::string& id) {
        auto run = model_->latestRun(id);
        // The strict comparison keeps the run considered first when two times are equal.
        if (run && (!latest || endOf(*latest) < endOf(*run))) latest = std::move(run);
    };
    if (const auto* selected = model_->selectedMonitor())
        consider(selected->id);
    else
        for (const auto& monitor : model_->snapshot().monitors) consider(monitor.id);
    // The notice gets a list of at most one run, empty when none is on record, together with the
    // controller's last error.
    std::vector<MonitorRun> runs;
    if (latest) runs.push_back(std::move(*latest));
    return UnfinishedRunNotice::of(model_->running().lastRunError(), runs);
}

QString MonitorsScreenModel::unfinishedTitle() const {
    // Title and detail each work out the notice from the current state, and both are empty when
    // there is none.
    const auto notice = unfinishedRun();
    return notice ? screenText(notice->title) : QString();
}

QString MonitorsScreenModel::unfinishedDetail() const {
    const auto notice = unfinishedRun();
    return notice ? screenText(notice->detail) : QString();
}

bool MonitorsScreenModel::showSearch() const {
    // The number of posts in the feed is left out on purpose of this test's scope: a search that
    // matches nothing must keep its field, or its words could not be changed.
    return model_->hasLoaded() && !model_->snapshot().monitors.empty() && !model_->snapshot().error;
}

QString MonitorsScreenModel::searchSummary() const {
    const auto& words = model_->appliedSearch();
    if (!words) return {};
    const std::string quoted = "\u201C" + *words + "\u201D";
    const auto count = model_->searchCount();
    // A missing count means the result is not known yet, which is different from 0. For the words
    // "crm" the text goes from "Searching for" to, with a count of 1, "1 post matches", and any
    // count above 1 takes the plural.
    if (!count) return screenText("Searching for " + quoted + "\u2026");
    if (*count == 0) return screenText("No posts match " + quoted);
    if (*count == 1) return screenText("1 post matches " + quoted);
    return screenText(std::to_string(*count) + " posts match " + quoted);
}

QString MonitorsScreenModel::searchEmptyDetail() const {
    const auto& words = model_->appliedSearch();
    if (!words) return {};
    return screenText("No post here has \u201C" + *words +
                      "\u201D in its text or its author's name. Clear the search to see every "
                      "post again.");
}

// ---- controls -------------------------------------------------------------------------------

void MonitorsScreenModel::chooseMatch(const QString& title) {
    // Any title other than the strong one selects all matches, including one that is not among the
    // options.
    const auto match =
        title == QLatin1String(strongMatchTitle) ? MonitorFeedMatch::strong : MonitorFeedMatch::all;
    // Every choice reloads, also the one already shown.
    if (model_->feedMatch() == match)
        model_->reload();
    else
        model_->setFeedMatch(match);
}

void MonitorsScreenModel::pressRun() {
    // The button's own condition is tested again, so a press that arrives late does nothing with
    // no monitors saved, and a second Stop is not sent while the first is still taking effect.
    if (runDisabled()) return;
    if (model_->running().isRunning()) {
        model_->running().stopRun();
        return;
    }
    if (!needsGrokResume()) {
        model_->running().runNow(false);
        return;
    }
    // The model's resume comes first and does not need the health controller, so trying again also
    // works without that part. When there is one, its status is refreshed and probed for the
    // banner. The run is then forced, because the health gate could otherwise hold back the very
    // attempt the user asked for.
    model_->resumeGrokHealth();
    if (parts_.grokHealth) {
        parts_.grokHealth->refresh();
        parts_.grokHealth->probeLiveness(true);
    }
    model_->running().runNow(true);
}

void MonitorsScreenModel::showAllMatches() {
    // Going through chooseMatch keeps its reload when all matches are already chosen.
    chooseMatch(allTitle);
}

void MonitorsScreenModel::connectXApi() {
    if (parts_.openSettings) parts_.openSettings();
}

void MonitorsScreenModel::openGrokUsage() {
    // Without an opener the test stops early and no error is shown; only a refused or failed
    // opening reaches the feed's error line.
    if (parts_.opener && !parts_.opener->open(GrokHealthStatus::defaultUsageURL))
        model_->feedModel()->showActionError(parts_.opener->explained(usageNotOpened));
}

void MonitorsScreenModel::submitEmail(const QString& address) {
    // Progress and failure are not returned here; they come back through the capture controller's
    // signals, which renew the banners.
    if (parts_.emailCapture) parts_.emailCapture->submit(address);
}

void MonitorsScreenModel::dismissEmail() {
    if (parts_.emailCapture) parts_.emailCapture->dismiss();
}

void MonitorsScreenModel::requestNotifications() {
    if (parts_.notifier) parts_.notifier->requestAuthorization();
}

void MonitorsScreenModel::appeared() {
    // The permission can be changed in the system's settings while the app runs, so it is read
    // again each time this is called. A changed status reaches notifyOffer through statusChanged.
    if (parts_.notifier) parts_.notifier->refreshStatus();
}

void MonitorsScreenModel::reply(const QString& postId) {
    // The post is looked up at the moment of the press, so an id the model no longer finds opens
    // nothing.
    const auto item = model_->feedItem(postId.toStdString());
    if (item && parts_.reply) parts_.reply->open(item->caughtPost.id, item->caughtPost.post);
}

void MonitorsScreenModel::openOnX(const QString& postId) {
    const auto item = model_->feedItem(postId.toStdString());
    if (!item || !parts_.opener) return;
    // The library gives X's own web address of the post; the opener refuses anything that is
    // not a web address.
    if (!parts_.opener->open(ReplyDrafter::targetURL(item->caughtPost)))
        model_->feedModel()->showActionError(parts_.opener->explained(postNotOpened));
}

} // namespace quarry
