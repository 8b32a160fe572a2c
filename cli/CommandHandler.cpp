#include "cli/CommandHandler.h"

namespace quarry {

int CommandHandler::operator()(const Words& words, const QuarryBackend* backend) const {
    if (withBackend_) return withBackend_(words, *backend);
    if (backendOnly_) return backendOnly_(*backend);
    return wordsOnly_(words);
}

} // namespace quarry
