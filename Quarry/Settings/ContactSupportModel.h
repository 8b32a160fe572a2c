#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include "Quarry/Settings/LocalSupportReport.h"

namespace quarry {

// The contact-support sheet: the message and reply address being written, and one send at a
// time to the support service, answered in place. Without a service the message is kept in a
// report on this computer instead (no address asked for), which the user can copy or find.
// `reset` empties it for every opening. Lives on the main thread; the send or the write runs
// on a worker.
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
    // No service: the message goes into a report kept here.
    Q_PROPERTY(bool keepsLocally READ keepsLocally NOTIFY changed)
    Q_PROPERTY(QString intro READ intro NOTIFY changed)
    // The line after a send or a write: thanks, the report's place, or what went wrong.
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(bool reportSaved READ reportSaved NOTIFY changed)
    // The report's text can be copied even when its file could not be written.
    Q_PROPERTY(bool canCopyReport READ canCopyReport NOTIFY changed)
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY changed)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    // Blocks for the exchange; whether the service accepted the message.
    using Send =
        std::function<bool(const std::string& message, const std::optional<std::string>& email)>;

    explicit ContactSupportModel(Send send, QObject* parent = nullptr);
    // With `serviceConfigured` false at an opening, the sheet keeps its message in `local`.
    ContactSupportModel(Send send, std::function<bool()> serviceConfigured,
                        std::shared_ptr<const LocalSupportReport> local, QObject* parent = nullptr);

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
    bool keepsLocally() const { return keepsLocally_; }
    QString intro() const;
    QString outcome() const;
    bool reportSaved() const { return report_ && report_->saved(); }
    bool canCopyReport() const { return report_ && !report_->text.empty(); }
    QString copyTitle() const;
    static QVariantMap texts();

    // Sends trimmed copies of both texts (a blank address as none), or writes the report;
    // returns at once.
    Q_INVOKABLE void send();
    // A new sheet: empty texts, no flag set. A send still in flight is answered to no one.
    Q_INVOKABLE void reset();
    // The kept report's text to the pasteboard, and its folder in the file manager.
    Q_INVOKABLE void copyReport();
    Q_INVOKABLE void showReportFile();

Q_SIGNALS:
    void changed();

private:
    Send send_;
    std::function<bool()> serviceConfigured_;
    std::shared_ptr<const LocalSupportReport> local_;
    bool keepsLocally_ = false;
    std::optional<SupportReportFile> report_;
    bool copied_ = false;
    QString message_;
    QString email_;
    bool sending_ = false;
    bool sent_ = false;
    bool failed_ = false;
    // Which opening a send belongs to, so that a reply after a reset is dropped.
    int generation_ = 0;
};

} // namespace quarry
