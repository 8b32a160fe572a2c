#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Voice/UserIdentity.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryCore/Voice/VoiceSource.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"

namespace quarry {

// The voice tab: the stored identity and an editable copy of the voice profile, its save, and a
// relearn through Grok with its thoughts streamed. The stored profile is read again whenever
// the tab is shown, the window becomes active, onboarding ends or a relearn ends, since the
// command line and agents edit it too; a field the user has edited and not saved keeps the
// user's text, and a save sends only the edited fields. Lives on the main thread.
class VoiceProfileModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString voice READ voice WRITE setVoice NOTIFY voiceChanged)
    Q_PROPERTY(QString offer READ offer WRITE setOffer NOTIFY offerChanged)
    Q_PROPERTY(QStringList styleAnchors READ styleAnchors NOTIFY styleAnchorsChanged)
    Q_PROPERTY(qint64 version READ version NOTIFY profileChanged)
    Q_PROPERTY(bool relearning READ relearning NOTIFY relearnChanged)
    Q_PROPERTY(bool savedFlash READ savedFlash NOTIFY savedFlashChanged)
    Q_PROPERTY(bool showRelearn READ showRelearn WRITE setShowRelearn NOTIFY relearnChanged)
    Q_PROPERTY(
        QString relearnHandle READ relearnHandle WRITE setRelearnHandle NOTIFY relearnHandleChanged)
    Q_PROPERTY(bool relearnStreaming READ relearnStreaming NOTIFY relearnChanged)
    Q_PROPERTY(QString relearnThoughts READ relearnThoughts NOTIFY relearnThoughtsChanged)
    // What the screen writes, derived here.
    Q_PROPERTY(QString displayHandle READ displayHandle NOTIFY identityChanged)
    Q_PROPERTY(QString badgeInitial READ badgeInitial NOTIFY identityChanged)
    // "@" and the handle, as the header and every post row name the user.
    Q_PROPERTY(QString atHandle READ atHandle NOTIFY identityChanged)
    // The tab's and the relearn panel's fixed texts, by name.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY profileChanged)
    Q_PROPERTY(QString saveTitle READ saveTitle NOTIFY savedFlashChanged)
    // Why the last save did not reach the file; empty when it did.
    Q_PROPERTY(QString saveError READ saveErrorText NOTIFY savedFlashChanged)
    Q_PROPERTY(QString relearnButtonTitle READ relearnButtonTitle NOTIFY relearnChanged)
    Q_PROPERTY(QString relearnPanelTitle READ relearnPanelTitle NOTIFY relearnChanged)
    Q_PROPERTY(QString relearnStatusLine READ relearnStatusLine NOTIFY relearnHandleChanged)
    Q_PROPERTY(bool canStartRelearn READ canStartRelearn NOTIFY relearnHandleChanged)

public:
    // Absent backend: a fixture without a store.
    VoiceProfileModel(std::optional<QuarryBackend> backend,
                      std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);

    const std::optional<UserIdentity>& identity() const { return identity_; }
    QString voice() const { return voice_; }
    void setVoice(const QString& voice);
    QString offer() const { return offer_; }
    void setOffer(const QString& offer);
    QStringList styleAnchors() const { return styleAnchors_; }
    qint64 version() const { return version_; }
    VoiceSource voiceSource() const { return voiceSource_; }
    bool relearning() const { return relearning_; }
    bool savedFlash() const { return savedFlash_; }
    bool showRelearn() const { return showRelearn_; }
    void setShowRelearn(bool shown);
    QString relearnHandle() const { return relearnHandle_; }
    void setRelearnHandle(const QString& handle);
    bool relearnStreaming() const { return relearnStreaming_; }
    QString relearnThoughts() const { return relearnThoughts_; }

    QString displayHandle() const;
    QString badgeInitial() const;
    QString atHandle() const { return QStringLiteral("@") + displayHandle(); }
    static QVariantMap texts();
    QString versionLine() const;
    QString saveTitle() const;
    const std::optional<std::string>& saveError() const { return saveError_; }
    QString saveErrorText() const;
    static constexpr const char* saveFailure = "Couldn't save your voice. Try again.";
    QString relearnButtonTitle() const;
    QString relearnPanelTitle() const;
    QString relearnStatusLine() const;
    bool canStartRelearn() const;

    // The post rows: edit, remove and add by position; a position outside the list is ignored.
    Q_INVOKABLE void setAnchor(int index, const QString& text);
    Q_INVOKABLE void removeAnchor(int index);
    Q_INVOKABLE void addAnchor();

    // Reads the store again; fields with unsaved edits keep them.
    Q_INVOKABLE void reload();
    // The occasions to reload.
    Q_INVOKABLE void tabShown() { reload(); }
    void refreshOnActivate() { reload(); }
    void onboardingEnded() { reload(); }

    void apply(const VoiceProfileResult& result);
    // Writes the edited fields on a worker; "Saved" shows once the file has them.
    Q_INVOKABLE void save();
    Q_INVOKABLE void beginRelearn();
    Q_INVOKABLE void startRelearn();
    void append(const ACPTurnEvent& event);
    void finishRelearn(const VoiceBootstrapResult& result);

Q_SIGNALS:
    void identityChanged();
    void voiceChanged();
    void offerChanged();
    void styleAnchorsChanged();
    void profileChanged();
    void savedFlashChanged();
    void relearnChanged();
    void relearnHandleChanged();
    void relearnThoughtsChanged();

private:
    void setIdentity(std::optional<UserIdentity> identity);
    void takeVoice(const QString& voice);
    void takeOffer(const QString& offer);
    void takeAnchors(const QStringList& anchors);
    void setSavedFlash(bool on);
    void setSaveError(std::optional<std::string> message);
    void setRelearnThoughts(QString thoughts);
    void editedAnchors(QStringList anchors);

    std::optional<QuarryBackend> backend_;
    std::shared_ptr<Clock> clock_;
    std::optional<UserIdentity> identity_;
    QString voice_, offer_;
    QStringList styleAnchors_;
    qint64 version_ = 1;
    VoiceSource voiceSource_ = VoiceSource::bootstrapped;
    // The fields the user changed since they were last read or saved.
    bool voiceEdited_ = false, offerEdited_ = false, anchorsEdited_ = false;
    bool relearning_ = false, savedFlash_ = false, showRelearn_ = false, relearnStreaming_ = false;
    QString relearnHandle_, relearnThoughts_;
    std::optional<std::string> saveError_;
};

} // namespace quarry
