#pragma once

#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "QuarryCore/Grok/GrokPreferences.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class GrokHealthController;

// The model behind the X API key card: whether a Bearer token is stored and verified, the token
// being typed, its verification and storage, its removal, and the X API harvest mode. The typed
// token lives only in `keyDraft` and is handed only to the verification; it is never logged or
// written anywhere by this class (the vault seals it). Lives on the main thread.
class XAPISettingsController : public QObject {
    Q_OBJECT
    // "disabled", "fallback" or "always".
    Q_PROPERTY(QString mode READ modeName NOTIFY modeChanged)
    Q_PROPERTY(QString keyDraft READ keyDraft WRITE setKeyDraft NOTIFY keyDraftChanged)
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY hasTokenChanged)
    Q_PROPERTY(bool verified READ verified NOTIFY verifiedChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)
    Q_PROPERTY(bool isVerifying READ isVerifying NOTIFY isVerifyingChanged)
    Q_PROPERTY(bool showSetupGuide READ showSetupGuide WRITE setShowSetupGuide NOTIFY
                   showSetupGuideChanged)

public:
    // Refreshes once before returning. `health` is refreshed after every change of routing.
    XAPISettingsController(QuarryBackend backend, GrokHealthController* health,
                           QObject* parent = nullptr);

    XAPIMode mode() const { return mode_; }
    QString modeName() const;
    QString keyDraft() const { return keyDraft_; }
    void setKeyDraft(const QString& text);
    bool hasToken() const { return hasToken_; }
    bool verified() const { return verified_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const;
    bool isVerifying() const { return isVerifying_; }
    bool showSetupGuide() const { return showSetupGuide_; }
    void setShowSetupGuide(bool shown);

    Q_INVOKABLE void refresh();
    // Verifies the trimmed draft with one test search and stores it when it passes; returns at
    // once, `isVerifying` turning false when the answer is in. A blank draft does nothing.
    Q_INVOKABLE void verifyAndSave();
    Q_INVOKABLE void forget();
    // Saves the mode, then shows what is stored; unknown names are ignored.
    Q_INVOKABLE void setMode(const QString& name);
    void setMode(XAPIMode mode);

    static constexpr const char* modeSaveFailure = "Couldn't save the X API mode. Try again.";

Q_SIGNALS:
    void modeChanged();
    void keyDraftChanged();
    void hasTokenChanged();
    void verifiedChanged();
    void lastErrorChanged();
    void isVerifyingChanged();
    void showSetupGuideChanged();

private:
    void publishMode(XAPIMode mode);
    void setHasToken(bool on);
    void setVerified(bool on);
    void setLastError(std::optional<std::string> message);
    void setVerifying(bool on);
    void refreshHealth();

    QuarryBackend backend_;
    GrokHealthController* health_;
    XAPIMode mode_ = XAPIMode::disabled;
    QString keyDraft_;
    bool hasToken_ = false;
    bool verified_ = false;
    std::optional<std::string> lastError_;
    bool isVerifying_ = false;
    bool showSetupGuide_ = false;
};

} // namespace quarry
