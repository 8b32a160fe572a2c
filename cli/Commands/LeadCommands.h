#pragma once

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

} // namespace LeadCommands

} // namespace quarry
