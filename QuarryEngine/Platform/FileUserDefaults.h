#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "QuarryCore/Environment/QuarryEnvironment.h"
#include "QuarryEngine/Platform/UserDefaults.h"

namespace quarry {

// The user defaults in one JSON object file. Strings, Booleans and numbers are JSON values; a
// date is {"$date": "<RFC 3339, UTC>"}. Nothing is cached: each read parses the file again and
// each write is a read-merge-write under an exclusive lock beside the file, replaced in one
// rename, since the window and the windowless pass write keys of their own at the same time; a
// compare-and-set compares under the same lock.
// An unreadable file reads as empty; a write over one keeps it aside as "<name>.corrupt".
class FileUserDefaults : public UserDefaults {
public:
    explicit FileUserDefaults(std::filesystem::path file);

    // $XDG_CONFIG_HOME/Quarry/defaults.json, else ~/.config/Quarry/defaults.json, by the
    // environment's variables.
    static std::filesystem::path defaultPath(const QuarryEnvironment& environment);
    // The defaults of the environment's user at the default path.
    static FileUserDefaults standard(const QuarryEnvironment& environment);

    std::optional<DefaultsValue> value(const std::string& key) const override;
    bool set(const std::string& key, const DefaultsValue& value) override;
    bool remove(const std::string& key) override;
    // The comparison and the write under the one exclusive lock every write takes.
    bool compareAndSet(const std::string& key, const std::optional<DefaultsValue>& expected,
                       const std::optional<DefaultsValue>& desired) override;

    const std::filesystem::path& path() const { return file_; }

    // The file's JSON form of a value, and back (none for a form no value has).
    static boost::json::value encode(const DefaultsValue& value);
    static std::optional<DefaultsValue> decode(const boost::json::value& json);

private:
    // Sets or removes the key under the lock; when `expected` is given, only if the key's
    // value is that now.
    bool update(const std::string& key, const std::optional<DefaultsValue>& value,
                const std::optional<DefaultsValue>* expected = nullptr);
    std::optional<boost::json::object> readObject() const;

    std::filesystem::path file_;
};

} // namespace quarry
