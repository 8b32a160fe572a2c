#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace quarry {

// The settings card of the webhook for new leads, beside mail: the saved address shown with its
// secret parts hidden, the address being typed, and Save, Send test and Forget. The checks and
// the files are those of `quarryctl webhook`; every read and write runs on a worker. Main thread.
class WebhookSettingsController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(bool configured READ configured NOTIFY changed)
    // "Posting new leads to https://hooks.example.com/…", or that none is saved.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY changed)
    // Never the saved address: it is a secret of its own and is not shown back.
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Accent after a success, warn after a refusal or a failure.
    Q_PROPERTY(Tone messageTone READ messageTone NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    enum class Tone { ToneAccent, ToneWarn };
    Q_ENUM(Tone)

    // `supportFolder` holds Settings/webhook.json and the posts kept for retry.
    explicit WebhookSettingsController(std::filesystem::path supportFolder,
                                       QObject* parent = nullptr);
    ~WebhookSettingsController() override;

    static QVariantMap texts();
    bool configured() const { return shownURL_.has_value(); }
    QString statusLine() const;
    QString draft() const { return draft_; }
    void setDraft(const QString& text);
    QString message() const { return message_; }
    Tone messageTone() const { return warns_ ? Tone::ToneWarn : Tone::ToneAccent; }
    bool busy() const { return busy_; }

    // Reads the saved address and the posts waiting for a retry.
    Q_INVOKABLE void refresh();
    // Saves the typed address when it can be used (https, or http to this computer), else says
    // why and writes nothing; the field empties once it is saved.
    Q_INVOKABLE void save();
    // One sample post to the saved address; says whether it was accepted.
    Q_INVOKABLE void test();
    // Removes the address and every post kept for retry.
    Q_INVOKABLE void forget();

Q_SIGNALS:
    void changed();

private:
    struct Read {
        std::optional<std::string> shownURL;
        std::size_t pending = 0;
    };
    struct Outcome {
        Read read;
        std::optional<std::string> error;
        std::string done;
        bool clearDraft = false;
    };
    static Read readFrom(const std::filesystem::path& folder);
    void finish(const Outcome& outcome);

    std::filesystem::path folder_;
    std::optional<std::string> shownURL_;
    std::size_t pending_ = 0;
    QString draft_;
    QString message_;
    bool warns_ = false;
    bool busy_ = false;
};

} // namespace quarry
