#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Monitors/UnfinishedRunNotice.h"
#include "Quarry/Settings/LocalSupportReport.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Grok/GrokHealthStatus.h"

namespace quarry {

class EmailCaptureController;
class GrokHealthController;
class LeadNotifier;
class ReplyDrawerModel;
class SupportController;
class UrlOpener;

// What fills the Monitors content area.
enum class MonitorsContent {
    // A live screen's first load has not come back.
    loading,
    error,
    noMonitors,
    feed,
    running,
    neverRun,
    noStrongMatches,
    noCaughtPosts,
    // Words typed over the feed found no post.
    noSearchMatches,
    // The latest run failed or was stopped before it caught anything shown.
    unfinishedRun
};

// What decides the banner stack, each as the screen has it now.
struct MonitorsBannerInputs {
    bool grokBlocked = false;
    bool feedHasItems = false;
    bool shouldPromptForEmail = false;
    bool isRunning = false;
    bool hasRunError = false;
    bool needsGrokResume = false;
};

// What the Monitors tab shows and does, over the screen model and the app's shared controllers:
// every text, flag and state of the header, the banners, the content area and the running
// views is made here; the view binds to them and calls the operations. Main thread.
class MonitorsScreenModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedMonitorId READ selectedMonitorId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool showGear READ showGear NOTIFY changed)
    Q_PROPERTY(QStringList matchOptions READ matchOptions CONSTANT)
    Q_PROPERTY(QString matchSelection READ matchSelection NOTIFY changed)
    // The sort cases' raw names in their order, and each one's label.
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(QVariantMap sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(QString sortSelection READ sortSelection NOTIFY changed)
    Q_PROPERTY(QString runTitle READ runTitle NOTIFY changed)
    Q_PROPERTY(QString runIcon READ runIcon NOTIFY changed)
    Q_PROPERTY(QString runKind READ runKind NOTIFY changed)
    Q_PROPERTY(bool runDisabled READ runDisabled NOTIFY changed)
    Q_PROPERTY(bool showSparkline READ showSparkline NOTIFY changed)
    // [{height, today, tooltip}], oldest day first.
    Q_PROPERTY(QVariantList sparkBars READ sparkBars NOTIFY changed)
    // The banners shown, in order, each a `Banner`.
    Q_PROPERTY(QVariantList banners READ banners NOTIFY changed)
    Q_PROPERTY(GrokBannerState grokBannerState READ grokBanner NOTIFY changed)
    Q_PROPERTY(QString grokBannerHeadline READ grokBannerHeadline NOTIFY changed)
    Q_PROPERTY(QString deliverySubmitTitle READ deliverySubmitTitle NOTIFY changed)
    Q_PROPERTY(bool deliverySubmitting READ deliverySubmitting NOTIFY changed)
    Q_PROPERTY(QString deliveryError READ deliveryError NOTIFY changed)
    Q_PROPERTY(QString runningHeadline READ runningHeadline NOTIFY changed)
    // [{label, detail}] of the last four steps; empty: "Queued".
    Q_PROPERTY(QVariantList runningSteps READ runningSteps NOTIFY changed)
    Q_PROPERTY(QString runThoughts READ runThoughts NOTIFY changed)
    Q_PROPERTY(QString runCurrentStep READ runCurrentStep NOTIFY changed)
    Q_PROPERTY(bool showSearchStat READ showSearchStat NOTIFY changed)
    Q_PROPERTY(QString searchValue READ searchValue NOTIFY changed)
    Q_PROPERTY(QString searchLabel READ searchLabel NOTIFY changed)
    Q_PROPERTY(bool showPostsStat READ showPostsStat NOTIFY changed)
    Q_PROPERTY(QString postsValue READ postsValue NOTIFY changed)
    Q_PROPERTY(QString postsLabel READ postsLabel NOTIFY changed)
    Q_PROPERTY(NotifyOffer notifyOffer READ notifyOffer NOTIFY changed)
    Q_PROPERTY(QString runErrorMessage READ runErrorMessage NOTIFY changed)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY changed)
    Q_PROPERTY(ReportState reportState READ reportState NOTIFY changed)
    // The report area's line; empty with the offer button or nothing.
    Q_PROPERTY(QString reportText READ reportText NOTIFY changed)
    // The offer button's title: sent to support, or saved here.
    Q_PROPERTY(QString sendReportTitle READ sendReportTitle NOTIFY changed)
    // A report kept here, which can be copied or shown.
    Q_PROPERTY(bool reportSaved READ reportSaved NOTIFY changed)
    // Its text can be copied even when its file could not be written.
    Q_PROPERTY(bool canCopyReport READ canCopyReport NOTIFY changed)
    Q_PROPERTY(QString copyReportTitle READ copyReportTitle NOTIFY changed)
    // "loading", "error", "noMonitors", "feed", "running", "neverRun", "noStrongMatches",
    // "noCaughtPosts", "noSearchMatches" or "unfinishedRun"; the view compares `contentState`.
    Q_PROPERTY(QString content READ contentName NOTIFY changed)
    Q_PROPERTY(ContentState contentState READ contentState NOTIFY changed)
    Q_PROPERTY(FeedMatchState feedMatch READ feedMatch NOTIFY changed)
    Q_PROPERTY(FeedSortState feedSort READ feedSort NOTIFY changed)
    Q_PROPERTY(QString contentError READ contentError NOTIFY changed)
    // What the unfinished run's empty state says: "Judging failed — 4 posts waiting".
    Q_PROPERTY(QString unfinishedTitle READ unfinishedTitle NOTIFY changed)
    Q_PROPERTY(QString unfinishedDetail READ unfinishedDetail NOTIFY changed)
    Q_PROPERTY(QObject* feed READ feed CONSTANT)
    // Why the latest feed row action did not save; empty when it saved.
    Q_PROPERTY(QString actionError READ actionError NOTIFY changed)
    // "Post hidden." while the post hidden last can be shown again; empty otherwise.
    Q_PROPERTY(QString hiddenNotice READ hiddenNotice NOTIFY changed)
    // The words typed over the feed, and what they found: "3 posts match “roaster”" (empty
    // without words); the empty result's line in words.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    // A search is offered once there are monitors whose posts it could find.
    Q_PROPERTY(bool showSearch READ showSearch NOTIFY changed)
    Q_PROPERTY(QString searchSummary READ searchSummary NOTIFY changed)
    Q_PROPERTY(QString searchEmptyDetail READ searchEmptyDetail NOTIFY changed)
    // The screen's fixed texts.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // The content area's state, the feed's match and its sort as the view compares them.
    enum class ContentState {
        Loading,
        Error,
        NoMonitors,
        Feed,
        Running,
        NeverRun,
        NoStrongMatches,
        NoCaughtPosts,
        NoSearchMatches,
        UnfinishedRun
    };
    Q_ENUM(ContentState)
    enum class FeedMatchState { Strong, All };
    Q_ENUM(FeedMatchState)
    enum class FeedSortState { Newest, Views, Reposts, Likes, Replies };
    Q_ENUM(FeedSortState)
    // The strips above the feed, as `banners` lists them.
    enum class Banner { BannerGrokHealth, BannerDeliveryPrompt, BannerRunning, BannerRunError };
    Q_ENUM(Banner)
    // The Grok health banner: harvesting through the X API key, a liveness check under way,
    // Grok's usage limit, or the user's own daily budget.
    enum class GrokBannerState { GrokXApi, GrokChecking, GrokLimit, GrokBudget };
    Q_ENUM(GrokBannerState)
    // What the running view offers about notifications: to ask, or that they are off or on.
    enum class NotifyOffer { NotifyAsk, NotifyDenied, NotifyAllowed };
    Q_ENUM(NotifyOffer)
    // The report area of the run error banner. A report is claimed only when one was or will be
    // sent: "Reported automatically." needs reporting on and a support service to report to,
    // and the manual report thanks the user only once the service accepted it. Without a
    // service the manual report is kept on this computer instead (sending is its writing, sent
    // its being saved), and never automatically.
    enum class ReportState {
        ReportNone,
        ReportAutomatic,
        ReportOffer,
        ReportSending,
        ReportSent,
        ReportFailed
    };
    Q_ENUM(ReportState)

    // What the screen uses beside its model; an absent controller counts as one with nothing
    // to say (no status, no prompt, reporting off).
    struct Parts {
        QPointer<GrokHealthController> grokHealth;
        QPointer<EmailCaptureController> emailCapture;
        QPointer<SupportController> support;
        QPointer<LeadNotifier> notifier;
        QPointer<ReplyDrawerModel> reply;
        std::shared_ptr<UrlOpener> opener;
        // Whether a support service is configured. Absent: the configured endpoint.
        std::function<bool()> supportConfigured;
        // The manual report, run on a worker; whether the service accepted it. Absent: the
        // configured support service.
        std::function<bool(const ErrorEnvelope&)> sendReport;
        // Opens the settings panel (the app posts "quarryOpenSettings"). Absent: does nothing.
        std::function<void()> openSettings;
        // Where the manual report is kept without a service. Absent: no report is offered then.
        std::shared_ptr<const LocalSupportReport> localReport;
    };

    MonitorsScreenModel(MonitorsViewModel* model, Parts parts, QObject* parent = nullptr);

    // The pure choices, for the view and for tests.
    // Whether Grok refused for its usage limit (the only case the limit is named for).
    static bool isGrokQuotaHit(const GrokHealthStatus& health);
    static bool isGrokBlocked(const std::optional<GrokHealthStatus>& health);
    static GrokBannerState grokBannerState(const GrokHealthStatus& health, bool isProbing);
    static std::vector<Banner> bannerStack(const MonitorsBannerInputs& inputs);
    // `neverRun`: what is shown (the selected monitor, else every monitor) has not run yet.
    static MonitorsContent contentFor(bool hasError, bool hasMonitors, bool feedHasItems,
                                      bool isRunning, bool neverRun, bool strongOnly);
    // The step line's label: the leg kind, else the event kind's name.
    static std::string stepLabel(const RunActivityEvent& event);

    std::optional<GrokHealthStatus> effectiveGrokHealth() const;
    bool needsGrokResume() const;
    std::vector<MonitorRun> headerRuns() const;
    ReportState reportState() const;

    QString selectedMonitorId() const;
    QString title() const;
    QString subtitle() const;
    bool showGear() const;
    static QStringList matchOptions();
    QString matchSelection() const;
    static QStringList sortOptions();
    static QVariantMap sortLabels();
    QString sortSelection() const;
    QString runTitle() const;
    QString runIcon() const;
    QString runKind() const;
    bool runDisabled() const;
    bool showSparkline() const;
    QVariantList sparkBars() const;
    QVariantList banners() const;
    GrokBannerState grokBanner() const;
    QString grokBannerHeadline() const;
    QString deliverySubmitTitle() const;
    bool deliverySubmitting() const;
    QString deliveryError() const;
    QString runningHeadline() const;
    QVariantList runningSteps() const;
    QString runThoughts() const;
    QString runCurrentStep() const;
    bool showSearchStat() const;
    QString searchValue() const;
    QString searchLabel() const;
    bool showPostsStat() const;
    QString postsValue() const;
    QString postsLabel() const;
    NotifyOffer notifyOffer() const;
    QString runErrorMessage() const;
    bool showRetry() const;
    QString reportText() const;
    QString sendReportTitle() const;
    bool reportSaved() const { return keptReport_ && keptReport_->saved(); }
    bool canCopyReport() const { return keptReport_ && !keptReport_->text.empty(); }
    QString copyReportTitle() const;
    QString contentName() const;
    MonitorsContent content() const;
    ContentState contentState() const;
    FeedMatchState feedMatch() const;
    FeedSortState feedSort() const;
    QString contentError() const;
    // The latest runs of what is shown ended unfinished: what the empty feed says then.
    std::optional<UnfinishedRunNotice> unfinishedRun() const;
    QString unfinishedTitle() const;
    QString unfinishedDetail() const;
    QString searchText() const;
    bool showSearch() const;
    void setSearchText(const QString& text);
    Q_INVOKABLE void clearSearch();
    QString searchSummary() const;
    QString searchEmptyDetail() const;
    QObject* feed() const;
    static QVariantMap texts();

    // The controls.
    Q_INVOKABLE void chooseMatch(const QString& title);
    Q_INVOKABLE void chooseSort(const QString& raw);
    Q_INVOKABLE void pressRun();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void showAllMatches();
    Q_INVOKABLE void sendReport();
    Q_INVOKABLE void copyReport();
    Q_INVOKABLE void showReportFile();
    Q_INVOKABLE void connectXApi();
    Q_INVOKABLE void openGrokUsage();
    Q_INVOKABLE void submitEmail(const QString& address);
    Q_INVOKABLE void dismissEmail();
    Q_INVOKABLE void requestNotifications();
    // The tab came on screen: the notification permission is read afresh.
    Q_INVOKABLE void appeared();
    // A feed row's actions, by caught post id.
    Q_INVOKABLE void markSeen(const QString& postId);
    Q_INVOKABLE void star(const QString& postId);
    Q_INVOKABLE void hide(const QString& postId);
    Q_INVOKABLE void undoHide();
    Q_INVOKABLE void dismissHidden();
    Q_INVOKABLE void dismissActionError();
    QString actionError() const;
    QString hiddenNotice() const;
    Q_INVOKABLE void reply(const QString& postId);
    Q_INVOKABLE void openOnX(const QString& postId);

Q_SIGNALS:
    void changed();

private:
    bool reportingOn() const;
    bool supportConfigured() const;
    bool keepsReportLocally() const;

    MonitorsViewModel* model_;
    Parts parts_;
    // The report of the error the banner shows now; a new error starts it afresh.
    ReportState manualReport_ = ReportState::ReportOffer;
    std::optional<SupportReportFile> keptReport_;
    bool reportCopied_ = false;
    // Counts the errors shown, so that a late answer for an earlier one is dropped.
    int errorGeneration_ = 0;
};

} // namespace quarry
