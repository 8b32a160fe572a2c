#pragma once

#include <cstddef>
#include <string_view>

// The few OpenSSL 3 libcrypto functions that Crypto calls, declared here after the library's
// documented interface and bound from libcrypto.so.3 on the first call: most commands hash,
// encrypt and verify nothing, and binding libcrypto at start cost them more than their own work.
namespace quarry::libcrypto {

// The library's own types, only ever handled through pointers.
struct Cipher;
struct CipherContext;
struct Digest;
struct DigestContext;
struct Key;
struct KeyContext;
struct Engine;
struct LibraryContext;

// Control codes of EVP_CIPHER_CTX_ctrl for GCM, and the key type of Ed25519 (its NID).
inline constexpr int gcmSetNonceLength = 0x9;
inline constexpr int gcmGetTag = 0x10;
inline constexpr int gcmSetTag = 0x11;
inline constexpr int ed25519KeyType = 1087;

struct Functions {
    CipherContext* (*cipherContextNew)();
    void (*cipherContextFree)(CipherContext*);
    Cipher* (*cipherFetch)(LibraryContext*, const char* algorithm, const char* properties);
    const Cipher* (*aes256Gcm)();
    int (*cipherContextControl)(CipherContext*, int command, int number, void* pointer);
    int (*encryptInit)(CipherContext*, const Cipher*, Engine*, const unsigned char* key,
                       const unsigned char* nonce);
    int (*encryptUpdate)(CipherContext*, unsigned char* out, int* written, const unsigned char* in,
                         int length);
    int (*encryptFinal)(CipherContext*, unsigned char* out, int* written);
    int (*decryptInit)(CipherContext*, const Cipher*, Engine*, const unsigned char* key,
                       const unsigned char* nonce);
    int (*decryptUpdate)(CipherContext*, unsigned char* out, int* written, const unsigned char* in,
                         int length);
    int (*decryptFinal)(CipherContext*, unsigned char* out, int* written);
    Digest* (*digestFetch)(LibraryContext*, const char* algorithm, const char* properties);
    const Digest* (*sha256)();
    int (*digest)(const void* data, std::size_t length, unsigned char* out, unsigned int* written,
                  const Digest*, Engine*);
    unsigned char* (*hmac)(const Digest*, const void* key, int keyLength, const unsigned char* data,
                           std::size_t length, unsigned char* out, unsigned int* written);
    int (*randomBytes)(unsigned char* out, int count);
    Key* (*newRawPublicKey)(int type, Engine*, const unsigned char* key, std::size_t length);
    void (*keyFree)(Key*);
    DigestContext* (*digestContextNew)();
    void (*digestContextFree)(DigestContext*);
    int (*digestVerifyInit)(DigestContext*, KeyContext**, const Digest*, Engine*, Key*);
    int (*digestVerify)(DigestContext*, const unsigned char* signature, std::size_t length,
                        const unsigned char* message, std::size_t messageLength);
};

// The functions, bound once for the process (thread-safe). Throws std::runtime_error saying that
// `operation` needs libcrypto when the library cannot be loaded or lacks one of them.
const Functions& functions(std::string_view operation);
// The functions when the library could be loaded; none otherwise. Never throws.
const Functions* loadedFunctions();

} // namespace quarry::libcrypto
