/*
 * Cleans typed handles, turns streamed events into the shown thoughts and converts string lists
 * between Qt and the standard library, all without state of its own.
 */
#include "Quarry/Voice/VoiceRunText.h"

namespace quarry::VoiceRunText {

QString cleanedHandle(const QString& typed) {
    QString out = typed;
    // Removed before trimming so that a space behind the "@" goes too: "@ ann" becomes " ann",
    // then "ann".
    out.remove(QLatin1Char('@'));
    return out.trimmed();
}

void appendThought(QString& thoughts, const ACPTurnEvent& event) {
    switch (event.kind) {
    case ACPTurnEvent::Kind::answerDelta:
        return;
    case ACPTurnEvent::Kind::reasoningDelta:
        thoughts += QString::fromStdString(event.text);
        return;
    case ACPTurnEvent::Kind::toolActivity: {
        const auto tool = QString::fromStdString(event.text).trimmed();
        if (tool.isEmpty()) return;
        // Ends a running line of reasoning first; on empty thoughts it would leave a blank line on
        // top.
        if (!thoughts.isEmpty()) thoughts += QLatin1Char('\n');
        thoughts += QStringLiteral("→ ") + tool + QLatin1Char('\n');
        return;
    }
    }
}

QStringList toList(const std::vector<std::string>& texts) {
    QStringList out;
    for (const auto& t : texts) out.push_back(QString::fromStdString(t));
    return out;
}

std::vector<std::string> fromList(const QStringList& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t.toStdString());
    return out;
}

} // namespace quarry::VoiceRunText
