#pragma once

#include <string>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryEngine/Backend/QuarryBackend.h"

#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Grok/ACPTurnEvent.h"

namespace quarry::VoiceRunText {

// A typed handle as a voice run uses it: every "@" removed, then trimmed.
QString cleanedHandle(const QString& typed);
// One streamed event added to the shown thoughts: reasoning as it comes, each tool on a line of
// its own after "→ ", answer pieces never.
void appendThought(QString& thoughts, const ACPTurnEvent& event);

QStringList toList(const std::vector<std::string>& texts);
std::vector<std::string> fromList(const QStringList& texts);

// Saves `handle` as the user's identity and learns its voice, both on a worker (model
// "grok-build", fresh, no offer hint): each
// streamed event, then the result, reaches `receiver` on the main thread in order while it
// lives; once it is gone they are dropped, and the backend still stores what it learnt.
template <class Receiver>
void learnVoice(Receiver* receiver, const QuarryBackend& backend, const QString& handle,
                Timestamp now, void (Receiver::*onEvent)(const ACPTurnEvent&),
                void (Receiver::*onResult)(const VoiceBootstrapResult&)) {
    const auto watch = AsyncBridge::watch(receiver);
    AsyncBridge::runWeak(
        receiver,
        [backend, handle = handle.toStdString(), now, watch, onEvent] {
            // Saved before any Grok work, so that a failed or skipped run still leaves the
            // identity; the learnt voice is saved with it again and says so when that fails.
            (void)backend.replies().voiceSetIdentity(handle);
            const VoiceBootstrapRequest request{handle, std::nullopt,
                                                std::string(GrokDefaults::defaultGrokModel), true};
            return backend.replies().voiceBootstrapStreaming(
                request, now, [watch, onEvent](const ACPTurnEvent& e) {
                    AsyncBridge::postTo(watch, [watch, onEvent, e] {
                        (qobject_cast<Receiver*>(watch->data())->*onEvent)(e);
                    });
                    return true;
                });
        },
        [receiver, onResult](VoiceBootstrapResult result) { (receiver->*onResult)(result); });
}

} // namespace quarry::VoiceRunText
