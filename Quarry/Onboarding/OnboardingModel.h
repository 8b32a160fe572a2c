#pragma once

#include <memory>
#include <optional>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include "Quarry/Platform/Clock.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceUpdateRequest.h"
#include "QuarryEngine/Backend/QuarryBackend.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"

namespace quarry {

// First-run onboarding: the user's X handle, saved as the identity before any Grok call; the
// voice learnt through Grok with its reasoning streamed into `thoughts`; the review, and its
// write. A Grok set-up error waits in `setupError` for the root view to hand to the set-up gate.
// Lives on the main thread.
class OnboardingModel : public QObject {
    Q_OBJECT
    // "enterHandle", "building" or "confirm".
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString handle READ handle WRITE setHandle NOTIFY handleChanged)
    Q_PROPERTY(QString voice READ voice WRITE setVoice NOTIFY voiceChanged)
    Q_PROPERTY(QString offer READ offer WRITE setOffer NOTIFY offerChanged)
    Q_PROPERTY(QStringList styleAnchors READ styleAnchors NOTIFY styleAnchorsChanged)
    // The first three anchors in curly quotation marks, as the confirm step shows them.
    Q_PROPERTY(QStringList shownAnchors READ shownAnchors NOTIFY styleAnchorsChanged)
    Q_PROPERTY(QString thoughts READ thoughts NOTIFY thoughtsChanged)
    // Empty when there is none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorChanged)
    // Why the reviewed voice was not stored; the confirm step stays.
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY confirmErrorChanged)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
    Q_PROPERTY(QString cleanedHandle READ cleanedHandle NOTIFY handleChanged)
    Q_PROPERTY(QString buildingLine READ buildingLine NOTIFY handleChanged)
    // The screen's fixed texts, by name.
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    enum class Phase { EnterHandle, Building, Confirm };
    Q_ENUM(Phase)

    // Absent backend: a fixture that never calls the backend or a store.
    OnboardingModel(std::optional<QuarryBackend> backend,
                    std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);

    Phase phase() const { return phase_; }
    QString handle() const { return handle_; }
    void setHandle(const QString& handle);
    QString voice() const { return voice_; }
    void setVoice(const QString& voice);
    QString offer() const { return offer_; }
    void setOffer(const QString& offer);
    QStringList styleAnchors() const { return styleAnchors_; }
    QStringList shownAnchors() const;
    QString thoughts() const { return thoughts_; }
    QString error() const { return error_.value_or(QString()); }
    bool hasError() const { return error_.has_value(); }
    QString confirmError() const { return confirmError_; }
    bool done() const { return done_; }
    const std::optional<ErrorEnvelope>& setupError() const { return setupError_; }
    void clearSetupError();
    QString cleanedHandle() const;
    QString buildingLine() const;
    static QVariantMap texts();

    Q_INVOKABLE void start();
    void append(const ACPTurnEvent& event);
    void apply(const VoiceBootstrapResult& result);
    Q_INVOKABLE void confirm();
    // Whether storing `request` would change what `stored` holds.
    static bool changesProfile(const VoiceUpdateRequest& request, const VoiceProfile& stored);
    Q_INVOKABLE void skipToBackground();

    static constexpr const char* unreadableVoice = "Couldn't read your voice. Try again.";
    static constexpr const char* unsavedVoice = "Couldn't save your voice. Try again.";

Q_SIGNALS:
    void phaseChanged();
    void handleChanged();
    void voiceChanged();
    void offerChanged();
    void styleAnchorsChanged();
    void thoughtsChanged();
    void errorChanged();
    void confirmErrorChanged();
    void doneChanged();
    void setupErrorChanged();

private:
    void setPhase(Phase phase);
    void setError(std::optional<QString> error);
    void setThoughts(QString thoughts);
    void setDone();

    std::optional<QuarryBackend> backend_;
    std::shared_ptr<Clock> clock_;
    Phase phase_ = Phase::EnterHandle;
    QString handle_, voice_, offer_, thoughts_, confirmError_;
    QStringList styleAnchors_;
    std::optional<QString> error_;
    bool done_ = false;
    std::optional<ErrorEnvelope> setupError_;
    bool skipped_ = false;
};

} // namespace quarry
