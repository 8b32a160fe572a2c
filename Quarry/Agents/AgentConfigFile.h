#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace quarry {

// One edit of an agent's configuration file, made as the agent itself would not notice: the
// file is written beside the target of a symbolic link (the link stays), keeps its permission
// bits, and is replaced in one rename only if nobody changed it since it was read; a change in
// between makes the edit start again from the new bytes, once.
class AgentConfigFile {
public:
    // What to do with the bytes read (none: no file yet).
    struct Keep {};
    struct Refuse {
        std::string message;
    };
    using Decision = std::variant<std::string, Keep, Refuse>;
    using Edit = std::function<Decision(const std::optional<std::string>& bytes)>;

    // What became of the edit.
    struct Outcome {
        bool written = false;
        // Why nothing could be written; the file keeps its bytes.
        std::optional<std::string> failure;
    };

    // Test seam: runs after the new bytes are synced, just before the check and the rename.
    using BeforeRename = std::function<void(const std::filesystem::path& target)>;

    // The file as given, links followed to the file they lead to (which may not exist yet).
    static std::filesystem::path resolved(const std::filesystem::path& path);

    // Creates the parent folder when needed, reads the file, asks `edit` and writes its text.
    static Outcome apply(const std::filesystem::path& path, const Edit& edit,
                         const BeforeRename& beforeRename = {});

    // Mode of a file the connector creates: agents' files can hold the user's account data.
    static constexpr unsigned newFileMode = 0600;
};

} // namespace quarry
