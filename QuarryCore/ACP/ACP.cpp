/*
 * Writes JSON-RPC 2.0 messages as single lines and sorts incoming ones into the Inbound kinds. The
 * builders wrap their content with request or response and pass it to line, which adds the closing
 * newline. parse goes the other way, deciding by id, error, result and method in that order; the
 * small member readers give nothing for a missing or wrongly typed member, so it can chain them
 * down a path. The choose functions then pick an answer from the options a PermissionRequest
 * carries.
 */
#include "QuarryCore/ACP/ACP.h"

#include <cmath>
#include <limits>

#include <boost/json.hpp>

#include "QuarryCore/JSON/JSONParser.h"
#include "QuarryCore/Text/Text.h"

namespace quarry::ACP {

namespace {

boost::json::string text(std::string_view s) {
    // Boost's serializer copies non-ASCII bytes as they are, so text from callers goes through
    // sanitizedUTF8 first.
    return boost::json::string(Text::sanitizedUTF8(s));
}

// Compact, "/" written plainly, UTF-8 kept: boost's serializer does all three.
std::string line(const boost::json::object& message) {
    try {
        return boost::json::serialize(message) + "\n";
    } catch (...) {
        // The caller still gets a line, though an empty one, which parse reads as no message.
        return "\n";
    }
}

boost::json::object request(std::int64_t id, std::string_view method, boost::json::object params) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

boost::json::object response(std::int64_t id, boost::json::object result) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// A JSON number as a 64-bit integer with any fraction dropped; none when it does not fit.
std::optional<std::int64_t> integerOf(const boost::json::value& v) {
    if (v.is_int64()) return v.get_int64();
    if (v.is_uint64()) {
        if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(v.get_uint64());
    }
    if (v.is_double()) {
        // Truncation goes towards zero: 7.9 gives 7 and -7.9 gives -7. The range test below is
        // written as a negation so that NaN, which fails both comparisons, is turned away before
        // the cast.
        const double d = std::trunc(v.get_double());
        // -2^63 is representable; 2^63 is not, so the upper bound is exclusive.
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> stringMember(const boost::json::object* obj, std::string_view key) {
    if (!obj) return std::nullopt;
    const auto* v = obj->if_contains(key);
    if (!v || !v->is_string()) return std::nullopt;
    return std::string(v->get_string());
}

const boost::json::object* objectMember(const boost::json::object* obj, std::string_view key) {
    // Accepting null is what allows nested calls: the first missing step makes all later ones
    // null.
    if (!obj) return nullptr;
    const auto* v = obj->if_contains(key);
    return v ? v->if_object() : nullptr;
}

// A list whose every element is an object; null otherwise.
const boost::json::array* listOfObjects(const boost::json::object* obj, std::string_view key) {
    if (!obj) return nullptr;
    const auto* v = obj->if_contains(key);
    const auto* list = v ? v->if_array() : nullptr;
    if (!list) return nullptr;
    // One stray element rejects the list as a whole, which lets callers use get_object on each
    // element without a check.
    for (const auto& e : *list)
        if (!e.is_object()) return nullptr;
    return list;
}

std::optional<std::string> extractText(const boost::json::object* u) {
    if (!u) return std::nullopt;
    // The content may be one object with a text, or a list handled below; other shapes give no
    // text.
    if (auto t = stringMember(objectMember(u, "content"), "text")) return t;
    if (const auto* list = listOfObjects(u, "content")) {
        // Items hold their text directly or inside their own content, and those without any are
        // skipped: [{"text":"a"},{"content":{"text":"b"}},{}] gives "a b". If no item has text the
        // result is none, not an empty string.
        std::optional<std::string> joined;
        for (const auto& e : *list) {
            const auto* item = &e.get_object();
            auto t = stringMember(item, "text");
            if (!t) t = stringMember(objectMember(item, "content"), "text");
            if (!t) continue;
            if (joined)
                *joined += " " + *t;
            else
                joined = std::move(t);
        }
        return joined;
    }
    return std::nullopt;
}

SessionUpdate readUpdate(const boost::json::object& message) {
    // If params or update is missing, u is null and the readers below simply find nothing.
    const auto* u = objectMember(objectMember(&message, "params"), "update");
    SessionUpdate out;
    if (auto kind = stringMember(u, "sessionUpdate"))
        out.kind = enumFromRaw<SessionUpdateKind>(*kind);
    out.text = extractText(u);
    out.title = stringMember(u, "title");
    out.status = stringMember(u, "status");
    return out;
}

std::vector<PermissionOption> readOptions(const boost::json::object& message) {
    std::vector<PermissionOption> out;
    if (const auto* list = listOfObjects(objectMember(&message, "params"), "options")) {
        for (const auto& e : *list) {
            const auto* item = &e.get_object();
            auto id = stringMember(item, "optionId");
            // An option is answered by its id, so one without an id is left out; a missing kind is
            // allowed.
            if (!id) continue;
            out.push_back({std::move(*id), stringMember(item, "kind")});
        }
    }
    return out;
}

std::string lowered(const std::optional<std::string>& s) {
    // An absent kind becomes an empty string, which matches none of the words looked for.
    return s ? Text::lowercased(*s) : std::string();
}

// Either the kind or the id is enough, in any letter case: an option without a kind but with the
// id "Allow-Once" names "allow".
bool names(const PermissionOption& o, std::string_view word) {
    return lowered(o.kind).find(word) != std::string::npos ||
           Text::lowercased(o.optionId).find(word) != std::string::npos;
}

} // namespace

std::string initialize(std::int64_t id) {
    return line(request(
        id, "initialize",
        {{"protocolVersion", protocolVersion}, {"clientCapabilities", boost::json::object()}}));
}

std::string sessionNew(std::int64_t id, std::string_view cwd) {
    return line(
        request(id, "session/new", {{"cwd", text(cwd)}, {"mcpServers", boost::json::array()}}));
}

std::string sessionPrompt(std::int64_t id, std::string_view sessionId, std::string_view prompt) {
    boost::json::object block{{"type", "text"}, {"text", text(prompt)}};
    return line(request(
        id, "session/prompt",
        {{"sessionId", text(sessionId)}, {"prompt", boost::json::array{std::move(block)}}}));
}

std::string emptyResult(std::int64_t id) {
    return line(response(id, boost::json::object()));
}

std::string permissionResult(std::int64_t id, std::string_view optionId) {
    // "outcome" appears twice by design of the message: the outer one is the member of the result,
    // the inner one says which outcome it is.
    boost::json::object outcome{{"outcome", "selected"}, {"optionId", text(optionId)}};
    return line(response(id, {{"outcome", std::move(outcome)}}));
}

std::string permissionAllowOnce(std::int64_t id) {
    return permissionResult(id, "allow-once");
}

std::string permissionCancelled(std::int64_t id) {
    return line(response(id, {{"outcome", boost::json::object{{"outcome", "cancelled"}}}}));
}

std::optional<std::string> chooseAllowOption(const std::vector<PermissionOption>& options) {
    if (options.empty()) return std::nullopt;
    // The words form the outer loop, so their order beats the order of the options: with
    // allow_always listed before allow_once, allow_once is still chosen.
    for (std::string_view exact : {"allow_once", "allow_always"})
        for (const auto& o : options)
            if (lowered(o.kind) == exact) return o.optionId;
    for (const auto& o : options)
        if (names(o, "allow")) return o.optionId;
    return options.front().optionId;
}

std::optional<std::string> chooseRejectOption(const std::vector<PermissionOption>& options) {
    for (std::string_view exact : {"reject_once", "reject_always"})
        for (const auto& o : options)
            if (lowered(o.kind) == exact) return o.optionId;
    // An option that also speaks of allowing is never taken for a refusal.
    for (const auto& o : options)
        if (names(o, "reject") && !names(o, "allow")) return o.optionId;
    // There is no fallback to the first option here; none tells permissionRefusal to answer with a
    // cancellation.
    return std::nullopt;
}

std::string permissionRefusal(std::int64_t id, const std::vector<PermissionOption>& options) {
    // With only an allow_once option on offer nothing is chosen, and the request is answered as
    // cancelled.
    if (auto chosen = chooseRejectOption(options)) return permissionResult(id, *chosen);
    return permissionCancelled(id);
}

std::optional<Inbound> parse(std::string_view raw) {
    const std::string trimmed = Text::trimWhitespaceAndNewlines(raw);
    if (trimmed.empty()) return std::nullopt;
    boost::json::value parsed;
    try {
        parsed = json::parse(trimmed);
    } catch (...) {
        return std::nullopt;
    }
    const auto* message = parsed.if_object();
    if (!message || message->empty()) return std::nullopt;

    std::optional<std::int64_t> id;
    // An id that integerOf cannot take, such as a string, counts as no id, and the message is then
    // judged by its method alone.
    if (const auto* v = message->if_contains("id")) id = integerOf(*v);
    const auto method = stringMember(message, "method");

    if (id) {
        // Looked at before the result, so a message with both is a Failure; an "error" of null is
        // not an object and lets the result through.
        if (const auto* error = objectMember(message, "error")) {
            // The code stays 0 when it is missing or not a number, and a missing message becomes
            // an empty one.
            Failure f{*id, 0, stringMember(error, "message").value_or("")};
            if (const auto* code = error->if_contains("code")) {
                if (code->is_number()) {
                    // A code too large for 64 bits keeps its sign at the nearest end.
                    f.code = integerOf(*code).value_or(
                        code->to_number<double>() < 0 ? std::numeric_limits<std::int64_t>::min()
                                                      : std::numeric_limits<std::int64_t>::max());
                }
            }
            return f;
        }
        // The presence of the member is enough: a null result still gives a Result, only without a
        // session id.
        if (const auto* result = message->if_contains("result"))
            return Result{*id, stringMember(result->if_object(), "sessionId")};
        // A method together with an id is a request from the other side, so the id is handed on
        // for the reply.
        if (method) {
            if (*method == "session/request_permission")
                return PermissionRequest{
                    *id, readOptions(*message),
                    stringMember(objectMember(objectMember(message, "params"), "toolCall"),
                                 "kind")};
            return ServerRequest{*id, *method};
        }
        return std::nullopt;
    }
    if (!method) return std::nullopt;
    // The update is accepted under its plain name and under the same name prefixed with
    // vendorDomain.
    if (*method == "session/update" || *method == std::string(vendorDomain) + "/session/update")
        return Update{readUpdate(*message)};
    // Other notifications give a value and not none, so a caller can tell them from input that
    // could not be read.
    return Other{};
}

} // namespace quarry::ACP
