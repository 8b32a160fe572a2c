#pragma once

#include <optional>
#include <string>
#include <variant>

#include <boost/json/value.hpp>

#include "QuarryCore/JSON/Codec.h"

namespace quarry {

// How a resolved tool is started: an absolute path, the absolute target of a shell alias, or
// its command name inside the user's login shell (so the shell's own alias or function applies).
struct ToolInvocation {
    struct Direct {
        std::string path;
        bool operator==(const Direct&) const = default;
    };
    struct Shim {
        std::string path;
        bool operator==(const Shim&) const = default;
    };
    struct LoginShell {
        std::string commandName;
        bool operator==(const LoginShell&) const = default;
    };

    std::variant<Direct, Shim, LoginShell> value;

    static ToolInvocation direct(std::string path) { return {Direct{std::move(path)}}; }
    static ToolInvocation shim(std::string path) { return {Shim{std::move(path)}}; }
    static ToolInvocation loginShell(std::string commandName) {
        return {LoginShell{std::move(commandName)}};
    }

    // The executable's path; absent for a login-shell invocation.
    std::optional<std::string> resolvedPath() const;

    bool operator==(const ToolInvocation&) const = default;

    // {"direct": {"path": ...}}, {"shim": {"path": ...}} or {"loginShell": {"commandName": ...}}.
    template <class Sink> static void qyEncodeJSON(Sink& sink, const ToolInvocation& v) {
        sink.beginObject();
        std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<C, LoginShell>) {
                    sink.key("loginShell");
                    sink.beginObject();
                    sink.key("commandName");
                    sink.string(c.commandName);
                } else {
                    sink.key(std::is_same_v<C, Direct> ? "direct" : "shim");
                    sink.beginObject();
                    sink.key("path");
                    sink.string(c.path);
                }
                sink.endObject();
            },
            v.value);
        sink.endObject();
    }
    static ToolInvocation qyDecodeJSON(const boost::json::value& v, const json::PathFrame* path);
};

} // namespace quarry
