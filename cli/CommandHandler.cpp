#include "cli/CommandHandler.h"

namespace quarry {

CommandHandler::CommandHandler(int (*run)(const Words&, const QuarryBackend&))
    : run_([run](const Words& words, const QuarryBackend* backend) {
          return run(words, *backend);
      }) {}

CommandHandler::CommandHandler(int (*run)(const QuarryBackend&))
    : run_([run](const Words&, const QuarryBackend* backend) { return run(*backend); }) {}

CommandHandler CommandHandler::beforeStores(int (*run)(const Words&)) {
    CommandHandler handler = withStoresOpen(run);
    handler.stage_ = Stage::beforeStores;
    return handler;
}

CommandHandler CommandHandler::withStoresOpen(int (*run)(const Words&)) {
    CommandHandler handler;
    handler.run_ = [run](const Words& words, const QuarryBackend*) { return run(words); };
    return handler;
}

int CommandHandler::operator()(const Words& words, const QuarryBackend* backend) const {
    return run_(words, backend);
}

} // namespace quarry
