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
    Q_PROPERTY(QString title READ title NOTIFY headerChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY headerChanged)
    Q_PROPERTY(bool showGear READ showGear NOTIFY headerChanged)
    Q_PROPERTY(QStringList matchOptions READ matchOptions CONSTANT)
    Q_PROPERTY(QString matchSelection READ matchSelection NOTIFY headerChanged)
    // The sort cases' raw names in their order, and each one's label.
    Q_PROPERTY(QStringList sortOptions READ sortOptions CONSTANT)
    Q_PROPERTY(QVariantMap sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(QString runTitle READ runTitle NOTIFY headerChanged)
    Q_PROPERTY(QString runIcon READ runIcon NOTIFY headerChanged)
    Q_PROPERTY(QString runKind READ runKind NOTIFY headerChanged)
    Q_PROPERTY(bool runDisabled READ runDisabled NOTIFY headerChanged)
    Q_PROPERTY(bool showSparkline READ showSparkline NOTIFY headerChanged)
    // [{height, today, tooltip}], oldest day first.
    Q_PROPERTY(QVariantList sparkBars READ sparkBars NOTIFY headerChanged)
    // The banners shown, in order, each a `Banner`.
    Q_PROPERTY(QVariantList banners READ banners NOTIFY bannersChanged)
    Q_PROPERTY(GrokBannerState grokBannerState READ grokBanner NOTIFY bannersChanged)
    Q_PROPERTY(QString grokBannerHeadline READ grokBannerHeadline NOTIFY bannersChanged)
    Q_PROPERTY(QString deliverySubmitTitle READ deliverySubmitTitle NOTIFY bannersChanged)
    Q_PROPERTY(bool deliverySubmitting READ deliverySubmitting NOTIFY bannersChanged)
    Q_PROPERTY(QString deliveryError READ deliveryError NOTIFY bannersChanged)
    Q_PROPERTY(QString runningHeadline READ runningHeadline NOTIFY runningChanged)
    // [{label, detail}] of the last four steps; empty: "Queued".
    Q_PROPERTY(QVariantList runningSteps READ runningSteps NOTIFY runningChanged)
    Q_PROPERTY(bool showSearchStat READ showSearchStat NOTIFY runningChanged)
    Q_PROPERTY(QString searchValue READ searchValue NOTIFY runningChanged)
    Q_PROPERTY(QString searchLabel READ searchLabel NOTIFY runningChanged)
    Q_PROPERTY(bool showPostsStat READ showPostsStat NOTIFY runningChanged)
    Q_PROPERTY(QString postsValue READ postsValue NOTIFY runningChanged)
    Q_PROPERTY(QString postsLabel READ postsLabel NOTIFY runningChanged)
    Q_PROPERTY(NotifyOffer notifyOffer READ notifyOffer NOTIFY runningChanged)
    Q_PROPERTY(QString runErrorMessage READ runErrorMessage NOTIFY reportChanged)
    Q_PROPERTY(bool showRetry READ showRetry NOTIFY reportChanged)
    Q_PROPERTY(ReportState reportState READ reportState NOTIFY reportChanged)
    // The report area's line; empty with the offer button or nothing.
    Q_PROPERTY(QString reportText READ reportText NOTIFY reportChanged)
    // The offer button's title: sent to support, or saved here.
    Q_PROPERTY(QString sendReportTitle READ sendReportTitle NOTIFY reportChanged)
    // A report kept here, which can be copied or shown.
    Q_PROPERTY(bool reportSaved READ reportSaved NOTIFY reportChanged)
    // Its text can be copied even when its file could not be written.
    Q_PROPERTY(bool canCopyReport READ canCopyReport NOTIFY reportChanged)
    Q_PROPERTY(QString copyReportTitle READ copyReportTitle NOTIFY reportChanged)
    // "loading", "error", "noMonitors", "feed", "running", "neverRun", "noStrongMatches",
    // "noCaughtPosts", "noSearchMatches" or "unfinishedRun"; the view compares `contentState`.
    Q_PROPERTY(QString content READ contentName NOTIFY contentChanged)
    Q_PROPERTY(ContentState contentState READ contentState NOTIFY contentChanged)
    Q_PROPERTY(FeedMatchState feedMatch READ feedMatch NOTIFY headerChanged)
    Q_PROPERTY(FeedSortState feedSort READ feedSort NOTIFY headerChanged)
    // What the unfinished run's empty state says: "Judging failed — 4 posts waiting".
    Q_PROPERTY(QString unfinishedTitle READ unfinishedTitle NOTIFY contentChanged)
    Q_PROPERTY(QString unfinishedDetail READ unfinishedDetail NOTIFY contentChanged)
    // The feed's rows and their actions, and the screen's own model and its parts, which the
    // view reaches for what they do themselves.
    Q_PROPERTY(MonitorFeedListModel* feed READ feed CONSTANT)
    Q_PROPERTY(MonitorsViewModel* model READ model CONSTANT)
    // A search is offered once there are monitors whose posts it could find.
    Q_PROPERTY(bool showSearch READ showSearch NOTIFY contentChanged)
    Q_PROPERTY(QString searchSummary READ searchSummary NOTIFY contentChanged)
    Q_PROPERTY(QString searchEmptyDetail READ searchEmptyDetail NOTIFY contentChanged)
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

    std::optional<GrokHealthStatus> effectiveGrokHealth() const;
    bool needsGrokResume() const;
    std::vector<MonitorRun> headerRuns() const;
    ReportState reportState() const;

    QString title() const;
    QString subtitle() const;
    bool showGear() const;
    static QStringList matchOptions();
    QString matchSelection() const;
    static QStringList sortOptions();
    static QVariantMap sortLabels();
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
    // The latest runs of what is shown ended unfinished: what the empty feed says then.
    std::optional<UnfinishedRunNotice> unfinishedRun() const;
    QString unfinishedTitle() const;
    QString unfinishedDetail() const;
    bool showSearch() const;
    QString searchSummary() const;
    QString searchEmptyDetail() const;
    static QVariantMap texts();
    MonitorFeedListModel* feed() const { return model_->feedModel(); }
    MonitorsViewModel* model() const { return model_; }

    // The controls.
    Q_INVOKABLE void chooseMatch(const QString& title);
    Q_INVOKABLE void pressRun();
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
    // A feed row's actions that reach beyond the feed, by caught post id.
    Q_INVOKABLE void reply(const QString& postId);
    Q_INVOKABLE void openOnX(const QString& postId);

Q_SIGNALS:
    // Each names a group of properties that change together.
    void headerChanged();
    void bannersChanged();
    void runningChanged();
    void reportChanged();
    void contentChanged();

private:
    using Group = void (MonitorsScreenModel::*)();
    // The groups that follow each change of the parts.
    template <class Sender>
    void follow(const Sender* sender, void (Sender::*signal)(), std::vector<Group> groups);
    void announce(const std::vector<Group>& groups);
    // The manual report to the configured support service; whether it accepted it.
    static bool sendsConfiguredReport(const ErrorEnvelope& error,
                                      const QuarryEnvironment& environment);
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
