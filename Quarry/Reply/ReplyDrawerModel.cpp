/*
 * Holds the state of one open post's draft and turns user actions into draft requests, a recorded
 * hand-off and change signals. Opening a post resets the state and asks for a first draft; moves,
 * chips and instructions all end in draft, whose answer comes back through applyDraftResult. A
 * request number and the post id together keep late answers out. The hand-off runs on the caller's
 * thread: commitAndCopy records and copies the text, then openOnX opens the address. Setters go
 * through publish with the matching signal, and derived texts are worked out anew on each read.
 */
#include "Quarry/Reply/ReplyDrawerModel.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QTimer>

#include "Quarry/Models/Published.h"
#include "Quarry/Models/RecordVariant.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/Enum.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Backend/ReplyService.h"

namespace quarry {

namespace {

// Named both in the prewarm and in each draft request, so that the model warmed is the one that
// drafts.
constexpr const char* draftModel = "grok-build";

} // namespace

QString replyTimeAgo(Timestamp at, Timestamp now) {
    const double d = now.secondsSince(at);
    // The cast drops the fraction, so an age is rounded down: 7,199 s is 1.99 hours and reads "1h
    // ago", 7,200 s reads "2h ago".
    const auto count = [&](double unit, const char* suffix) {
        return QString::number(static_cast<long long>(d / unit)) + QLatin1String(suffix);
    };
    // Written as a negation so that a negative age, or one that is not a number, also ends here.
    if (!(d >= 60)) return QStringLiteral("just now");
    if (d < 3'600) return count(60, "m ago");
    if (d < 86'400) return count(3'600, "h ago");
    return count(86'400, "d ago");
}

ReplyDrawerModel::ReplyDrawerModel(std::optional<QuarryBackend> backend,
                                   std::shared_ptr<Clock> clock,
                                   std::shared_ptr<Pasteboard> pasteboard,
                                   std::shared_ptr<UrlOpener> opener, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)),
      pasteboard_(std::move(pasteboard)), opener_(std::move(opener)) {
    // The status line has no field of its own: it is computed from these three states, so a change
    // of any of them must announce it too.
    for (auto signal : {&ReplyDrawerModel::draftingChanged, &ReplyDrawerModel::errorChanged,
                        &ReplyDrawerModel::draftChanged})
        connect(this, signal, this, &ReplyDrawerModel::statusLineChanged);
    // "Copied" holds while the draft is the text copied, so it is still said when the user
    // comes back from the post the same press opened.
    connect(this, &ReplyDrawerModel::draftChanged, this, &ReplyDrawerModel::justCopiedChanged);
    // The warning names the handle of the post on show, so it must be read again when the post
    // changes even if the history stays the same.
    connect(this, &ReplyDrawerModel::contextChanged, this,
            &ReplyDrawerModel::contactHistoryChanged);
}

// Replaces whatever was open without needing a close first. The new post is stored before
// contextChanged goes out, so that listeners read the new one, and the rest of the old post's
// state is reset before the first draft is asked for.
void ReplyDrawerModel::open(const std::string& postId, const TweetData& displayPost) {
    postId_ = postId;
    displayPost_ = displayPost;
    copiedDraft_.reset();
    Q_EMIT contextChanged();
    if (draft_) {
        draft_.reset();
        Q_EMIT draftChanged();
    }
    setInstruction({});
    setError(std::nullopt);
    setCommitError(std::nullopt);
    // Published directly, since setMove would start a draft of its own beside the one asked for at
    // the end.
    publish(this, move_, OutreachMove::reply, &ReplyDrawerModel::moveChanged);
    madeHereAt_.reset();
    setContactHistory(std::nullopt);
    setJustCopied(false);
    if (backend_) {
        AsyncBridge::pool().start(
            [backend = *backend_] { backend.replies().prewarmReply(draftModel); });
    }
    // No move is given, so the request leaves it empty and the drawer takes over the move that the
    // answer carries.
    draft(std::nullopt, std::nullopt);
}

// Turns the map into JSON text and decodes that as a post. When it does not decode, nothing opens
// and the drawer stays as it was.
void ReplyDrawerModel::openPost(const QString& postId, const QVariant& displayPost) {
    const auto json = QJsonDocument(QJsonObject::fromVariantMap(displayPost.toMap())).toJson();
    auto post = CoreJSON::tryDecode<TweetData>(std::string_view(json.constData(), json.size()));
    if (post) open(postId.toStdString(), *post);
}

// Asks for a draft in the background; does nothing without an open post or a backend. The backend
// and the request are copied into the work, so the worker never reads this object's fields.
void ReplyDrawerModel::draft(std::optional<OutreachMove> move,
                             std::optional<std::string> instruction) {
    if (!postId_ || !backend_) return;
    setDrafting(true);
    ReplyDraftRequest request{};
    request.postId = *postId_;
    request.move = move;
    request.instruction = instruction;
    // Only an instruction needs the text it is to change. This is the text with the user's edits,
    // since setDraftText writes into the draft itself.
    if (instruction && draft_) request.priorDraft = draft_->text;
    request.model = draftModel;
    request.fresh = true;
    // The number and the id guard different cases. Closing does not raise draftsAsked_, so an
    // answer that arrives after a close is stopped by the post id; an answer from before the same
    // post was reopened has the right id but an old number.
    AsyncBridge::runWeak(
        this, [backend = *backend_, request] { return backend.replies().replyDraft(request); },
        [this, postId = *postId_, asked = ++draftsAsked_](ReplyDraftResult result) {
            // An earlier draft that finishes after a later one is not shown.
            if (asked == draftsAsked_) applyDraftResult(result, postId);
        });
}

void ReplyDrawerModel::applyDraftResult(const ReplyDraftResult& result,
                                        const std::string& forPostId) {
    // Leaves before the drafting flag is touched, since that flag may by now belong to another
    // post's draft.
    if (!postId_ || *postId_ != forPostId) return;
    setDrafting(false);
    if (result.draft) {
        draft_ = result.draft;
        Q_EMIT draftChanged();
        // Takes over the move without setMove, which would answer each draft by asking for
        // another.
        publish(this, move_, result.draft->move, &ReplyDrawerModel::moveChanged);
    }
    // An answer without a history leaves the known one in place, so a redraft does not make the
    // warning vanish.
    if (result.contactHistory) setContactHistory(result.contactHistory);
    if (result.success) return;
    setError(result.error ? result.error->message : std::string("Draft failed."));
}

void ReplyDrawerModel::close() {
    // Read before the reset, so that closing a closed drawer sends no contextChanged.
    const bool wasOpen = isOpen();
    postId_.reset();
    displayPost_.reset();
    if (wasOpen) Q_EMIT contextChanged();
    if (draft_) {
        draft_.reset();
        Q_EMIT draftChanged();
    }
    // An answer still on its way will be dropped by the post check before it could clear this
    // flag, so it is cleared here.
    setDrafting(false);
}

// Redrafts only when publish reports a change, so choosing the current move again costs no
// request. No instruction goes along, and therefore no prior text.
void ReplyDrawerModel::setMove(OutreachMove move) {
    if (!publish(this, move_, move, &ReplyDrawerModel::moveChanged)) return;
    draft(move, std::nullopt);
}

void ReplyDrawerModel::submitInstruction() {
    const auto trimmed = Text::trimWhitespaceAndNewlines(instruction_);
    if (trimmed.empty()) return;
    // The trimmed text is handed over before the field is emptied; an instruction of blanks alone
    // never gets here.
    draft(move_, trimmed);
    setInstruction({});
}

// Without an instruction the request carries no prior draft, so this starts afresh with the
// current move, while rewrite sends the present text along.
void ReplyDrawerModel::regenerate() {
    draft(move_, std::nullopt);
}

void ReplyDrawerModel::rewrite(const QString& instruction) {
    draft(move_, instruction.toStdString());
}

std::optional<std::string> ReplyDrawerModel::contactWarning() const {
    if (!contactHistory_ || !contactHistory_->lastContactedAt) return std::nullopt;
    // Measured against the clock each time, so that the window and the age stay true while the
    // app runs for days.
    const auto now = clock_->now();
    // The limit of 259,200 s is three days, and a contact exactly that old no longer warns. One
    // 172,800 s old gives "2d ago".
    if (now.secondsSince(*contactHistory_->lastContactedAt) >= warningSeconds) return std::nullopt;
    // The store keeps whole seconds, the hand-off's own instant has its fraction.
    if (madeHereAt_ &&
        contactHistory_->lastContactedAt->truncatedToSecond() == madeHereAt_->truncatedToSecond())
        return std::nullopt;
    const std::string handle = displayPost_ ? displayPost_->handle : std::string();
    const std::string who = displayPost_ ? "@" + handle : std::string("this person");
    return "You contacted " + who + " " +
           replyTimeAgo(*contactHistory_->lastContactedAt, now).toStdString() + ". Still want to?";
}

QString ReplyDrawerModel::contactWarningText() const {
    return optionalText(contactWarning());
}

// Without a backend the draft is just copied. Otherwise the commit gets the text as edited, the
// chosen move and the current time, and this call waits for its result.
void ReplyDrawerModel::commitAndCopy() {
    if (!postId_ || !draft_) return;
    if (!backend_) {
        copy(draft_->text);
        return;
    }
    const auto result = backend_->replies().replyCommit(
        ReplyCommitRequest{*postId_, draft_->text, move_}, clock_->now());
    // The service may return its own text to paste; the draft is used when it returns none.
    copy(result.copyText.value_or(draft_->text));
    // The text is copied either way; a contact that was not recorded is said, since the warning
    // would later miss it.
    if (!result.success || result.error)
        setCommitError(result.error ? result.error->message
                                    : std::string("The reply could not be recorded."));
    else
        setCommitError(std::nullopt);
    if (!result.contact) return;
    // Set before the history, whose change signal makes the warning be read again: the other way
    // round, the drawer would warn about the contact just made.
    madeHereAt_ = result.contact->at;
    setContactHistory(backend_->replies().contactHistory(result.contact->accountId));
    Q_EMIT contactRecorded(QString::fromStdString(result.contact->accountId));
}

void ReplyDrawerModel::copy(const std::string& text) {
    pasteboard_->setPlainText(text);
    // Keeps the draft's text, not the text passed in, because a commit may supply a different one
    // and showsCopied compares with the draft.
    copiedDraft_ = draft_ ? std::optional(draft_->text) : std::nullopt;
    setJustCopied(true);
    // Each copy has its own reset, never cancelled: the first one ends the flag.
    QTimer::singleShot(copiedMilliseconds, this, [this] { setJustCopied(false); });
}

void ReplyDrawerModel::openOnX() {
    if (!postId_ || !backend_ || !opener_) return;
    const auto url = backend_->replies().replyOpenURL(*postId_, move_);
    // Having no address ends quietly, as success does; only a refused or failed opening is
    // reported.
    if (!url || opener_->open(*url)) return;
    // Said beside a failed commit of the same hand-off, never in its place.
    const std::string before = commitError_.value_or(std::string());
    // Pressing again after a failure would otherwise add the same sentence each time.
    if (before.find(openFailure) != std::string::npos) return;
    const std::string failure = opener_->explained(openFailure);
    setCommitError(before.empty() ? failure : before + " " + failure);
}

QVariant ReplyDrawerModel::postVariant() const {
    return displayPost_ ? recordVariant(*displayPost_) : QVariant();
}

QString ReplyDrawerModel::draftText() const {
    return draft_ ? QString::fromStdString(draft_->text) : QString();
}

void ReplyDrawerModel::setDraftText(const QString& text) {
    // Equal text sends no signal, so a text field bound both ways does not keep answering its own
    // change.
    if (!draft_ || draft_->text == text.toStdString()) return;
    draft_->text = text.toStdString();
    Q_EMIT draftChanged();
}

QString ReplyDrawerModel::moveName() const {
    const auto raw = rawValue(move_);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

void ReplyDrawerModel::setMoveName(const QString& name) {
    // An unknown name is ignored; a known one takes the same path as setMove and so may start a
    // draft.
    if (auto move = enumFromRaw<OutreachMove>(name.toStdString())) setMove(*move);
}

void ReplyDrawerModel::setInstruction(const QString& text) {
    publish(this, instruction_, text.toStdString(), &ReplyDrawerModel::instructionChanged);
}

QString ReplyDrawerModel::errorText() const {
    return optionalText(error_);
}

QString ReplyDrawerModel::statusLine() const {
    if (isDrafting_) return QString::fromUtf8(draftingText);
    if (error_) return optionalText(error_);
    // With no draft yet the panel keeps its drafting line.
    return draft_ ? QString() : QString::fromUtf8(draftingText);
}

QString ReplyDrawerModel::commitErrorText() const {
    return optionalText(commitError_);
}

void ReplyDrawerModel::setDrafting(bool drafting) {
    publish(this, isDrafting_, drafting, &ReplyDrawerModel::draftingChanged);
}

void ReplyDrawerModel::setError(std::optional<std::string> error) {
    publish(this, error_, std::move(error), &ReplyDrawerModel::errorChanged);
}

void ReplyDrawerModel::setCommitError(std::optional<std::string> error) {
    publish(this, commitError_, std::move(error), &ReplyDrawerModel::commitErrorChanged);
}

void ReplyDrawerModel::setJustCopied(bool copied) {
    publish(this, justCopied_, copied, &ReplyDrawerModel::justCopiedChanged);
}

void ReplyDrawerModel::setContactHistory(std::optional<ContactHistoryResult> history) {
    publish(this, contactHistory_, std::move(history), &ReplyDrawerModel::contactHistoryChanged);
}

// The label is both what the user sees and the key tapChip looks up; the instruction is what goes
// to the drafter.
const std::vector<ReplyDrawerModel::ReplyChip>& ReplyDrawerModel::defaultChips() {
    static const std::vector<ReplyChip> chips = {{"Shorten", "make it shorter"},
                                                 {"Polish", "polish and tighten it"},
                                                 {"More casual", "make it more casual"},
                                                 {"Less salesy", "make it less salesy"}};
    return chips;
}

QStringList ReplyDrawerModel::chipLabels() const {
    QStringList labels;
    for (const auto& chip : defaultChips()) labels << QString::fromUtf8(chip.label);
    labels << QStringLiteral("Regenerate");
    return labels;
}

void ReplyDrawerModel::tapChip(const QString& label) {
    // Compared first because this label is not among the default chips: chipLabels appends it, and
    // both places must spell it alike.
    if (label == QLatin1String("Regenerate")) {
        regenerate();
        return;
    }
    for (const auto& chip : defaultChips())
        if (label == QLatin1String(chip.label)) {
            rewrite(QString::fromUtf8(chip.instruction));
            return;
        }
}

QVariantMap ReplyDrawerModel::texts() {
    return {
        {"title", "Reply"},
        {"instruction", QStringLiteral("Tell Grok\u2026 (or describe your own reply)")},
        {"footer", "Open the post anytime. Copy your draft when it's ready. You post it."},
        {"open", "Open"},
    };
}

QVariantList ReplyDrawerModel::moveOptions() {
    return {QVariantMap{{"value", "reply"}, {"label", "Reply"}},
            QVariantMap{{"value", "quote"}, {"label", "Quote"}}};
}

// An empty map when no post is open. A post without a display name shows its handle as the author
// too.
QVariantMap ReplyDrawerModel::card() const {
    if (!displayPost_) return {};
    const auto& post = *displayPost_;
    const auto handle = "@" + QString::fromStdString(post.handle);
    return {
        {"author", post.displayName ? QString::fromStdString(*post.displayName) : handle},
        {"handle", handle},
        {"verified", post.verified},
        // Every digit, grouped as the locale groups them.
        {"followers", post.authorFollowers
                          ? QLocale().toString(static_cast<qlonglong>(*post.authorFollowers)) +
                                QStringLiteral(" followers")
                          : QString()},
        {"text", QString::fromStdString(post.text)},
    };
}

QString ReplyDrawerModel::suggestion() const {
    if (!draft_) return {};
    // Reads the draft's recommendation, not the chosen move, so the suggestion stays the same when
    // the user picks the other one.
    const auto move = draft_->recommendedMove == OutreachMove::quote ? "Quote" : "Reply";
    return QStringLiteral("Grok suggests ") + QLatin1String(move) + QStringLiteral(": ") +
           QString::fromStdString(draft_->moveReason);
}

bool ReplyDrawerModel::showsCopied() const {
    // The flag covers the moment after a copy, whatever the text. After that the texts decide: an
    // edit brings back "Copy & open", and undoing the edit brings back "Copied".
    return justCopied_ || (draft_ && copiedDraft_ == draft_->text);
}

QString ReplyDrawerModel::copyTitle() const {
    return showsCopied() ? QStringLiteral("Copied") : QStringLiteral("Copy & open");
}

QString ReplyDrawerModel::copyIcon() const {
    return showsCopied() ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
}

} // namespace quarry
