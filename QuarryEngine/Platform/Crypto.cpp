/*
 * Wraps OpenSSL's C calls for digests, HMAC, random bytes, AES-256-GCM and Ed25519 checks in
 * functions that work on plain byte strings. Apart from randomUUID, they get the function table
 * from libcrypto::functions, which throws when the library cannot be used. Sealing and opening
 * share startGcm, on a context that lives for one call; the fetched cipher and digest are kept
 * between calls. randomUUID reads the kernel's generator and turns to OpenSSL only if that fails.
 */
#include "QuarryEngine/Platform/Crypto.h"

#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <random>

#include "QuarryEngine/Platform/CryptoOnDemand.h"

namespace quarry {

namespace {

constexpr char hexDigits[] = "0123456789abcdef";

void appendHex(std::string& out, std::uint8_t byte) {
    // High four bits first: 0xAF becomes "af".
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0xF];
}

// Owns one OpenSSL cipher context and frees it on every return path. `ssl` must stay declared
// before `ctx`, whose initializer calls through it. `ctx` is null when the allocation fails;
// startGcm checks for that, and freeing null does nothing.
struct CipherContext {
    const libcrypto::Functions& ssl;
    libcrypto::CipherContext* ctx = ssl.cipherContextNew();
    explicit CipherContext(const libcrypto::Functions& functions) : ssl(functions) {}
    CipherContext(const CipherContext&) = delete;
    CipherContext& operator=(const CipherContext&) = delete;
    ~CipherContext() { ssl.cipherContextFree(ctx); }
};

const unsigned char* bytesOf(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// OpenSSL takes many lengths as int; a larger size would change its value in the cast.
bool fitsInt(std::size_t n) {
    return n <= static_cast<std::size_t>(INT_MAX);
}

// OpenSSL 3 looks an algorithm up by name at every implicit use (EVP_sha256() and the like);
// fetched once, each vault read and digest skips that lookup. Kept for the life of the process.
const libcrypto::Cipher* aes256Gcm(const libcrypto::Functions& ssl) {
    static const libcrypto::Cipher* cipher = [&ssl] {
        const libcrypto::Cipher* fetched = ssl.cipherFetch(nullptr, "AES-256-GCM", nullptr);
        // When the fetch gives null, the older getter's cipher is kept instead for the rest of the
        // process.
        return fetched ? fetched : ssl.aes256Gcm();
    }();
    return cipher;
}

const libcrypto::Digest* sha256Digest(const libcrypto::Functions& ssl) {
    static const libcrypto::Digest* digest = [&ssl] {
        const libcrypto::Digest* fetched = ssl.digestFetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : ssl.sha256();
    }();
    return digest;
}

// Sets the cipher, the nonce length and then key and nonce on a fresh context.
bool startGcm(CipherContext& c, bool encrypt, std::string_view key, std::string_view nonce) {
    if (!c.ctx || key.size() != 32 || nonce.empty() || !fitsInt(nonce.size())) return false;
    auto init = encrypt ? c.ssl.encryptInit : c.ssl.decryptInit;
    // The order matters: the nonce length can be set only once the cipher is chosen, and the nonce
    // must come after it, because its bytes are read at that length. Null arguments leave that
    // part for a later call.
    return init(c.ctx, aes256Gcm(c.ssl), nullptr, nullptr, nullptr) == 1 &&
           c.ssl.cipherContextControl(c.ctx, libcrypto::gcmSetNonceLength,
                                      static_cast<int>(nonce.size()), nullptr) == 1 &&
           init(c.ctx, nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1;
}

// Fills `out` from the kernel's generator, which is as strong as OpenSSL's and ready at once:
// seeding OpenSSL's own costs more than everything else a short command does at start.
bool fillFromKernelRandom(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
        const ssize_t n = ::getrandom(out, count, 0);
        if (n < 0) {
            // A signal can interrupt the wait before any byte arrives; the call is then repeated.
            if (errno == EINTR) continue;
            return false;
        }
        // getrandom may give fewer bytes than asked, so the loop goes on with the rest.
        out += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<std::string> Crypto::randomBytes(std::size_t count) {
    if (!fitsInt(count)) return std::nullopt;
    const auto& ssl = libcrypto::functions("Secure random bytes");
    std::string out(count, '\0');
    if (count > 0 &&
        ssl.randomBytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
        return std::nullopt;
    return out;
}

Crypto::Digest Crypto::hmacSha256(std::string_view key, std::string_view message) {
    const auto& ssl = libcrypto::functions("HMAC-SHA-256");
    Digest digest{};
    unsigned int length = 0;
    ssl.hmac(sha256Digest(ssl), key.data(), static_cast<int>(key.size()), bytesOf(message),
             message.size(), digest.data(), &length);
    return digest;
}

std::optional<std::string> Crypto::aes256GcmSeal(std::string_view key, std::string_view nonce,
                                                 std::string_view plaintext) {
    CipherContext c(libcrypto::functions("AES-256-GCM encryption"));
    if (!fitsInt(plaintext.size()) || !startGcm(c, true, key, nonce)) return std::nullopt;
    // Room for ciphertext and tag in one string: 5 bytes of plaintext give 5 + 16 = 21.
    std::string out(plaintext.size() + gcmTagLength, '\0');
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, finalWritten = 0;
    if (c.ssl.encryptUpdate(c.ctx, dest, &written, bytesOf(plaintext),
                            static_cast<int>(plaintext.size())) != 1 ||
        c.ssl.encryptFinal(c.ctx, dest + written, &finalWritten) != 1)
        return std::nullopt;
    std::size_t cipherLength = static_cast<std::size_t>(written + finalWritten);
    // The tag exists only after encryptFinal, and goes straight behind the ciphertext.
    if (c.ssl.cipherContextControl(c.ctx, libcrypto::gcmGetTag, static_cast<int>(gcmTagLength),
                                   dest + cipherLength) != 1)
        return std::nullopt;
    out.resize(cipherLength + gcmTagLength);
    return out;
}

std::optional<std::string> Crypto::aes256GcmOpen(std::string_view key, std::string_view nonce,
                                                 std::string_view ciphertext,
                                                 std::string_view tag) {
    CipherContext c(libcrypto::functions("AES-256-GCM decryption"));
    if (tag.size() != gcmTagLength || !fitsInt(ciphertext.size()) ||
        !startGcm(c, false, key, nonce))
        return std::nullopt;
    std::string out(ciphertext.size(), '\0');
    auto* dest = reinterpret_cast<unsigned char*>(out.data());
    int written = 0, finalWritten = 0;
    if (c.ssl.decryptUpdate(c.ctx, dest, &written, bytesOf(ciphertext),
                            static_cast<int>(ciphertext.size())) != 1)
        return std::nullopt;
    // OpenSSL takes the expected tag through a non-const pointer; it only reads it.
    std::string expected(tag);
    // decryptFinal compares the tag, so it has to be set before. Until that succeeds the bytes in
    // `out` are unauthenticated; on a mismatch they are dropped and none is returned.
    if (c.ssl.cipherContextControl(c.ctx, libcrypto::gcmSetTag, static_cast<int>(gcmTagLength),
                                   expected.data()) != 1 ||
        c.ssl.decryptFinal(c.ctx, dest + written, &finalWritten) != 1)
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written + finalWritten));
    return out;
}

Crypto::Digest Crypto::sha256(std::string_view bytes) {
    const auto& ssl = libcrypto::functions("SHA-256");
    Digest digest{};
    unsigned int length = 0;
    ssl.digest(bytes.data(), bytes.size(), digest.data(), &length, sha256Digest(ssl), nullptr);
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
    if (!fillFromKernelRandom(bytes.data(), bytes.size())) {
        // loadedFunctions gives null where functions would throw, so a UUID can be made without
        // OpenSSL.
        const libcrypto::Functions* ssl = libcrypto::loadedFunctions();
        if (!ssl || ssl->randomBytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
            // The system's generator stands in when OpenSSL's cannot be seeded.
            std::random_device device;
            for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
        }
    }
    // The high four bits of byte 6 hold the version, 4, and the top two bits of byte 8 the
    // variant, binary 10: 0xFF becomes 0x4F and 0xBF. The other 122 bits stay as drawn.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Hyphens go before bytes 4, 6, 8 and 10, which makes 32 digits and 4 hyphens, the 36
        // reserved.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        appendHex(out, bytes[i]);
    }
    return out;
}

bool Crypto::ed25519Verify(std::string_view publicKey, std::string_view message,
                           std::string_view signature) {
    // Wrong sizes are refused before the library is asked for, so they give false even where it
    // cannot be loaded.
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    const auto& ssl = libcrypto::functions("Ed25519 signature checking");
    std::unique_ptr<libcrypto::Key, decltype(ssl.keyFree)> key(
        ssl.newRawPublicKey(libcrypto::ed25519KeyType, nullptr, bytesOf(publicKey),
                            publicKey.size()),
        ssl.keyFree);
    std::unique_ptr<libcrypto::DigestContext, decltype(ssl.digestContextFree)> ctx(
        ssl.digestContextNew(), ssl.digestContextFree);
    if (!key || !ctx) return false;
    // Ed25519 signs the message itself: no digest is named.
    if (ssl.digestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Only 1 means a match: OpenSSL gives 0 for a wrong signature and may give a negative value on
    // other errors, which as a bool would read as true.
    return ssl.digestVerify(ctx.get(), bytesOf(signature), signature.size(), bytesOf(message),
                            message.size()) == 1;
}

} // namespace quarry
