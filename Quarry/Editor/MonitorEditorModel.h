#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include "Quarry/Models/ConfirmPrompt.h"
#include "Quarry/Monitors/MonitorEditorDraft.h"
#include "Quarry/Platform/DebounceTimer.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorDraft.h"

namespace quarry {

class BackgroundHuntController;
class EmailCaptureController;
class MonitorsViewModel;

// What an editor uses beside the monitors model; an absent entry is the app's own, but the two
// controllers, which the composition root makes once for the app, are always handed in.
struct MonitorEditorServices {
    // Asks "Delete this monitor?". Absent: the editor's own prompt, answered by its view.
    Confirmer confirmer;
    // The pause after a Find edit. Absent: the event loop's timers.
    std::function<std::unique_ptr<DebounceTimer>()> makeTimer;
    // Required: the app's controllers.
    EmailCaptureController* emailCapture = nullptr;
    BackgroundHuntController* hunt = nullptr;
    // An e-mail service endpoint is configured. Absent: the monitors model's environment's.
    std::function<bool()> emailEnabled;
    // Where the user's own mail server sends lead e-mails, when it is the road. Absent: the
    // saved mail server of the support folder.
    std::function<std::optional<std::string>()> mailServerRecipient;
};

// The monitor editor drawer's state for one monitor, saved or new: the working copy, the
// disclosures, the automatic writing of the search from Find, saving and deleting. Made afresh
// for every monitor it opens on. Lives on the main thread.
class MonitorEditorModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isNew READ isNew CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY draftChanged)
    Q_PROPERTY(QString find READ find WRITE setFind NOTIFY draftChanged)
    // A write is the user's own query.
    Q_PROPERTY(QString operators READ operators WRITE setOperators NOTIFY draftChanged)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY draftChanged)
    // Raw values of the enumerations.
    Q_PROPERTY(QString tweetType READ tweetType WRITE setTweetType NOTIFY draftChanged)
    Q_PROPERTY(QString minLikes READ minLikes WRITE setMinLikes NOTIFY draftChanged)
    Q_PROPERTY(QString minReposts READ minReposts WRITE setMinReposts NOTIFY draftChanged)
    Q_PROPERTY(QString minReplies READ minReplies WRITE setMinReplies NOTIFY draftChanged)
    Q_PROPERTY(QString minViews READ minViews WRITE setMinViews NOTIFY draftChanged)
    Q_PROPERTY(QString excludeWords READ excludeWords WRITE setExcludeWords NOTIFY draftChanged)
    Q_PROPERTY(QString schedule READ schedule WRITE setSchedule NOTIFY draftChanged)
    Q_PROPERTY(bool notify READ notify WRITE setNotify NOTIFY draftChanged)
    Q_PROPERTY(QString emailDelivery READ emailDelivery WRITE setEmailDelivery NOTIFY draftChanged)
    Q_PROPERTY(bool live READ live WRITE setLive NOTIFY draftChanged)
    // "Tight", "Balanced" or "Broad"; a write of anything else is balanced.
    Q_PROPERTY(QString breadthLabel READ breadthLabel WRITE setBreadthLabel NOTIFY draftChanged)
    Q_PROPERTY(QString captureEmailText READ captureEmailText WRITE setCaptureEmailText NOTIFY
                   stateChanged)
    Q_PROPERTY(bool refineOpen READ refineOpen WRITE setRefineOpen NOTIFY stateChanged)
    Q_PROPERTY(bool advancedOpen READ advancedOpen WRITE setAdvancedOpen NOTIFY stateChanged)
    Q_PROPERTY(bool editingName READ editingName NOTIFY stateChanged)
    Q_PROPERTY(bool operatorsAuto READ operatorsAuto NOTIFY stateChanged)
    Q_PROPERTY(bool compiling READ compiling NOTIFY stateChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY draftChanged)
    // Why Create (or Save) is disabled, in words; empty while it can be pressed.
    Q_PROPERTY(QString saveBlockedReason READ saveBlockedReason NOTIFY draftChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY stateChanged)
    Q_PROPERTY(QString primaryTitle READ primaryTitle CONSTANT)
    Q_PROPERTY(QString liveLabel READ liveLabel NOTIFY draftChanged)
    Q_PROPERTY(QString statusCaption READ statusCaption NOTIFY stateChanged)
    Q_PROPERTY(bool showReset READ showReset NOTIFY stateChanged)
    Q_PROPERTY(bool showNotify READ showNotify NOTIFY draftChanged)
    Q_PROPERTY(bool showDelivery READ showDelivery NOTIFY draftChanged)
    Q_PROPERTY(bool showAddressBlock READ showAddressBlock NOTIFY draftChanged)
    // Empty while no address is captured.
    Q_PROPERTY(QString sendingTo READ sendingTo NOTIFY stateChanged)
    Q_PROPERTY(bool showRunAllDay READ showRunAllDay NOTIFY stateChanged)
    // Why the last save or delete did not go through; empty when it did.
    Q_PROPERTY(QString error READ errorText NOTIFY stateChanged)
    Q_PROPERTY(QObject* prompt READ prompt CONSTANT)
    Q_PROPERTY(QVariantList scheduleOptions READ scheduleOptions CONSTANT)
    Q_PROPERTY(QVariantList deliveryOptions READ deliveryOptions CONSTANT)
    Q_PROPERTY(QVariantList tweetTypeOptions READ tweetTypeOptions CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    static constexpr int compileDelayMs = 450;

    // `monitor` absent: a new monitor. `close` closes the drawer; absent: the monitors model's
    // own close.
    MonitorEditorModel(MonitorsViewModel* monitors, std::optional<Monitor> monitor,
                       MonitorEditorServices services = {}, std::function<void()> close = {},
                       QObject* parent = nullptr);

    static std::string scheduleLabel(MonitorScheduleKind kind);
    // Only the manual schedule has one.
    static std::optional<std::string> scheduleCaption(MonitorScheduleKind kind);
    static std::string deliveryLabel(MonitorEmailDelivery delivery);
    static std::string tweetTypeLabel(TweetType type);
    static QVariantList scheduleOptions();
    static QVariantList deliveryOptions();
    static QVariantList tweetTypeOptions();
    static QVariantMap texts();

    const MonitorEditorDraft& draft() const { return draft_; }
    const MonitorEditorDraft& original() const { return original_; }
    const std::optional<Monitor>& monitor() const { return monitor_; }
    bool isNew() const { return !monitor_; }
    bool hasRequiredFields() const;
    bool canSave() const;
    QString saveBlockedReason() const;
    // The draft differs from what the editor opened with.
    bool hasTypedChanges() const;
    const std::optional<std::string>& error() const { return error_; }
    // The message of the delete prompt for the name as typed now.
    std::string deleteMessage() const;

    QString name() const;
    void setName(const QString& text);
    QString find() const;
    // Each edit of Find rewrites the search in auto mode after a pause.
    void setFind(const QString& text);
    QString operators() const;
    void setOperators(const QString& text);
    QString language() const;
    void setLanguage(const QString& text);
    QString tweetType() const;
    void setTweetType(const QString& raw);
    QString minLikes() const;
    void setMinLikes(const QString& text);
    QString minReposts() const;
    void setMinReposts(const QString& text);
    QString minReplies() const;
    void setMinReplies(const QString& text);
    QString minViews() const;
    void setMinViews(const QString& text);
    QString excludeWords() const;
    void setExcludeWords(const QString& text);
    QString schedule() const;
    void setSchedule(const QString& raw);
    bool notify() const { return draft_.notify; }
    void setNotify(bool on);
    QString emailDelivery() const;
    void setEmailDelivery(const QString& raw);
    bool live() const { return draft_.live; }
    void setLive(bool on);
    QString breadthLabel() const;
    // A change of breadth rewrites the search at once and returns to auto mode.
    void setBreadthLabel(const QString& label);
    QString captureEmailText() const { return captureEmailText_; }
    void setCaptureEmailText(const QString& text);
    bool refineOpen() const { return refineOpen_; }
    void setRefineOpen(bool open);
    bool advancedOpen() const { return advancedOpen_; }
    void setAdvancedOpen(bool open);
    bool editingName() const { return editingName_; }
    bool operatorsAuto() const { return operatorsAuto_; }
    bool compiling() const { return compiling_ > 0; }
    bool saving() const { return saving_; }
    QString primaryTitle() const;
    QString liveLabel() const;
    QString statusCaption() const;
    bool showReset() const;
    bool showNotify() const;
    bool showDelivery() const;
    bool showAddressBlock() const;
    QString sendingTo() const;
    bool showRunAllDay() const;
    QString errorText() const;
    QObject* prompt() const { return prompt_; }

    // Create or Save: writes the search first when auto mode has none yet, then saves; closes
    // the drawer only when the store took it.
    Q_INVOKABLE void save();
    // Cancel, Escape: the draft is dropped, after a question when something was typed.
    Q_INVOKABLE void cancel();
    // "Reset to auto": auto mode again, and the search written at once.
    Q_INVOKABLE void resetToAuto();
    // The pencil: the name becomes a focused field.
    Q_INVOKABLE void rename();
    // Return in the name field.
    Q_INVOKABLE void finishRename();
    // "Delete monitor": asks, then deletes and closes.
    Q_INVOKABLE void requestDelete();
    // "Run 24/7".
    Q_INVOKABLE void runAllDay();
    // The drawer is gone: no more closing, and the model deletes itself once its save or
    // drafting is done.
    void release();

    // Writes the drafted operators for the current Find and breadth into the draft while auto
    // mode is on; `finished` runs after, drafting included.
    void compileOperators(std::function<void()> finished = {});

Q_SIGNALS:
    void draftChanged();
    void stateChanged();
    // The name field takes the focus.
    void nameFocusRequested();

private:
    void editDraft(const std::function<void(MonitorEditorDraft&)>& edit);
    // The search written from Find arrived: it becomes the query, with its exclusions.
    void applyDrafted(const MonitorDraft& drafted);
    void setOperatorsAuto(bool on);
    void setError(std::optional<std::string> message);
    void scheduleOperatorCompile();
    void finishSave();
    void captureEmailIfNeeded();
    void close();
    void deleteWhenIdle();
    EmailCaptureController& emailCapture() const;
    BackgroundHuntController& hunt() const;

    QPointer<MonitorsViewModel> monitors_;
    std::optional<Monitor> monitor_;
    MonitorEditorServices services_;
    std::function<void()> close_;
    std::unique_ptr<DebounceTimer> compileTimer_;
    PendingPrompt* prompt_;
    MonitorEditorDraft original_;
    MonitorEditorDraft draft_;
    QString captureEmailText_;
    bool refineOpen_;
    bool advancedOpen_;
    bool editingName_;
    bool operatorsAuto_;
    // The user typed in Exclude words; the exclusions the search written from Find carries.
    bool excludeTouched_ = false;
    std::vector<std::string> autoExclusions_;
    // Drafting requests under way.
    int compiling_ = 0;
    bool saving_ = false;
    bool released_ = false;
    std::optional<std::string> error_;
};

} // namespace quarry
