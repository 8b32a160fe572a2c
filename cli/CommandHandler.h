#pragma once

#include <string>
#include <vector>

namespace quarry {

class QuarryBackend;
class QuarryEnvironment;

// What runs one command, and when: before any store is opened (the commands about the program
// itself and the developer commands, which must work without a support folder), or over the
// process's one backend. A plain value, so that the command table is built when the program is.
class CommandHandler {
public:
    using Words = std::vector<std::string>;
    using WithBackend = int (*)(const Words&, const QuarryBackend&);
    using BackendOnly = int (*)(const QuarryBackend&);
    using WordsOnly = int (*)(const Words&);
    using WordsInEnvironment = int (*)(const Words&, const QuarryEnvironment&);
    enum class Stage { beforeStores, withStores };

    constexpr CommandHandler() = default;
    // Over the backend, with the words after the command: most commands.
    constexpr CommandHandler(WithBackend run) : withBackend_(run) {}
    // Over the backend; the words after the command are not read.
    constexpr CommandHandler(BackendOnly run) : backendOnly_(run) {}
    static constexpr CommandHandler beforeStores(WordsOnly run) {
        return CommandHandler(Stage::beforeStores, run);
    }
    // The same, handed the program's environment.
    static constexpr CommandHandler beforeStores(WordsInEnvironment run) {
        CommandHandler handler;
        handler.stage_ = Stage::beforeStores;
        handler.inEnvironment_ = run;
        return handler;
    }
    // Reads no store, yet runs as the store commands do, once the stores are open.
    static constexpr CommandHandler withStoresOpen(WordsOnly run) {
        return CommandHandler(Stage::withStores, run);
    }

    constexpr Stage stage() const { return stage_; }
    constexpr explicit operator bool() const {
        return withBackend_ || backendOnly_ || wordsOnly_ || inEnvironment_;
    }
    /// The exit status; `backend` is null before the stores are opened.
    int operator()(const Words& words, const QuarryBackend* backend,
                   const QuarryEnvironment& environment) const;

private:
    constexpr CommandHandler(Stage stage, WordsOnly run) : stage_(stage), wordsOnly_(run) {}

    Stage stage_ = Stage::withStores;
    WithBackend withBackend_ = nullptr;
    BackendOnly backendOnly_ = nullptr;
    WordsOnly wordsOnly_ = nullptr;
    WordsInEnvironment inEnvironment_ = nullptr;
};

} // namespace quarry
