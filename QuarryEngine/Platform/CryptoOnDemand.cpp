/*
 * Loads OpenSSL's libcrypto at run time and fills one table with pointers to its C functions. The
 * first call to functions or loadedFunctions builds the table, and later calls share it for the
 * rest of the process. The two differ only when the library is incomplete: functions throws, and
 * loadedFunctions returns null.
 */
#include "QuarryEngine/Platform/CryptoOnDemand.h"

#include "QuarryCore/Platform/LibraryOnDemand.h"

namespace quarry::libcrypto {

namespace {

struct Loaded {
    LibraryOnDemand library{"libcrypto.so.3"};
    Functions f{};

    // Each name must belong to a C function with the signature of the slot it fills, since a
    // lookup by name cannot check types.
    Loaded() {
        library.bind("EVP_CIPHER_CTX_new", f.cipherContextNew);
        library.bind("EVP_CIPHER_CTX_free", f.cipherContextFree);
        library.bind("EVP_CIPHER_fetch", f.cipherFetch);
        library.bind("EVP_aes_256_gcm", f.aes256Gcm);
        library.bind("EVP_CIPHER_CTX_ctrl", f.cipherContextControl);
        library.bind("EVP_EncryptInit_ex", f.encryptInit);
        library.bind("EVP_EncryptUpdate", f.encryptUpdate);
        library.bind("EVP_EncryptFinal_ex", f.encryptFinal);
        library.bind("EVP_DecryptInit_ex", f.decryptInit);
        library.bind("EVP_DecryptUpdate", f.decryptUpdate);
        library.bind("EVP_DecryptFinal_ex", f.decryptFinal);
        library.bind("EVP_MD_fetch", f.digestFetch);
        library.bind("EVP_sha256", f.sha256);
        library.bind("EVP_Digest", f.digest);
        library.bind("HMAC", f.hmac);
        library.bind("RAND_bytes", f.randomBytes);
        library.bind("EVP_PKEY_new_raw_public_key", f.newRawPublicKey);
        library.bind("EVP_PKEY_free", f.keyFree);
        library.bind("EVP_MD_CTX_new", f.digestContextNew);
        library.bind("EVP_MD_CTX_free", f.digestContextFree);
        library.bind("EVP_DigestVerifyInit", f.digestVerifyInit);
        library.bind("EVP_DigestVerify", f.digestVerify);
    }
};

const Loaded& loaded() {
    // A function-local static is built once even when several threads arrive together; the others
    // wait.
    static const Loaded once;
    return once;
}

} // namespace

// A library without one of the functions is not used at all, so no operation half-works.
const Functions& functions(std::string_view operation) {
    if (!loaded().library.complete()) loaded().library.throwUnavailable(operation);
    return loaded().f;
}

const Functions* loadedFunctions() {
    return loaded().library.complete() ? &loaded().f : nullptr;
}

} // namespace quarry::libcrypto
