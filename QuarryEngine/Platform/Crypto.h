#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarry {

// SHA-256 and secure random values over OpenSSL's libcrypto, which is loaded on the first call
// that needs it (CryptoOnDemand.h); without it such a call throws an error that says so.
struct Crypto {
    using Digest = std::array<std::uint8_t, 32>;

    static Digest sha256(std::string_view bytes);
    // The digest as 64 lower-case hexadecimal digits.
    static std::string sha256Hex(std::string_view bytes);

    // A random version-4 UUID in its canonical lower-case form ("8-4-4-4-12" hex digits).
    static std::string randomUUID();

    // `count` bytes from the system's secure generator; none when it cannot give them.
    static std::optional<std::string> randomBytes(std::size_t count);

    static Digest hmacSha256(std::string_view key, std::string_view message);

    // AES-256-GCM with a 16-byte tag and no additional data. Seal gives the ciphertext followed
    // by the tag; none when `key` is not 32 bytes, `nonce` is empty or the cipher fails.
    static std::optional<std::string> aes256GcmSeal(std::string_view key, std::string_view nonce,
                                                    std::string_view plaintext);
    // The plaintext when `tag` authenticates `ciphertext` under `key` and `nonce`; none otherwise.
    static std::optional<std::string> aes256GcmOpen(std::string_view key, std::string_view nonce,
                                                    std::string_view ciphertext,
                                                    std::string_view tag);
    static constexpr std::size_t gcmTagLength = 16;

    // Whether `signature` (64 bytes) is the Ed25519 signature of `message` under `publicKey`
    // (the raw 32-byte key).
    static bool ed25519Verify(std::string_view publicKey, std::string_view message,
                              std::string_view signature);
};

} // namespace quarry
