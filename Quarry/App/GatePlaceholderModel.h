#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace quarry {

// A start-up screen whose own screen is not in this build yet (Grok set-up, voice onboarding):
// it says what it stands for and lets the user go on.
class GatePlaceholderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)
    Q_PROPERTY(QString actionTitle READ actionTitle CONSTANT)
    Q_PROPERTY(bool finished READ finished NOTIFY finishedChanged)

public:
    GatePlaceholderModel(QString title, QString detail, QString actionTitle,
                         QObject* parent = nullptr)
        : QObject(parent), title_(std::move(title)), detail_(std::move(detail)),
          actionTitle_(std::move(actionTitle)) {}

    QString title() const { return title_; }
    QString detail() const { return detail_; }
    QString actionTitle() const { return actionTitle_; }
    bool finished() const { return finished_; }
    void setFinished(bool finished) {
        if (finished == finished_) return;
        finished_ = finished;
        Q_EMIT finishedChanged();
    }
    Q_INVOKABLE void finish() { setFinished(true); }

Q_SIGNALS:
    void finishedChanged();

private:
    QString title_, detail_, actionTitle_;
    bool finished_ = false;
};

} // namespace quarry
