#include "QuarryEngine/Platform/SessionBus.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "QuarryCore/Platform/LibraryOnDemand.h"

namespace quarry {

// The helpers keep a namespace of their own: this file may be compiled in one unit with others.
namespace sdbus {
namespace {

// The sd-bus functions called here, bound from the library on the first connection; the
// prototypes are the library's own header's.
struct Functions {
    decltype(&::sd_bus_new) busNew = nullptr;
    decltype(&::sd_bus_set_address) setAddress = nullptr;
    decltype(&::sd_bus_set_bus_client) setBusClient = nullptr;
    decltype(&::sd_bus_set_method_call_timeout) setMethodCallTimeout = nullptr;
    decltype(&::sd_bus_start) start = nullptr;
    decltype(&::sd_bus_flush_close_unref) closeBus = nullptr;
    decltype(&::sd_bus_message_new_method_call) newMethodCall = nullptr;
    decltype(&::sd_bus_message_unref) unrefMessage = nullptr;
    decltype(&::sd_bus_message_append_basic) appendBasic = nullptr;
    decltype(&::sd_bus_message_append_strv) appendStrings = nullptr;
    decltype(&::sd_bus_message_open_container) openContainer = nullptr;
    decltype(&::sd_bus_message_close_container) closeContainer = nullptr;
    decltype(&::sd_bus_call) call = nullptr;
    decltype(&::sd_bus_message_peek_type) peekType = nullptr;
    decltype(&::sd_bus_message_read_basic) readBasic = nullptr;
    decltype(&::sd_bus_message_read_strv) readStrings = nullptr;
    decltype(&::sd_bus_message_skip) skip = nullptr;
    decltype(&::sd_bus_error_free) freeError = nullptr;
};

struct Loaded {
    LibraryOnDemand library{"libsystemd.so.0"};
    Functions f;

    Loaded() {
        library.bind("sd_bus_new", f.busNew);
        library.bind("sd_bus_set_address", f.setAddress);
        library.bind("sd_bus_set_bus_client", f.setBusClient);
        library.bind("sd_bus_set_method_call_timeout", f.setMethodCallTimeout);
        library.bind("sd_bus_start", f.start);
        library.bind("sd_bus_flush_close_unref", f.closeBus);
        library.bind("sd_bus_message_new_method_call", f.newMethodCall);
        library.bind("sd_bus_message_unref", f.unrefMessage);
        library.bind("sd_bus_message_append_basic", f.appendBasic);
        library.bind("sd_bus_message_append_strv", f.appendStrings);
        library.bind("sd_bus_message_open_container", f.openContainer);
        library.bind("sd_bus_message_close_container", f.closeContainer);
        library.bind("sd_bus_call", f.call);
        library.bind("sd_bus_message_peek_type", f.peekType);
        library.bind("sd_bus_message_read_basic", f.readBasic);
        library.bind("sd_bus_message_read_strv", f.readStrings);
        library.bind("sd_bus_message_skip", f.skip);
        library.bind("sd_bus_error_free", f.freeError);
    }
};

const Loaded& loaded() {
    static const Loaded once;
    return once;
}

// Only a library with every function is used, so that no call half-works.
const Functions* functions() {
    return loaded().library.complete() ? &loaded().f : nullptr;
}

struct MessageUnref {
    void operator()(sd_bus_message* message) const { functions()->unrefMessage(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

std::uint64_t microseconds(std::chrono::milliseconds timeout) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(timeout.count(), 1)) * 1000;
}

// A D-Bus address value: bytes outside the always-allowed set are written as %XX.
std::string escapedAddressValue(const std::string& value) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                           (c >= 'A' && c <= 'Z') || std::strchr("-_/.\\*", c) != nullptr;
        if (plain && c != 0) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
    }
    return out;
}

int appendString(const Functions& f, sd_bus_message* m, char type, const std::string& text) {
    return f.appendBasic(m, type, text.c_str());
}

int appendHints(const Functions& f, sd_bus_message* m, const SessionBus::Hints& hints) {
    int r = f.openContainer(m, 'a', "{sv}");
    for (const auto& [key, value] : hints) {
        if (r >= 0) r = f.openContainer(m, 'e', "sv");
        if (r >= 0) r = appendString(f, m, 's', key);
        if (const auto* text = std::get_if<std::string>(&value)) {
            if (r >= 0) r = f.openContainer(m, 'v', "s");
            if (r >= 0) r = appendString(f, m, 's', *text);
        } else {
            const std::uint8_t byte = std::get<std::uint8_t>(value);
            if (r >= 0) r = f.openContainer(m, 'v', "y");
            if (r >= 0) r = f.appendBasic(m, 'y', &byte);
        }
        if (r >= 0) r = f.closeContainer(m);
        if (r >= 0) r = f.closeContainer(m);
    }
    if (r >= 0) r = f.closeContainer(m);
    return r;
}

int append(const Functions& f, sd_bus_message* m, const SessionBus::Argument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument))
        return appendString(f, m, 's', *text);
    if (const auto* number = std::get_if<std::uint32_t>(&argument))
        return f.appendBasic(m, 'u', number);
    if (const auto* number = std::get_if<std::int32_t>(&argument))
        return f.appendBasic(m, 'i', number);
    if (const auto* list = std::get_if<std::vector<std::string>>(&argument)) {
        std::vector<char*> pointers;
        for (const auto& item : *list) pointers.push_back(const_cast<char*>(item.c_str()));
        pointers.push_back(nullptr);
        return f.appendStrings(m, pointers.data());
    }
    return appendHints(f, m, std::get<SessionBus::Hints>(argument));
}

// The reply's values of the types read here, in order.
std::vector<SessionBus::Value> values(const Functions& f, sd_bus_message* m) {
    std::vector<SessionBus::Value> out;
    char type = 0;
    const char* contents = nullptr;
    while (f.peekType(m, &type, &contents) > 0) {
        int r = 0;
        if (type == 's') {
            const char* text = nullptr;
            r = f.readBasic(m, 's', &text);
            if (r >= 0) out.emplace_back(std::string(text ? text : ""));
        } else if (type == 'u') {
            std::uint32_t number = 0;
            r = f.readBasic(m, 'u', &number);
            if (r >= 0) out.emplace_back(number);
        } else if (type == 'a' && contents && std::strcmp(contents, "s") == 0) {
            char** list = nullptr;
            r = f.readStrings(m, &list);
            std::vector<std::string> items;
            for (char** item = list; item && *item; ++item) {
                items.emplace_back(*item);
                std::free(*item);
            }
            std::free(list);
            if (r >= 0) out.emplace_back(std::move(items));
        } else {
            r = f.skip(m, nullptr);
        }
        if (r < 0) break;
    }
    return out;
}

SessionBus::Reply failedReply(int code, const std::string& doing) {
    SessionBus::Reply reply;
    reply.timedOut = code == -ETIMEDOUT;
    reply.error = doing + ": " + std::strerror(-code);
    return reply;
}

} // namespace
} // namespace sdbus

std::optional<std::string> SessionBus::Reply::firstString() const {
    if (values.empty()) return std::nullopt;
    if (const auto* text = std::get_if<std::string>(&values.front())) return *text;
    return std::nullopt;
}

void SessionBus::Close::operator()(sd_bus* bus) const {
    sdbus::functions()->closeBus(bus);
}

std::optional<std::string> SessionBus::address(const QuarryEnvironment& environment) {
    if (auto named = environment.nonEmpty("DBUS_SESSION_BUS_ADDRESS")) return named;
    // Where a systemd user session keeps its bus when the variable was not passed on.
    const auto runtime = environment.nonEmpty("XDG_RUNTIME_DIR");
    if (!runtime || !runtime->starts_with('/')) return std::nullopt;
    const std::string socket = *runtime + "/bus";
    struct stat status {};
    if (::stat(socket.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return std::nullopt;
    return "unix:path=" + sdbus::escapedAddressValue(socket);
}

std::variant<SessionBus, std::string> SessionBus::connect(const QuarryEnvironment& environment,
                                                          std::chrono::milliseconds timeout) {
    const auto where = address(environment);
    if (!where) return std::string("no session bus");
    const sdbus::Functions* f = sdbus::functions();
    if (!f) return "libsystemd.so.0 could not be loaded: " + sdbus::loaded().library.problem();
    sd_bus* raw = nullptr;
    if (const int r = f->busNew(&raw); r < 0)
        return "the session bus could not be reached: " + std::string(std::strerror(-r));
    SessionBus bus(raw);
    int r = f->setAddress(raw, where->c_str());
    if (r >= 0) r = f->setBusClient(raw, 1);
    // The bus's greeting is a call too: it must not wait longer than one.
    if (r >= 0) r = f->setMethodCallTimeout(raw, sdbus::microseconds(timeout));
    if (r >= 0) r = f->start(raw);
    if (r < 0) return "the session bus could not be reached: " + std::string(std::strerror(-r));
    return bus;
}

SessionBus::Reply SessionBus::call(const Method& method, const std::vector<Argument>& arguments,
                                   std::chrono::milliseconds timeout) {
    const sdbus::Functions& f = *sdbus::functions();
    sd_bus_message* raw = nullptr;
    int r = f.newMethodCall(bus_.get(), &raw, method.destination.c_str(), method.path.c_str(),
                            method.interface.c_str(), method.member.c_str());
    if (r < 0) return sdbus::failedReply(r, "the call could not be made");
    const sdbus::Message message(raw);
    for (const auto& argument : arguments)
        if (r = sdbus::append(f, raw, argument); r < 0)
            return sdbus::failedReply(r, "an argument could not be sent");

    sd_bus_error error{nullptr, nullptr, 0};
    sd_bus_message* answered = nullptr;
    r = f.call(bus_.get(), raw, sdbus::microseconds(timeout), &error, &answered);
    const sdbus::Message answer(answered);
    Reply reply;
    if (r >= 0) {
        reply.values = sdbus::values(f, answered);
    } else if (error.name) {
        reply.errorName = error.name;
        reply.timedOut = r == -ETIMEDOUT || std::strcmp(error.name, SD_BUS_ERROR_NO_REPLY) == 0 ||
                         std::strcmp(error.name, SD_BUS_ERROR_TIMEOUT) == 0;
        reply.error = std::string(error.name) +
                      (error.message ? ": " + std::string(error.message) : std::string());
    } else {
        reply = sdbus::failedReply(r, "the call failed");
    }
    f.freeError(&error);
    return reply;
}

} // namespace quarry
