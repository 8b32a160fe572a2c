/*
 * Holds the crypto wrappers to fixed known answers: sealing gives the ciphertext with the tag
 * behind it, opening takes the two apart, and results are compared as hex text.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

std::string hex(std::string_view bytes) {
    return XAPICredentialStore::hexFromBytes(bytes);
}
std::string bytes(std::string_view hexText) {
    // Dereferenced without a check, so pass well-formed hex.
    return *XAPICredentialStore::bytesFromHex(hexText);
}

// Published answers, so that a vault sealed here opens with any other AES-GCM implementation.
TEST(SealingCrypto, AesGcmAndHmacGiveThePublishedAnswers) {
    std::string key(32, '\0'), nonce(12, '\0');
    // The published AES-GCM known-answer cases 13 and 14 (256-bit key).
    EXPECT_EQ(hex(*Crypto::aes256GcmSeal(key, nonce, "")), "530f8afbc74536b9a963b4f1c4cb738b");
    // Sixteen bytes of plaintext give 32 bytes: the ciphertext, then the 16-byte tag.
    EXPECT_EQ(hex(*Crypto::aes256GcmSeal(key, nonce, std::string(16, '\0'))),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    EXPECT_EQ(Crypto::aes256GcmOpen(key, nonce, bytes("cea7403d4d606b6e074ec5d3baf39d18"),
                                    bytes("d0d1c8a799996bf0265b98b5d48ab919")),
              std::string(16, '\0'));
    // The last ciphertext byte is 19 in place of 18, so the tag no longer fits and no plaintext is
    // given.
    EXPECT_FALSE(Crypto::aes256GcmOpen(key, nonce, bytes("cea7403d4d606b6e074ec5d3baf39d19"),
                                       bytes("d0d1c8a799996bf0265b98b5d48ab919")));
    // A 16-byte key is refused, not taken as a request for AES-128.
    EXPECT_FALSE(Crypto::aes256GcmSeal(std::string(16, 'k'), nonce, "short key"));

    // RFC 4231, test case 2.
    auto mac = Crypto::hmacSha256("Jefe", "what do ya want for nothing?");
    EXPECT_EQ(hex(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size())),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");

    auto a = Crypto::randomBytes(12), b = Crypto::randomBytes(12);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 12u);
    EXPECT_NE(*a, *b);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
