#pragma once

#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

#include "QuarryCore/Grok/GrokCallBudget.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

class GrokHealthController;

// The user's economy-mode choice (the reduced daily Grok call budget), as stored in the Grok
// preferences. Lives on the main thread.
class GrokEconomyController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool economyMode READ economyMode NOTIFY economyModeChanged)
    // Why the last choice could not be saved; empty when it was.
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY lastErrorChanged)

public:
    // Reads the stored choice before returning. `health` is refreshed after every change.
    GrokEconomyController(QuarryBackend backend, GrokHealthController* health,
                          QObject* parent = nullptr);

    bool economyMode() const { return economyMode_; }
    // The budget in force, as the stored preferences resolve it now.
    GrokCallBudget budget() const;
    const std::optional<std::string>& lastError() const { return lastError_; }
    QString lastErrorText() const;

    Q_INVOKABLE void refresh();
    // Saves the choice on a worker, then shows what is stored and refreshes the Grok health.
    Q_INVOKABLE void setEconomyMode(bool on);

    static constexpr const char* saveFailure = "Couldn't save economy mode. Try again.";

Q_SIGNALS:
    void economyModeChanged();
    void lastErrorChanged();

private:
    void showStored(bool on);
    void setLastError(std::optional<std::string> message);

    QuarryBackend backend_;
    GrokHealthController* health_;
    bool economyMode_ = false;
    std::optional<std::string> lastError_;
};

} // namespace quarry
