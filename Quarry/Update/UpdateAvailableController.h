#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace quarry {

// What the update button shows, mirrored from the updater by the app's user driver, which is
// its only writer. Views read the state's texts and call `update()`.
class UpdateAvailableController : public QObject {
    Q_OBJECT
    // "idle", "available", "downloading", "error" or "notice".
    Q_PROPERTY(QString kind READ kind NOTIFY stateChanged)
    // The pill button ("Update", "Retry update") shows; the progress pill shows.
    Q_PROPERTY(bool showsButton READ showsButton NOTIFY stateChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY stateChanged)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY stateChanged)
    Q_PROPERTY(QString buttonHelp READ buttonHelp NOTIFY stateChanged)
    // The theme colour the pill button is filled with.
    Q_PROPERTY(QString buttonTone READ buttonTone NOTIFY stateChanged)
    // The theme colour of the button's title; a notice is not drawn as an offer.
    Q_PROPERTY(QString buttonTextTone READ buttonTextTone NOTIFY stateChanged)
    // A tap only puts the button away: it shows a close mark.
    Q_PROPERTY(bool dismissible READ dismissible NOTIFY stateChanged)
    // Downloading with a progress the pill can draw; otherwise it spins.
    Q_PROPERTY(bool progressKnown READ progressKnown NOTIFY stateChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY stateChanged)
    Q_PROPERTY(double progressFill READ progressFill NOTIFY stateChanged)
    Q_PROPERTY(QString pillHelp READ pillHelp CONSTANT)

public:
    struct Available {
        std::string version;
        std::string note;
        bool operator==(const Available&) const = default;
    };
    // Absent progress: indeterminate.
    struct Downloading {
        std::string version;
        std::optional<double> progress;
        bool operator==(const Downloading&) const = default;
    };
    struct Error {
        std::string message;
        bool operator==(const Error&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    // A message and no offer: the button shows the message and a close mark, its help the next
    // step, and a tap only dismisses it.
    struct Notice {
        std::string message;
        // What the user can do about it; empty when there is nothing to do.
        std::string nextStep = {};
        bool operator==(const Notice&) const = default;
    };
    using State = std::variant<Available, Downloading, Error, Idle, Notice>;

    explicit UpdateAvailableController(QObject* parent = nullptr);

    const State& state() const { return state_; }
    void setState(State state);

    std::function<void()> onUpdate = [] {};
    std::function<void()> onWhatsNew = [] {};
    std::function<void()> onLater = [] {};

    // The update button's tap.
    Q_INVOKABLE void update();

    QString kind() const;
    bool showsButton() const;
    bool showsProgress() const;
    QString buttonTitle() const;
    QString buttonHelp() const;
    QString buttonTone() const;
    QString buttonTextTone() const;
    bool dismissible() const;
    bool progressKnown() const;
    QString progressText() const;
    double progressFill() const;
    QString pillHelp() const;

    // The pill's rules for one progress value. A value that is not finite, or too large to
    // name as a whole percentage, is drawn as no progress at all.
    static bool isShowableProgress(double progress);
    // The nearest whole percentage, halves away from zero, and "%"; not clamped.
    static std::string percentText(double progress);
    // 2.4 up to 6 per cent, then 40 times the progress capped at 1.
    static double fillWidth(double progress);

Q_SIGNALS:
    void stateChanged();

private:
    State state_ = Idle{};
};

} // namespace quarry
