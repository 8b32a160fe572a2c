#pragma once

#include "cli/QuarryCLI.h"

namespace quarry {

class QuarryBackend;

// The "store" sub-commands: the lead store in its JSON exchange form, out and back in.
struct StoreCommands {
    using Words = QuarryCLI::Words;

    static int runStoreExport(const Words& words, const QuarryBackend& backend);
    static int runStoreImport(const Words& words, const QuarryBackend& backend);
};

} // namespace quarry
