/*
 * Drives first-time setup from entering a handle, through learning a voice, to reviewing the
 * result. start() moves to Building and launches the learning run, giving it append() for progress
 * events and apply() for the outcome. apply() leads on to Confirm or back to EnterHandle, and
 * confirm() saves the reviewed profile before marking the model done. skipToBackground() ends the
 * flow early, after which apply() ignores whatever arrives.
 */
#include "Quarry/Onboarding/OnboardingModel.h"

#include "Quarry/Voice/VoiceRunText.h"
#include "QuarryCore/Setup/SetupReadiness.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

OnboardingModel::OnboardingModel(std::optional<QuarryBackend> backend, std::shared_ptr<Clock> clock,
                                 QObject* parent)
    : QObject(parent), backend_(std::move(backend)), clock_(std::move(clock)) {}

// Like the setters below, it signals only a real change, so a binding that writes the same value
// back causes no further round.
void OnboardingModel::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    Q_EMIT phaseChanged();
}

void OnboardingModel::setHandle(const QString& handle) {
    if (handle == handle_) return;
    handle_ = handle;
    Q_EMIT handleChanged();
}

void OnboardingModel::setVoice(const QString& voice) {
    if (voice == voice_) return;
    voice_ = voice;
    Q_EMIT voiceChanged();
}

void OnboardingModel::setOffer(const QString& offer) {
    if (offer == offer_) return;
    offer_ = offer;
    Q_EMIT offerChanged();
}

QStringList OnboardingModel::shownAnchors() const {
    QStringList out;
    // Only the first three anchors are shown, but confirm() sends the whole list.
    for (qsizetype i = 0; i < std::min<qsizetype>(3, styleAnchors_.size()); ++i)
        out.push_back(QStringLiteral("“") + styleAnchors_[i] + QStringLiteral("”"));
    return out;
}

void OnboardingModel::setError(std::optional<QString> error) {
    if (error == error_) return;
    error_ = std::move(error);
    Q_EMIT errorChanged();
}

void OnboardingModel::setThoughts(QString thoughts) {
    if (thoughts == thoughts_) return;
    thoughts_ = std::move(thoughts);
    Q_EMIT thoughtsChanged();
}

// Nothing here sets done_ back to false, so listeners hear of it once, whichever of confirm() and
// skipToBackground() comes first.
void OnboardingModel::setDone() {
    if (done_) return;
    done_ = true;
    Q_EMIT doneChanged();
}

void OnboardingModel::clearSetupError() {
    if (!setupError_) return;
    setupError_.reset();
    Q_EMIT setupErrorChanged();
}

QString OnboardingModel::cleanedHandle() const {
    return VoiceRunText::cleanedHandle(handle_);
}

QString OnboardingModel::buildingLine() const {
    return QStringLiteral("Reading @") + cleanedHandle() +
           QStringLiteral("'s posts to learn your voice…");
}

QVariantMap OnboardingModel::texts() {
    return {
        {"welcome", "Welcome to Quarry"},
        {"handlePrompt", "What's your X handle? Grok reads your recent posts to learn how you "
                         "write — so every reply already sounds like you."},
        {"at", "@"},
        {"handlePlaceholder", "yourhandle"},
        {"build", "Build my voice"},
        {"connecting", "Connecting to Grok and pulling your recent posts…"},
        {"working", "Grok is working — this can take a minute."},
        {"skip", "Skip — finish in the background"},
        {"confirmTitle", "Here's how you sound"},
        {"confirmDetail", "Edit anything I got wrong — this powers every reply."},
        {"voiceLabel", "YOUR VOICE"},
        {"offerLabel", "WHAT YOU BUILD / SELL"},
        {"anchorsLabel", "STYLE ANCHORS"},
        {"consent", "Send anonymous error reports so we can fix problems fast — never your leads "
                    "or searches."},
        {"enter", "Looks right — enter Quarry"},
    };
}

void OnboardingModel::start() {
    const auto handle = cleanedHandle();
    // A handle that cleans down to nothing starts no run and leaves the phase and any error as
    // they were.
    if (handle.isEmpty()) return;
    // Traces of an earlier attempt must go before the new run: old thoughts would run into the new
    // ones, and a skipped_ still set would make apply() drop the result.
    setError(std::nullopt);
    setThoughts({});
    skipped_ = false;
    setPhase(Phase::Building);
    if (!backend_) return;
    VoiceRunText::learnVoice(this, *backend_, handle, clock_->now(), &OnboardingModel::append,
                             &OnboardingModel::apply);
}

void OnboardingModel::append(const ACPTurnEvent& event) {
    // The text is extended in a copy because setThoughts() compares it with the stored one;
    // appending to thoughts_ directly would make the two equal, and no signal would go out.
    auto thoughts = thoughts_;
    VoiceRunText::appendThought(thoughts, event);
    setThoughts(std::move(thoughts));
}

void OnboardingModel::apply(const VoiceBootstrapResult& result) {
    // After a skip the flow is already done, so a late result, good or bad, must not move the
    // phase or overwrite the fields.
    if (skipped_) return;
    if (result.success && result.generation) {
        setVoice(QString::fromStdString(result.generation->voice));
        setOffer(QString::fromStdString(result.generation->offer));
        styleAnchors_ = VoiceRunText::toList(result.generation->styleAnchors);
        Q_EMIT styleAnchorsChanged();
        // The phase changes last, so whoever reacts to phaseChanged finds the voice, offer and
        // anchors already filled in.
        setPhase(Phase::Confirm);
        return;
    }
    if (result.error) {
        // Errors of the setup class are kept whole in a field of their own, while others are
        // reduced to their message. Either way the user returns to the handle step and can start
        // again.
        if (SetupReadinessRules::isSetupClass(*result.error)) {
            setupError_ = result.error;
            Q_EMIT setupErrorChanged();
        } else {
            setError(QString::fromStdString(result.error->message));
        }
    } else {
        setError(QString::fromUtf8(unreadableVoice));
    }
    setPhase(Phase::EnterHandle);
}

bool OnboardingModel::changesProfile(const VoiceUpdateRequest& request,
                                     const VoiceProfile& stored) {
    // Compared as the store would keep them: trimmed, the anchors cleaned.
    const auto differs = [](const std::optional<std::string>& text, const std::string& kept) {
        // An absent or blank text counts as no change. Otherwise " warm " equals a stored "warm",
        // since the trimming comes before the comparison.
        return text && !Text::isBlank(*text) && Text::trimWhitespaceAndNewlines(*text) != kept;
    };
    // Any one difference is enough. Anchors are passed over only when absent; there is no blank
    // rule for them as there is for the two texts.
    return differs(request.voice, stored.voice) || differs(request.offer, stored.offer) ||
           (request.styleAnchors &&
            VoiceBootstrapGeneration::cleanedAnchors(*request.styleAnchors) != stored.styleAnchors);
}

// Marks the model done only when the stored profile already matches or the write has returned one.
// Without a backend there is nothing to save, and it finishes at once.
void OnboardingModel::confirm() {
    if (backend_) {
        const VoiceUpdateRequest request{voice_.toStdString(), offer_.toStdString(),
                                         VoiceRunText::fromList(styleAnchors_)};
        // A review accepted as learned is no edit: the profile keeps its version and source.
        if (const auto stored = backend_->replies().voiceGet().profile;
            stored && !changesProfile(request, *stored)) {
            setDone();
            return;
        }
        const auto write = backend_->replies().voiceUpdate(request, clock_->now());
        // Nothing stored, or the file not written: the review would be lost, so say so and stay.
        if (!write.ok() || !write.value() || !write.value()->profile) {
            confirmError_ = QString::fromUtf8(unsavedVoice);
            Q_EMIT confirmErrorChanged();
            return;
        }
    }
    // A message from an earlier failed save is cleared before the flow ends.
    if (!confirmError_.isEmpty()) {
        confirmError_.clear();
        Q_EMIT confirmErrorChanged();
    }
    setDone();
}

void OnboardingModel::skipToBackground() {
    // Set before doneChanged goes out, so a result arriving while listeners react is already
    // ignored. The run itself is not stopped here.
    skipped_ = true;
    setDone();
}

} // namespace quarry
