/*
 * Reads a ToolInvocation from an object whose single case key names the way to start the tool and
 * whose value is a nested payload object. The decoder first settles which case is present, then
 * reads that payload's one text member and calls the matching factory. resolvedPath later gives
 * the path for the two cases that carry one.
 */
#include "QuarryCore/Setup/ToolInvocation.h"

namespace quarry {

std::optional<std::string> ToolInvocation::resolvedPath() const {
    if (const auto* d = std::get_if<Direct>(&value)) return d->path;
    if (const auto* s = std::get_if<Shim>(&value)) return s->path;
    return std::nullopt;
}

ToolInvocation ToolInvocation::qyDecodeJSON(const boost::json::value& v,
                                            const json::PathFrame* path) {
    const auto* obj = v.if_object();
    if (!obj) json::fail(path, std::string("expected an object, found ") + json::kindName(v));
    // Keys that name no case are ignored; exactly one case key must remain.
    static constexpr std::string_view caseNames[] = {"direct", "shim", "loginShell"};
    std::string_view found;
    int count = 0;
    for (auto name : caseNames)
        if (obj->contains(boost::json::string_view(name.data(), name.size()))) {
            found = name;
            ++count;
        }
    // Both {} (count 0) and an object with "direct" and "shim" (count 2) fail here, so `found`
    // names a present key below.
    if (count != 1) json::fail(path, "Invalid number of keys found, expected one.");

    const auto& payload = obj->at(boost::json::string_view(found.data(), found.size()));
    // Extends the path by the case key, so errors inside the payload are reported beneath it.
    json::PathFrame frame{path, found};
    const auto* inner = payload.if_object();
    if (!inner)
        json::fail(&frame, std::string("expected an object, found ") + json::kindName(payload));
    std::string text;
    if (found == "loginShell") {
        json::decodeMember(*inner, "commandName", text, &frame);
        return loginShell(std::move(text));
    }
    json::decodeMember(*inner, "path", text, &frame);
    return found == "direct" ? direct(std::move(text)) : shim(std::move(text));
}

} // namespace quarry
