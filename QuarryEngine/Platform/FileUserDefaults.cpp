/*
 * Keeps the defaults by reading and rewriting one JSON file. A lookup parses the whole file and
 * decodes one member, while set, remove and compareAndSet all go through update, which takes the
 * lock, reads the file afresh, compares if asked, changes one key and replaces the file. The
 * encoding and decoding must stay in step, because lookups and comparisons see only what decode
 * returns. A failed write comes back as false, without its cause.
 */
#include "QuarryEngine/Platform/FileUserDefaults.h"

#include <cstdio>
#include <system_error>
#include <variant>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/FileLock.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/QuarryPaths.h"

namespace quarry {

namespace {

constexpr std::string_view dateKey = "$date";

// RFC 3339 in UTC with the microseconds, so that a stored time compares as it was.
std::optional<std::string> dateText(Timestamp at) {
    // Splits the time into whole seconds and a rest. A rest of 250 microseconds prints as
    // ".000250" and goes in before the final Z, so a text ending in 10:00:00Z ends in
    // 10:00:00.000250Z.
    const auto whole = at.truncatedToSecond();
    const auto text = whole.rfc3339();
    if (!text) return std::nullopt;
    const auto micros = at.microsecondsSince1970() - whole.microsecondsSince1970();
    if (micros == 0) return text;
    // Exactly the point, six digits and the closing NUL.
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return text->substr(0, text->size() - 1) + fraction + "Z";
}

// How long a write waits for another process's write. A rewrite takes milliseconds, but its
// syncs can take seconds on a busy disk; the stores wait as long.
constexpr std::chrono::milliseconds lockTimeout{30000};

} // namespace

FileUserDefaults::FileUserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path FileUserDefaults::defaultPath(const QuarryEnvironment& environment) {
    const auto config = environment.nonEmpty("XDG_CONFIG_HOME");
    const std::filesystem::path base = config ? std::filesystem::path(*config)
                                              : QuarryPaths::homeDirectory(environment) / ".config";
    return base / "Quarry" / "defaults.json";
}

FileUserDefaults FileUserDefaults::standard(const QuarryEnvironment& environment) {
    return FileUserDefaults(defaultPath(environment));
}

boost::json::value FileUserDefaults::encode(const DefaultsValue& value) {
    return std::visit(
        [](const auto& held) -> boost::json::value {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, Timestamp>) {
                boost::json::object date;
                date[dateKey] = dateText(held).value_or("");
                return date;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return boost::json::value(held.c_str());
            } else {
                // The other alternatives convert to JSON directly. A new alternative that cannot
                // needs a branch of its own here and a matching one in decode.
                return boost::json::value(held);
            }
        },
        value);
}

std::optional<DefaultsValue> FileUserDefaults::decode(const boost::json::value& json) {
    if (json.is_bool()) return json.as_bool();
    if (json.is_int64()) return json.as_int64();
    // The parser yields an unsigned number only above the signed 64-bit range, such as
    // 9223372036854775808, so it is kept as a double, which may round it.
    if (json.is_uint64()) return static_cast<double>(json.as_uint64());
    if (json.is_double()) return json.as_double();
    if (json.is_string()) return std::string(json.as_string());
    if (json.is_object()) {
        const auto& object = json.as_object();
        const auto* date = object.if_contains(dateKey);
        // A date has this one member and no other; an object with a second member, or whose date
        // does not parse, reads as no value.
        if (object.size() != 1 || !date || !date->is_string()) return std::nullopt;
        if (auto at = Timestamp::parseRFC3339AllowingFraction(date->as_string())) return *at;
    }
    return std::nullopt;
}

// A missing file, a failed read, broken JSON and a top level that is no object all give none;
// update reads the file again where it must tell them apart.
std::optional<boost::json::object> FileUserDefaults::readObject() const {
    const auto read = Files::read(file_);
    if (!read.ok()) return std::nullopt;
    boost::json::error_code error;
    auto parsed = boost::json::parse(read.bytes, error);
    if (error || !parsed.is_object()) return std::nullopt;
    return std::move(parsed.as_object());
}

std::optional<DefaultsValue> FileUserDefaults::value(const std::string& key) const {
    const auto object = readObject();
    if (!object) return std::nullopt;
    const auto* held = object->if_contains(key);
    return held ? decode(*held) : std::nullopt;
}

bool FileUserDefaults::set(const std::string& key, const DefaultsValue& value) {
    return update(key, value);
}

bool FileUserDefaults::remove(const std::string& key) {
    return update(key, std::nullopt);
}

bool FileUserDefaults::compareAndSet(const std::string& key,
                                     const std::optional<DefaultsValue>& expected,
                                     const std::optional<DefaultsValue>& desired) {
    // A non-null pointer is what asks for the comparison. An expected value of none then means
    // that the key must have no readable value.
    return update(key, desired, &expected);
}

bool FileUserDefaults::update(const std::string& key, const std::optional<DefaultsValue>& value,
                              const std::optional<DefaultsValue>* expected) {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // The lock sits on a file of its own because each write renames a new file over the defaults,
    // and a lock on the old one would not stop a writer that opens the new one. It is held until
    // this method returns.
    auto lock = FileLock::acquire(file_.string() + ".lock", lockTimeout);
    if (!lock.ok()) return false;

    // Read only once the lock is held, so that keys other processes have just written are carried
    // into the new file.
    auto object = readObject();
    if (expected) {
        // The value as `value(key)` reads it: a form no value has reads as none.
        const auto* held = object ? object->if_contains(key) : nullptr;
        const auto current = held ? decode(*held) : std::nullopt;
        if (current != *expected) return false;
        // The wanted value is already there, so the file is left as it is.
        if (current == value) return true;
    }
    // Also reached when there is no file yet; then nothing is moved aside and the object starts
    // empty.
    if (!object) {
        // Unreadable bytes are kept aside rather than lost under the new file.
        if (Files::read(file_).status == FileReadResult::Status::ok)
            std::filesystem::rename(file_, file_.string() + ".corrupt", ec);
        object.emplace();
    }
    // Removing a key that is not there counts as success and writes no new file.
    if (value)
        (*object)[key] = encode(*value);
    else if (!object->erase(key))
        return true;
    try {
        return Files::writeAtomically(file_, CoreJSON::write(*object)).ok();
    } catch (...) {
        return false;
    }
}

} // namespace quarry
