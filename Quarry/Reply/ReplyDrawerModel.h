#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/Pasteboard.h"
#include "Quarry/Platform/UrlOpener.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contact/OutreachMove.h"
#include "QuarryCore/Post/TweetData.h"
#include "QuarryCore/Reply/ReplyDraft.h"
#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

namespace quarry {

// The contact warning's age: "just now" under a minute (and for a time after `now`), then whole
// minutes, hours or days with " ago"; never a date.
QString replyTimeAgo(Timestamp at, Timestamp now);

// The reply drawer: for one open post at a time it drafts a reply or a quote in the user's voice,
// re-drafts on a move, chip or instruction, warns about a contact in the last three days, and
// hands the text off (commit, copy, open on X). Nothing is posted. Main thread; drafts run on the
// worker pool and a result is applied only while its post is still the open one.
class ReplyDrawerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY contextChanged)
    Q_PROPERTY(QString postId READ postIdText NOTIFY contextChanged)
    Q_PROPERTY(QVariant post READ postVariant NOTIFY contextChanged)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY draftChanged)
    Q_PROPERTY(QString draftText READ draftText WRITE setDraftText NOTIFY draftChanged)
    Q_PROPERTY(QString move READ moveName WRITE setMoveName NOTIFY moveChanged)
    Q_PROPERTY(
        QString instruction READ instructionText WRITE setInstruction NOTIFY instructionChanged)
    Q_PROPERTY(bool isDrafting READ isDrafting NOTIFY draftingChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    // The draft box's line: the drafting note while a draft runs, else the last draft's error,
    // else the drafting note while there is no draft yet, else nothing.
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusLineChanged)
    Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY statusLineChanged)
    // The last hand-off's failures: a commit that recorded no contact (the text was still
    // copied), or a post that could not be opened in the browser.
    Q_PROPERTY(QString commitError READ commitErrorText NOTIFY commitErrorChanged)
    Q_PROPERTY(bool justCopied READ justCopied NOTIFY justCopiedChanged)
    Q_PROPERTY(QString contactWarning READ contactWarningText NOTIFY contactHistoryChanged)
    // The source post card: {"author","handle","verified","followers","text"}; "followers" is
    // empty when the post has no count.
    Q_PROPERTY(QVariantMap card READ card NOTIFY contextChanged)
    // "Grok suggests Reply: …" while there is a draft, else empty.
    Q_PROPERTY(QString suggestion READ suggestion NOTIFY draftChanged)
    // "Copy & open", or "Copied" after a copy while the draft is the text copied.
    Q_PROPERTY(QString copyTitle READ copyTitle NOTIFY justCopiedChanged)
    Q_PROPERTY(QString copyIcon READ copyIcon NOTIFY justCopiedChanged)
    // The rewrite chips' labels, then "Regenerate".
    Q_PROPERTY(QStringList chipLabels READ chipLabels CONSTANT)
    // The panel's fixed words, by key, and the move picker's segments [{"value","label"}].
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(QVariantList moveOptions READ moveOptions CONSTANT)

public:
    static constexpr int copiedMilliseconds = 1600;
    static constexpr double warningSeconds = 259'200;
    static constexpr const char* draftingText = "Drafting in your voice\u2026";
    static constexpr const char* openFailure = "Couldn't open the post in your browser.";

    // Without a backend the drawer is a preview: it resets, copies, and asks nothing.
    ReplyDrawerModel(std::optional<QuarryBackend> backend, std::shared_ptr<Clock> clock,
                     std::shared_ptr<Pasteboard> pasteboard, std::shared_ptr<UrlOpener> opener,
                     QObject* parent = nullptr);

    // Opens `postId` with `displayPost` on show and starts its first draft.
    void open(const std::string& postId, const TweetData& displayPost);
    // The same for a caller that holds the post in its JSON form (a feed row, a lead).
    Q_INVOKABLE void openPost(const QString& postId, const QVariant& displayPost);
    void draft(std::optional<OutreachMove> move, std::optional<std::string> instruction);
    // As the answer to the latest draft asked for `forPostId`.
    void applyDraftResult(const ReplyDraftResult& result, const std::string& forPostId);
    Q_INVOKABLE void close();
    void setMove(OutreachMove move);
    Q_INVOKABLE void submitInstruction();
    // The chips: "Regenerate" without an instruction, a rewrite with its instruction.
    Q_INVOKABLE void regenerate();
    Q_INVOKABLE void rewrite(const QString& instruction);
    // A tapped chip by its label; a label of no chip does nothing.
    Q_INVOKABLE void tapChip(const QString& label);
    std::optional<std::string> contactWarning() const;
    Q_INVOKABLE void commitAndCopy();
    void copy(const std::string& text);
    Q_INVOKABLE void openOnX();
    // "Copy & open": the two steps in one turn.
    Q_INVOKABLE void copyAndOpen() {
        commitAndCopy();
        openOnX();
    }

    bool isOpen() const { return postId_.has_value(); }
    QString postIdText() const { return postId_ ? QString::fromStdString(*postId_) : QString(); }
    QVariant postVariant() const;
    const std::optional<TweetData>& displayPost() const { return displayPost_; }
    bool hasDraft() const { return draft_.has_value(); }
    const std::optional<ReplyDraft>& currentDraft() const { return draft_; }
    QString draftText() const;
    void setDraftText(const QString& text);
    OutreachMove move() const { return move_; }
    QString moveName() const;
    void setMoveName(const QString& name);
    QString instructionText() const { return QString::fromStdString(instruction_); }
    void setInstruction(const QString& text);
    bool isDrafting() const { return isDrafting_; }
    const std::optional<std::string>& error() const { return error_; }
    QString errorText() const;
    QString statusLine() const;
    bool statusIsError() const { return !isDrafting_ && error_.has_value(); }
    QString commitErrorText() const;
    bool justCopied() const { return justCopied_; }
    const std::optional<ContactHistoryResult>& contactHistory() const { return contactHistory_; }
    QString contactWarningText() const;
    QVariantMap card() const;
    QString suggestion() const;
    // "Copied" just after a copy, and while the draft is still the text copied.
    bool showsCopied() const;
    QString copyTitle() const;
    QString copyIcon() const;
    QStringList chipLabels() const;
    static QVariantMap texts();
    static QVariantList moveOptions();

    struct ReplyChip {
        const char* label;
        const char* instruction;
    };
    // "Shorten", "Polish", "More casual", "Less salesy" with what each asks the drafter.
    static const std::vector<ReplyChip>& defaultChips();

Q_SIGNALS:
    void contextChanged();
    void draftChanged();
    void moveChanged();
    void instructionChanged();
    void draftingChanged();
    void errorChanged();
    void statusLineChanged();
    void commitErrorChanged();
    void justCopiedChanged();
    void contactHistoryChanged();
    // A hand-off recorded a contact with the account `accountId`.
    void contactRecorded(const QString& accountId);

private:
    void setDrafting(bool drafting);
    void setError(std::optional<std::string> error);
    void setCommitError(std::optional<std::string> error);
    void setJustCopied(bool copied);
    void setContactHistory(std::optional<ContactHistoryResult> history);

    std::optional<QuarryBackend> backend_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<Pasteboard> pasteboard_;
    std::shared_ptr<UrlOpener> opener_;
    std::optional<std::string> postId_;
    std::optional<TweetData> displayPost_;
    std::optional<ReplyDraft> draft_;
    // The number of drafts asked for: only the answer to the latest is shown, whichever
    // finishes first.
    std::uint64_t draftsAsked_ = 0;
    OutreachMove move_ = OutreachMove::reply;
    std::string instruction_;
    bool isDrafting_ = false;
    std::optional<ContactHistoryResult> contactHistory_;
    // When this opening's own hand-off contacted the account: the warning is about contacts
    // before it, never about the click that made it.
    std::optional<Timestamp> madeHereAt_;
    std::optional<std::string> error_;
    std::optional<std::string> commitError_;
    bool justCopied_ = false;
    // The draft's text as the latest copy took it.
    std::optional<std::string> copiedDraft_;
};

} // namespace quarry
