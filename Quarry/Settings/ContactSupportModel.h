#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace quarry {

// The contact-support sheet: the message and reply address being written, and one send at a
// time to the support service, answered in place. `reset` empties it for every opening.
// Lives on the main thread; the send itself runs on a worker.
class ContactSupportModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(bool sending READ sending NOTIFY changed)
    Q_PROPERTY(bool sent READ sent NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(bool canSend READ canSend NOTIFY changed)
    // The placeholder shows only while the message is exactly empty.
    Q_PROPERTY(bool showPlaceholder READ showPlaceholder NOTIFY changed)
    Q_PROPERTY(QString sendTitle READ sendTitle NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Blocks for the exchange; whether the service accepted the message.
    using Send =
        std::function<bool(const std::string& message, const std::optional<std::string>& email)>;

    explicit ContactSupportModel(Send send, QObject* parent = nullptr);

    QString message() const { return message_; }
    void setMessage(const QString& text);
    QString email() const { return email_; }
    void setEmail(const QString& text);
    bool sending() const { return sending_; }
    bool sent() const { return sent_; }
    bool failed() const { return failed_; }
    bool canSend() const;
    bool showPlaceholder() const { return message_.isEmpty(); }
    QString sendTitle() const;
    static QVariantMap texts();

    // Sends trimmed copies of both texts (a blank address as none); returns at once.
    Q_INVOKABLE void send();
    // A new sheet: empty texts, no flag set. A send still in flight is answered to no one.
    Q_INVOKABLE void reset();

Q_SIGNALS:
    void changed();

private:
    Send send_;
    QString message_;
    QString email_;
    bool sending_ = false;
    bool sent_ = false;
    bool failed_ = false;
    // Which opening a send belongs to, so that a reply after a reset is dropped.
    int generation_ = 0;
};

} // namespace quarry
