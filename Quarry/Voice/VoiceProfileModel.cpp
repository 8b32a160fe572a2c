/*
 * Holds an editable voice, offer and anchor list beside the store's identity, version and source.
 * User edits come in through setVoice, setOffer and editedAnchors, which mark their field as
 * edited; text from the store or a relearn goes through the take methods, which leave the marks
 * alone. apply fills only unmarked fields, and save sends only marked ones and clears a mark once
 * the text sent is still the text shown. A relearn runs from startRelearn through append for the
 * events to finishRelearn, which ends with a reload.
 */
#include "Quarry/Voice/VoiceProfileModel.h"

#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Voice/VoiceRunText.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

VoiceProfileModel::VoiceProfileModel(std::optional<QuarryBackend> backend,
                                     std::shared_ptr<Clock> clock, QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)) {
    reload();
}

void VoiceProfileModel::setIdentity(std::optional<UserIdentity> identity) {
    if (identity == identity_) return;
    identity_ = std::move(identity);
    Q_EMIT identityChanged();
    // versionLine ends with the handle but notifies through profileChanged, so a new identity has
    // to raise that signal too.
    Q_EMIT profileChanged();
}

void VoiceProfileModel::takeVoice(const QString& voice) {
    if (voice == voice_) return;
    voice_ = voice;
    Q_EMIT voiceChanged();
}

void VoiceProfileModel::takeOffer(const QString& offer) {
    if (offer == offer_) return;
    offer_ = offer;
    Q_EMIT offerChanged();
}

void VoiceProfileModel::takeAnchors(const QStringList& anchors) {
    if (anchors == styleAnchors_) return;
    styleAnchors_ = anchors;
    Q_EMIT styleAnchorsChanged();
}

void VoiceProfileModel::setSavedFlash(bool on) {
    if (on == savedFlash_) return;
    savedFlash_ = on;
    Q_EMIT savedFlashChanged();
}

void VoiceProfileModel::setVoice(const QString& voice) {
    // Checked before the mark is set, so that writing the current text back does not count as an
    // edit and block later store values.
    if (voice == voice_) return;
    voiceEdited_ = true;
    takeVoice(voice);
    setSavedFlash(false);
}

void VoiceProfileModel::setOffer(const QString& offer) {
    if (offer == offer_) return;
    offerEdited_ = true;
    takeOffer(offer);
    setSavedFlash(false);
}

// Shared end of the row operations. The mark covers the whole list, since save sends the anchors
// as one value and not row by row.
void VoiceProfileModel::editedAnchors(QStringList anchors) {
    anchorsEdited_ = true;
    takeAnchors(anchors);
    setSavedFlash(false);
}

void VoiceProfileModel::setAnchor(int index, const QString& text) {
    // A row given its own text again also stops here, so it neither marks the list nor takes
    // "Saved" away.
    if (index < 0 || index >= styleAnchors_.size() || styleAnchors_[index] == text) return;
    // The change is made on a copy because takeAnchors compares against styleAnchors_; edited in
    // place, the two would be equal and no signal would go out.
    auto anchors = styleAnchors_;
    anchors[index] = text;
    editedAnchors(std::move(anchors));
}

void VoiceProfileModel::removeAnchor(int index) {
    if (index < 0 || index >= styleAnchors_.size()) return;
    auto anchors = styleAnchors_;
    anchors.removeAt(index);
    editedAnchors(std::move(anchors));
}

void VoiceProfileModel::addAnchor() {
    auto anchors = styleAnchors_;
    // The empty row is an edit at once, and fromList keeps empty entries, so a save made now sends
    // it as an empty string.
    anchors.push_back(QString());
    editedAnchors(std::move(anchors));
}

void VoiceProfileModel::setShowRelearn(bool shown) {
    if (shown == showRelearn_) return;
    showRelearn_ = shown;
    Q_EMIT relearnChanged();
}

void VoiceProfileModel::setRelearnHandle(const QString& handle) {
    if (handle == relearnHandle_) return;
    relearnHandle_ = handle;
    Q_EMIT relearnHandleChanged();
}

void VoiceProfileModel::setRelearnThoughts(QString thoughts) {
    if (thoughts == relearnThoughts_) return;
    relearnThoughts_ = std::move(thoughts);
    Q_EMIT relearnThoughtsChanged();
}

QString VoiceProfileModel::displayHandle() const {
    return identity_ ? QString::fromStdString(identity_->handle) : QStringLiteral("you");
}

QString VoiceProfileModel::badgeInitial() const {
    const auto handle = displayHandle();
    // Without an identity the handle is "you" and the badge "Y"; "?" appears only for an identity
    // whose handle is empty.
    return handle.isEmpty() ? QStringLiteral("?") : handle.left(1).toUpper();
}

QVariantMap VoiceProfileModel::texts() {
    return {
        {"title", "Your Voice"},
        {"voiceTitle", "How you sound"},
        {"voiceHint", "The tone Grok writes your replies in."},
        {"offerTitle", "What you're selling"},
        {"offerHint", "So your replies can point people to it."},
        {"postsTitle", "Posts Grok learns from"},
        {"postsHint", "Edit or remove anything that's not you — or add your own."},
        {"removePost", "Remove this post"},
        {"addPost", "Add a post"},
        {"relearnExplain", "Confirm the X account to learn from. Change it to relearn from a "
                           "different handle."},
        {"at", "@"},
        {"handlePlaceholder", "yourhandle"},
        {"cancel", "Cancel"},
        {"relearn", "Re-learn"},
        {"connecting", "Connecting to Grok…"},
        {"backgroundNote", "Keeps running if you close this — your voice updates when it lands."},
        {"background", "Run in the background"},
    };
}

// With version_ 3 and no identity the line starts with "Voice v3" and ends with "@you".
QString VoiceProfileModel::versionLine() const {
    const auto source = rawValue(voiceSource_);
    return QStringLiteral("Voice v%1 · %2 · @%3")
        .arg(version_)
        .arg(QString::fromUtf8(source.data(), static_cast<qsizetype>(source.size())))
        .arg(displayHandle());
}

QString VoiceProfileModel::saveTitle() const {
    return savedFlash_ ? QStringLiteral("Saved") : QStringLiteral("Save");
}

QString VoiceProfileModel::relearnButtonTitle() const {
    return relearning_ ? QStringLiteral("Re-learning…") : QStringLiteral("Re-learn my voice");
}

QString VoiceProfileModel::relearnPanelTitle() const {
    return relearnStreaming_ ? QStringLiteral("Re-learning your voice…")
                             : QStringLiteral("Re-learn your voice");
}

QString VoiceProfileModel::relearnStatusLine() const {
    // The cleaned handle is shown, so typing "@ann" still gives a single "@".
    return QStringLiteral("Reading @") + VoiceRunText::cleanedHandle(relearnHandle_) +
           QStringLiteral("'s posts to relearn your voice…");
}

bool VoiceProfileModel::canStartRelearn() const {
    // Cleans the handle as startRelearn does, so both agree that a lone "@" is no handle.
    return !VoiceRunText::cleanedHandle(relearnHandle_).isEmpty();
}

void VoiceProfileModel::reload() {
    if (!backend_) return;
    // The read happens on the calling thread, unlike the write in save, so the fields are filled
    // when the constructor returns.
    apply(backend_->replies().voiceGet());
}

void VoiceProfileModel::apply(const VoiceProfileResult& result) {
    setIdentity(result.identity);
    // Without a profile the shown text and version stay as they are, while the identity has
    // already been replaced, even by none.
    if (!result.profile) return;
    const auto& p = *result.profile;
    if (!voiceEdited_) takeVoice(QString::fromStdString(p.voice));
    if (!offerEdited_) takeOffer(QString::fromStdString(p.offer));
    if (!anchorsEdited_) takeAnchors(VoiceRunText::toList(p.styleAnchors));
    // Taken even when edited fields kept the user's text: the version describes the store, not the
    // edits on screen.
    if (p.version != version_ || p.source != voiceSource_) {
        version_ = p.version;
        voiceSource_ = p.source;
        Q_EMIT profileChanged();
    }
}

void VoiceProfileModel::save() {
    if (!backend_) {
        setSavedFlash(true);
        return;
    }
    // With nothing marked there is nothing to write, and an earlier "Saved" or error stays as it
    // was.
    if (!voiceEdited_ && !offerEdited_ && !anchorsEdited_) return;
    // Only what the user changed: a field left alone keeps whatever the store holds now, also
    // when the command line or an agent changed it meanwhile.
    VoiceUpdateRequest request;
    if (voiceEdited_) request.voice = voice_.toStdString();
    if (offerEdited_) request.offer = offer_.toStdString();
    if (anchorsEdited_) request.styleAnchors = VoiceRunText::fromList(styleAnchors_);
    // Clears the message of an earlier attempt before the new write starts.
    setSaveError(std::nullopt);
    // On a worker: the file's lock may be held by another process for a while.
    AsyncBridge::runWeak(
        this,
        [backend = *backend_, request, now = clock_->now()] {
            return backend.replies().voiceUpdate(request, now);
        },
        [this, sent = request](const VoiceStoreProfileWrite& write) {
            // The marks stay set after a failure, so the next save sends these fields again.
            if (!write.ok()) return setSaveError(saveFailure);
            if (!write.value() || !write.value()->profile) return;
            // A field edited again while the write ran keeps its newer text, unsaved.
            if (sent.voice && *sent.voice == voice_.toStdString()) voiceEdited_ = false;
            if (sent.offer && *sent.offer == offer_.toStdString()) offerEdited_ = false;
            if (sent.styleAnchors && *sent.styleAnchors == VoiceRunText::fromList(styleAnchors_))
                anchorsEdited_ = false;
            // Must follow the clearing of the marks, because apply skips marked fields. If "A" was
            // sent and the user has since typed "AB", the mark stays, apply leaves "AB" alone and
            // the next line keeps "Saved" off.
            apply(*write.value());
            setSavedFlash(!voiceEdited_ && !offerEdited_ && !anchorsEdited_);
        });
}

void VoiceProfileModel::setSaveError(std::optional<std::string> message) {
    if (message == saveError_) return;
    saveError_ = std::move(message);
    // The saveError property notifies through savedFlashChanged; it has no signal of its own.
    Q_EMIT savedFlashChanged();
}

QString VoiceProfileModel::saveErrorText() const {
    return saveError_ ? QString::fromStdString(*saveError_) : QString();
}

void VoiceProfileModel::beginRelearn() {
    setRelearnHandle(identity_ ? QString::fromStdString(identity_->handle) : QString());
    setRelearnThoughts({});
    // Puts the panel back on its first step. relearning_ follows the run itself and is not touched
    // here.
    relearnStreaming_ = false;
    showRelearn_ = true;
    Q_EMIT relearnChanged();
}

void VoiceProfileModel::startRelearn() {
    const auto handle = VoiceRunText::cleanedHandle(relearnHandle_);
    // Both checks come before relearning_ is set, since only finishRelearn clears it and that
    // needs a run to have started.
    if (handle.isEmpty() || !backend_) return;
    relearning_ = true;
    relearnStreaming_ = true;
    Q_EMIT relearnChanged();
    setRelearnThoughts({});
    VoiceRunText::learnVoice(this, *backend_, handle, clock_->now(), &VoiceProfileModel::append,
                             &VoiceProfileModel::finishRelearn);
}

void VoiceProfileModel::append(const ACPTurnEvent& event) {
    // Worked on as a copy so that setRelearnThoughts can see a difference; an answer piece leaves
    // the copy equal and raises no signal.
    auto thoughts = relearnThoughts_;
    VoiceRunText::appendThought(thoughts, event);
    setRelearnThoughts(std::move(thoughts));
}

// The flags are cleared for failed runs as well. After a failure the user's edits and their marks
// survive, and only the reload at the end touches the fields.
void VoiceProfileModel::finishRelearn(const VoiceBootstrapResult& result) {
    relearning_ = false;
    relearnStreaming_ = false;
    showRelearn_ = false;
    Q_EMIT relearnChanged();
    if (result.success && result.generation) {
        // A relearn the user asked for replaces the learnt fields, unsaved edits included.
        voiceEdited_ = offerEdited_ = anchorsEdited_ = false;
        // The take methods are used because setVoice and setOffer would mark the learnt text as a
        // user's edit.
        takeVoice(QString::fromStdString(result.generation->voice));
        takeOffer(QString::fromStdString(result.generation->offer));
        takeAnchors(VoiceRunText::toList(result.generation->styleAnchors));
        // Unlike in apply, a result without an identity keeps the present one.
        if (result.identity) setIdentity(result.identity);
        if (result.profile &&
            (result.profile->version != version_ || result.profile->source != voiceSource_)) {
            version_ = result.profile->version;
            voiceSource_ = result.profile->source;
            Q_EMIT profileChanged();
        }
    }
    // The run may have been overtaken by other writers; fields without edits follow the store.
    reload();
}

} // namespace quarry
