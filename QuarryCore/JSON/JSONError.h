#pragma once

#include <stdexcept>
#include <string>

namespace quarry::json {

// A document that does not have the expected shape (or is not JSON at all).
struct DecodeError : std::runtime_error {
    DecodeError(const std::string& path, const std::string& reason)
        : std::runtime_error(path.empty() ? reason : path + ": " + reason), path(path) {}
    std::string path;
};

// A value that has no JSON form (a non-finite double, a timestamp outside 0000...9999).
struct EncodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace quarry::json
