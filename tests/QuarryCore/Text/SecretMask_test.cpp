/*
 * Checks that a secret is replaced in a message whichever way the message spells it: whole, in
 * another letter case, or with its leading prefix dropped. Each row goes through masked with "*"
 * as the replacement, and rows where the text must come back unchanged guard against hiding
 * ordinary words.
 */
#include <gtest/gtest.h>

#include <string>

#include "QuarryCore/Text/SecretMask.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

struct MaskCase {
    const char* name;
    const char* secret;
    const char* text;
    const char* expected;
};

TEST(SecretMask, EveryFormOfTheSecretIsHidden) {
    // Matches count only at token edges: for the secret "t", the letters inside "unsupported" stay
    // and the lone "t" at the end becomes "*". A remainder after the prefix is hidden only if it
    // is long enough, so "abc" from "sk-abc" stays. Two touching copies collapse into a single
    // "*".
    const MaskCase cases[] = {
        {"whole", "sk-AbCdEf0123456789", "bad key sk-AbCdEf0123456789.", "bad key *."},
        {"another case", "sk-AbCdEf0123456789", "key SK-ABCDEF0123456789 refused", "key * refused"},
        {"without its prefix", "sk-AbCdEf0123456789", "token AbCdEf0123456789 unknown",
         "token * unknown"},
        {"without a two-word prefix", "sk-proj-AbCdEf0123456789",
         "proj-abcdef0123456789 / AbCdEf0123456789", "* / *"},
        {"an underscore prefix", "gsk_AbCdEf0123456789", "AbCdEf0123456789", "*"},
        {"twice, touching", "sk-AbCdEf0123456789", "sk-AbCdEf0123456789sk-AbCdEf0123456789", "*"},
        {"a short tail stays", "sk-abc", "abc is a word; sk-abc is not", "abc is a word; * is not"},
        {"no prefix to drop", "AbCdEf0123456789", "x abcdef0123456789 y", "x * y"},
        {"absent", "sk-AbCdEf0123456789", "HTTP 401: unauthorized", "HTTP 401: unauthorized"},
        {"a short key inside words stays", "t", "unsupported URL: t", "unsupported URL: *"},
        {"inside a longer token stays", "AbCdEf0123456789", "xAbCdEf0123456789 AbCdEf0123456789",
         "xAbCdEf0123456789 *"},
        {"quoted after an equals sign", "AbCdEf0123456789", "token=AbCdEf0123456789&x=1",
         "token=*&x=1"},
        {"empty secret", "", "HTTP 401", "HTTP 401"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecretMask::masked(c.text, c.secret, "*"), c.expected) << c.name;
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
