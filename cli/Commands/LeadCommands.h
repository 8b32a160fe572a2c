#pragma once

#include <string>

#include "cli/Options.h"
#include "cli/QuarryCLI.h"

namespace quarry {

class QuarryBackend;

// The handlers of the "leads" sub-commands; each takes the words after its sub-command word
// and returns the exit status, or ends the command through a failure (cli/CLIOutput.h).
namespace LeadCommands {

using Words = QuarryCLI::Words;

int runLeadInbox(const Words& words, const QuarryBackend& backend);
int runLeadUpdate(const Words& words, const QuarryBackend& backend);
int runLeadArchive(const Words& words, const QuarryBackend& backend);
int runLeadTag(const Words& words, const QuarryBackend& backend);
int runLeadExport(const Words& words, const QuarryBackend& backend);

int runLeadShow(const Words& words, const QuarryBackend& backend);
int runLeadUnarchive(const Words& words, const QuarryBackend& backend);
int runLeadReplied(const Words& words, const QuarryBackend& backend);
int runLeadAccount(const Words& words, const QuarryBackend& backend);
int runLeadPipelineAudit(const Words& words, const QuarryBackend& backend);

/// Retracts one contact and prints the result ("contact undone: " + id); a failure ends the
/// command with its code (CONTACT_NOT_FOUND when the result carries none). Shared by
/// "contact undo" and "reply commit --action undo".
int undoContact(const std::string& id, const Options& options, const QuarryBackend& backend);

} // namespace LeadCommands

} // namespace quarry
