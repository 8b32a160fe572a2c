#pragma once

#include <string>
#include <vector>

#include <QtCore/QString>
#include <QtCore/QStringList>

#include "QuarryEngine/Grok/ACPTurnEvent.h"

namespace quarry::VoiceRunText {

// A typed handle as a voice run uses it: every "@" removed, then trimmed.
QString cleanedHandle(const QString& typed);
// One streamed event added to the shown thoughts: reasoning as it comes, each tool on a line of
// its own after "→ ", answer pieces never.
void appendThought(QString& thoughts, const ACPTurnEvent& event);

QStringList toList(const std::vector<std::string>& texts);
std::vector<std::string> fromList(const QStringList& texts);

} // namespace quarry::VoiceRunText
