#include "QuarryEngine/Platform/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/opensslv.h>
#include <openssl/rand.h>

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <random>

namespace quarry {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint8_t byte) {
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherContext() = default;
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

bool fitsInt(std::size_t n) {
    return n <= static_cast<std::size_t>(INT_MAX);
}

// OpenSSL 3 looks an algorithm up by name at every implicit use (EVP_sha256() and the like);
// fetched once, each vault read and digest skips that lookup. Kept for the life of the process.
const EVP_CIPHER* aes256Gcm() {
#if OPENSSL_VERSION_MAJOR >= 3
    static const EVP_CIPHER* cipher = [] {
        const EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
        return fetched ? fetched : EVP_aes_256_gcm();
    }();
    return cipher;
#else
    return EVP_aes_256_gcm();
#endif
}

const EVP_MD* sha256Digest() {
#if OPENSSL_VERSION_MAJOR >= 3
    static const EVP_MD* digest = [] {
        const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return digest;
#else
    return EVP_sha256();
#endif
}

// Sets the cipher, the nonce length and then key and nonce on a fresh context.
bool startGcm(CipherContext& c, bool encrypt, std::string_view key, std::string_view nonce) {
    if (!c.ctx || key.size() != 32 || nonce.empty() || !fitsInt(nonce.size())) return false;
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    return init(c.ctx, aes256Gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                               nullptr) == 1 &&
           init(c.ctx, nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1;
}

// Fills `out` from the kernel's generator, which is as strong as OpenSSL's and ready at once:
// seeding OpenSSL's own costs more than everything else a short command does at start.
bool fillFromKernelRandom(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<std::string> Crypto::randomBytes(std::size_t count) {
    if (!fitsInt(count)) return std::nullopt;
    std::string out(count, '\0');
    if (count > 0 &&
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

Crypto::Digest Crypto::hmacSha256(std::string_view key, std::string_view message) {
    Digest digest{};
    unsigned int length = 0;
    HMAC(sha256Digest(), key.data(), static_cast<int>(key.size()), bytesOf(message), message.size(),
         digest.data(), &length);
    return digest;
}

std::optional<std::string> Crypto::aes256GcmSeal(std::string_view key, std::string_view nonce,
                                                 std::string_view plaintext) {
    CipherContext c;
    if (!fitsInt(plaintext.size()) || !startGcm(c, true, key, nonce)) return std::nullopt;
    std::string out(plaintext.size() + gcmTagLength, '\0');
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, finalWritten = 0;
    if (EVP_EncryptUpdate(c.ctx, dest, &written, bytesOf(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, dest + written, &finalWritten) != 1)
        return std::nullopt;
    std::size_t cipherLength = static_cast<std::size_t>(written + finalWritten);
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(gcmTagLength),
                            dest + cipherLength) != 1)
        return std::nullopt;
    out.resize(cipherLength + gcmTagLength);
    return out;
}

std::optional<std::string> Crypto::aes256GcmOpen(std::string_view key, std::string_view nonce,
                                                 std::string_view ciphertext,
                                                 std::string_view tag) {
    CipherContext c;
    if (tag.size() != gcmTagLength || !fitsInt(ciphertext.size()) ||
        !startGcm(c, false, key, nonce))
        return std::nullopt;
    std::string out(ciphertext.size(), '\0');
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, finalWritten = 0;
    if (EVP_DecryptUpdate(c.ctx, dest, &written, bytesOf(ciphertext),
                          static_cast<int>(ciphertext.size())) != 1)
        return std::nullopt;
    // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
    std::string expected(tag);
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(gcmTagLength),
                            expected.data()) != 1 ||
        EVP_DecryptFinal_ex(c.ctx, dest + written, &finalWritten) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

Crypto::Digest Crypto::sha256(std::string_view bytes) {
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Digest(), nullptr);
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
    if (!fillFromKernelRandom(bytes.data(), bytes.size()) &&
        RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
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

bool Crypto::ed25519Verify(std::string_view publicKey, std::string_view message,
                           std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(publicKey.data()),
                                    publicKey.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx) return false;
    // Ed25519 signs the message itself: no digest is named.
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

} // namespace quarry
