/*
 * Calls whichever function the handler was built with; the backend is dereferenced only for the
 * two forms that take one.
 */
#include "cli/CommandHandler.h"

namespace quarry {

int CommandHandler::operator()(const Words& words, const QuarryBackend* backend,
                               const QuarryEnvironment& environment) const {
    if (withBackend_) return withBackend_(words, *backend);
    if (backendOnly_) return backendOnly_(*backend);
    if (inEnvironment_) return inEnvironment_(words, environment);
    return wordsOnly_(words);
}

} // namespace quarry
