#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>

namespace quarry {

// A blocking question with two answers; the first button is the default answer.
struct ConfirmPrompt {
    std::string title;
    std::string message;
    std::string confirmTitle;
    std::string cancelTitle;
    // The first button destroys something.
    bool destructive = false;

    bool operator==(const ConfirmPrompt&) const = default;
};

// Asks a prompt and hands the answer (true for the first button) to `answer`, now or later, on
// the main thread.
using Confirmer =
    std::function<void(const ConfirmPrompt& prompt, std::function<void(bool)> answer)>;

// The prompt a model is asking, published for the view's modal dialog until the view answers.
// Lives on the main thread.
class PendingPrompt : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(QString cancelTitle READ cancelTitle NOTIFY changed)
    Q_PROPERTY(bool destructive READ destructive NOTIFY changed)

public:
    explicit PendingPrompt(QObject* parent = nullptr) : QObject(parent) {}

    // A confirmer that shows its prompts here. A prompt asked while another is shown answers
    // the earlier one as cancelled.
    Confirmer confirmer();

    bool shown() const { return prompt_.has_value(); }
    QString title() const;
    QString message() const;
    QString confirmTitle() const;
    QString cancelTitle() const;
    bool destructive() const { return prompt_ && prompt_->destructive; }

    // The view's answer: true for the first button. Nothing while no prompt is shown.
    Q_INVOKABLE void answer(bool confirmed);

Q_SIGNALS:
    void changed();

private:
    std::optional<ConfirmPrompt> prompt_;
    std::function<void(bool)> pending_;
};

} // namespace quarry
