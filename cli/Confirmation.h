#pragma once

#include <string>

#include "cli/Options.h"

namespace quarry::Confirmation {

/// Whether a question can be put to a person: standard input and standard error are both
/// terminals.
bool canAsk();

/// Before a bulk or destructive change: with "--yes" it goes on; on a terminal `question` is
/// asked (" [y/N] " after it) and anything but yes ends the command, status 1, with nothing
/// changed; off a terminal the command ends as a usage failure (status 2) that names "--yes",
/// since no one is there to answer.
void require(const std::string& question, const Options& options);

/// The answer read from standard input to a question already shown: yes only for "y" or "yes"
/// (any case); no answer within `seconds`, an empty line or the end of input is no.
bool readYes(int seconds);

} // namespace quarry::Confirmation
