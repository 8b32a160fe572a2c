#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include <boost/json.hpp>

namespace quarry::testing {

// The scripted ACP peer's ACP_PEER_* settings, kept in a file that each agent reads when it
// starts (ACP_PEER_SETTINGS names it). A test changes what the next agent does by changing the
// file, so the environment the client under test was handed never changes.
class PeerSettings {
public:
    explicit PeerSettings(std::filesystem::path file) : file_(std::move(file)) {
        std::filesystem::remove(file_);
    }

    PeerSettings& set(const std::string& name, const std::string& value) {
        values_[name] = value;
        save();
        return *this;
    }
    PeerSettings& unset(const std::string& name) {
        values_.erase(name);
        save();
        return *this;
    }

    // The variable that points the peer at this file, for the environment its client is handed.
    std::pair<std::string, std::string> variable() const {
        return {"ACP_PEER_SETTINGS", file_.string()};
    }
    const std::filesystem::path& file() const { return file_; }

private:
    void save() const {
        boost::json::object object;
        for (const auto& [name, value] : values_) object[name] = value;
        const auto partial = file_.string() + ".partial";
        std::ofstream(partial, std::ios::trunc) << boost::json::serialize(object);
        // Renamed into place, so an agent starting meanwhile reads the old or the new settings.
        std::filesystem::rename(partial, file_);
    }

    std::filesystem::path file_;
    std::map<std::string, std::string> values_;
};

} // namespace quarry::testing
