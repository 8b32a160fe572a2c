#pragma once

// Shared by CommandCatalog.cpp and its rows (CommandCatalog*Rows.h) only: the short names the
// rows are written with.

#include "cli/CommandEntry.h"
#include "cli/CommandHandler.h"
#include "cli/CommandUsage.h"
#include "cli/QuarryCLI.h"

namespace quarry::commandrows {

using A = CommandEntry::Argument;
using H = CommandHandler;
using Q = QuarryCLI;

} // namespace quarry::commandrows
