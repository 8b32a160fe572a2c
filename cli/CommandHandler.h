#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarry {

class QuarryBackend;

// What runs one command, and when: before any store is opened (the commands about the program
// itself and the developer commands, which must work without a support folder), or over the
// process's one backend.
class CommandHandler {
public:
    using Words = std::vector<std::string>;
    enum class Stage { beforeStores, withStores };

    CommandHandler() = default;
    // Over the backend, with the words after the command: most commands.
    CommandHandler(int (*run)(const Words&, const QuarryBackend&));
    // Over the backend; the words after the command are not read.
    CommandHandler(int (*run)(const QuarryBackend&));
    static CommandHandler beforeStores(int (*run)(const Words&));
    // Reads no store, yet runs as the store commands do, once the stores are open.
    static CommandHandler withStoresOpen(int (*run)(const Words&));

    Stage stage() const { return stage_; }
    explicit operator bool() const { return static_cast<bool>(run_); }
    /// The exit status; `backend` is null before the stores are opened.
    int operator()(const Words& words, const QuarryBackend* backend) const;

private:
    Stage stage_ = Stage::withStores;
    std::function<int(const Words&, const QuarryBackend*)> run_;
};

} // namespace quarry
