/*
 * Checks signature verification against known keys, messages and signatures given as hex and
 * decoded to raw bytes by a small helper. The matching triples must verify; a changed message, key
 * or signature, or an input of the wrong length, must give false.
 */
#include <gtest/gtest.h>

#include <string>

#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// The result is dereferenced unchecked, so the literal must be valid hex: 64 digits give a 32-byte
// key, 128 a 64-byte signature.
std::string bytes(std::string_view hexText) {
    return *XAPICredentialStore::bytesFromHex(hexText);
}

// The published Ed25519 answers (the first two test vectors of RFC 8032), so that updates
// signed with any other implementation verify here.
TEST(Ed25519, VerifiesThePublishedSignaturesAndNothingElse) {
    const auto key1 = bytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto sig1 = bytes("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                            "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    const auto key2 = bytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto sig2 = bytes("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
                            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
    EXPECT_TRUE(Crypto::ed25519Verify(key1, "", sig1));
    EXPECT_TRUE(Crypto::ed25519Verify(key2, "\x72", sig2));

    EXPECT_FALSE(Crypto::ed25519Verify(key2, "\x73", sig2));
    EXPECT_FALSE(Crypto::ed25519Verify(key1, "\x72", sig2));
    auto flipped = sig2;
    // One bit of difference is enough to reject.
    flipped[10] ^= 1;
    EXPECT_FALSE(Crypto::ed25519Verify(key2, "\x72", flipped));
    // One byte short, 31 of 32 and then 63 of 64: a plain false, not an error.
    EXPECT_FALSE(Crypto::ed25519Verify(key2.substr(0, 31), "\x72", sig2));
    EXPECT_FALSE(Crypto::ed25519Verify(key2, "\x72", sig2.substr(0, 63)));
    EXPECT_FALSE(Crypto::ed25519Verify("", "", ""));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
