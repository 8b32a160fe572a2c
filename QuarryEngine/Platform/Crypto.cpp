#include "QuarryEngine/Platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <random>

namespace quarry {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint8_t byte) {
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

} // namespace

Crypto::Digest Crypto::sha256(std::string_view bytes) {
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

std::string Crypto::sha256Hex(std::string_view bytes) {
    std::string out;
    out.reserve(64);
    for (std::uint8_t byte : sha256(bytes)) appendHex(out, byte);
    return out;
}

std::string Crypto::randomUUID() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // The system's generator stands in when OpenSSL's cannot be seeded.
        std::random_device device;
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        appendHex(out, bytes[i]);
    }
    return out;
}

} // namespace quarry
