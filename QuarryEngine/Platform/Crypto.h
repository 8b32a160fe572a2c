#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarry {

// SHA-256 and secure random values over OpenSSL's libcrypto.
struct Crypto {
    using Digest = std::array<std::uint8_t, 32>;

    static Digest sha256(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::string_view bytes);

    // A random version-4 UUID in its canonical lower-case form ("8-4-4-4-12" hex digits).
    static std::string randomUUID();
};

} // namespace quarry
