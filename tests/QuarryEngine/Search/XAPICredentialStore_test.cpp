/*
 * Tests a store that seals one bearer token into a vault file and keeps its verification state in
 * a second, plain JSON file. A save trims the token, seals it under a key made from the machine
 * secret and writes both files; a load needs the same secret to open it again. A token counts as
 * verified when the metadata says so and the vault slot also opens, so many tests damage or edit
 * one file and look at the answer. The last tests cover how the machine secret is derived and how
 * a health gate asks the store for a verified key.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <boost/json.hpp>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokPreferences.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Store = XAPICredentialStore;

struct Vault : ::testing::Test {
    testing::TemporaryHome temp;
    // Each path is built from the one above it, so the order of these members matters. The folder
    // itself does not exist until something is written.
    std::filesystem::path settings = temp.root() / "Settings";
    std::filesystem::path vaultFile = settings / "credentials.enc";
    std::filesystem::path metaFile = settings / "credentials-xapi-meta.json";

    // An empty optional plays a machine that has no usable secret.
    static Store::MachineSecretProvider machine(std::optional<std::string> secret) {
        return [secret] { return secret; };
    }
    // Each call builds a separate store over the same two files, so what a second store sees has
    // come through the disk.
    std::unique_ptr<Store> store(std::optional<std::string> secret = "machine-A") {
        return std::make_unique<Store>(vaultFile, std::nullopt, machine(std::move(secret)));
    }
    std::string text(const std::filesystem::path& p) { return Files::read(p).bytes; }
    void write(const std::filesystem::path& p, const std::string& bytes) {
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes with this statement, so the bytes are in the file when the
        // next call reads it.
        std::ofstream(p, std::ios::trunc) << bytes;
    }
    boost::json::object vaultJSON() { return boost::json::parse(text(vaultFile)).as_object(); }
    static mode_t modeOf(const std::filesystem::path& p) {
        // Zeroed first, so that a failed `stat` gives mode 0 and fails a comparison with 0600.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }
};

TEST_F(Vault, SavedTokenIsTrimmedSealedOwnerOnlyAndOpensAgain) {
    auto s = store();
    auto saved = s->saveBearerToken("  AAAA-token-1 \n", true);
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value(), "AAAA-token-1");
    ASSERT_TRUE(s->loadBearerToken().ok());
    EXPECT_EQ(s->loadBearerToken().value(), "AAAA-token-1");
    EXPECT_TRUE(s->hasToken());
    EXPECT_TRUE(s->hasVerifiedToken());

    std::string raw = text(vaultFile);
    EXPECT_EQ(raw.find("AAAA-token-1"), std::string::npos) << "token stored in clear";
    // In the raw file the slash of the slot name is written as `\/`. Parsing undoes that, which is
    // why the lookup below uses a plain slash.
    EXPECT_NE(raw.find("credential\\/x-api-bearer"), std::string::npos);
    EXPECT_EQ(modeOf(vaultFile), 0600u);
    auto slot = vaultJSON().at("credential/x-api-bearer").as_object();
    std::string nonce(slot.at("nonce").as_string()), ct(slot.at("ct").as_string());
    // Twelve bytes in hex. The token also has twelve, so `ct` comes to 2 * (12 + 12 + 16) = 80
    // digits.
    EXPECT_EQ(nonce.size(), 24u);
    // The combined box: nonce, ciphertext as long as the token, 16-byte tag.
    EXPECT_EQ(ct.size(), 2 * (12 + std::string("AAAA-token-1").size() + 16));
    // The nonce is stored twice, in its own field and as the first 24 digits of `ct`.
    EXPECT_EQ(ct.substr(0, 24), nonce);
    EXPECT_EQ(ct.find_first_not_of("0123456789abcdef"), std::string::npos);

    auto meta = s->verificationMeta();
    EXPECT_TRUE(meta.verified);
    EXPECT_TRUE(meta.lastVerifiedAt.has_value());
    EXPECT_FALSE(meta.lastError.has_value());
}

// A wrong secret and a missing one look the same to the caller: the token is reported as missing.
// The metadata still says verified, so `hasVerifiedToken` has to try the vault too.
TEST_F(Vault, TokenOpensOnlyWithTheSameMachineSecret) {
    ASSERT_TRUE(store("machine-A")->saveBearerToken("tok", true).ok());
    for (auto other : {std::optional<std::string>("machine-B"), std::optional<std::string>()}) {
        auto s = store(other);
        EXPECT_FALSE(s->hasToken());
        EXPECT_FALSE(s->hasVerifiedToken()) << "a meta left from a token that cannot be opened";
        ASSERT_FALSE(s->loadBearerToken().ok());
        EXPECT_EQ(s->loadBearerToken().error(),
                  XAPICredentialFailure{XAPICredentialError::tokenMissing});
    }
    // The failed attempts must not have touched the vault; the right secret still opens it.
    EXPECT_EQ(store("machine-A")->loadBearerToken().value(), "tok");
}

// Both refusals come before any write, so even the settings folder is not created. A token of
// nothing but whitespace is empty after trimming.
TEST_F(Vault, RefusedSavesLeaveBothFilesAsTheyWere) {
    auto blank = store()->saveBearerToken(" \n\t", true);
    ASSERT_FALSE(blank.ok());
    EXPECT_EQ(blank.error(), XAPICredentialFailure{XAPICredentialError::encryptionFailed});
    EXPECT_FALSE(std::filesystem::exists(settings));

    auto noSecret = store(std::nullopt)->saveBearerToken("tok", true);
    ASSERT_FALSE(noSecret.ok());
    EXPECT_EQ(noSecret.error(),
              XAPICredentialFailure{XAPICredentialError::machineSecretUnavailable});
    EXPECT_FALSE(std::filesystem::exists(settings));
    EXPECT_FALSE(noSecret.error().description().empty());
}

TEST_F(Vault, AFailedFileWriteIsReportedWithTheSystemsReason) {
    // With a plain file at the folder's path, creating or opening anything below it fails with the
    // system's "Not a directory".
    write(settings, "a file where the folder should be");
    auto s = store();
    auto saved = s->saveBearerToken("tok", true);
    ASSERT_FALSE(saved.ok());
    ASSERT_TRUE(std::holds_alternative<FileError>(saved.error().cause));
    EXPECT_NE(saved.error().description().find("Not a directory"), std::string::npos)
        << saved.error().description();
    EXPECT_FALSE(s->hasToken());
    // Deleting rewrites the files too and so meets the same obstacle; unlike marking a failure, it
    // reports it.
    EXPECT_FALSE(s->deleteBearerToken().ok());
    // The forgiving operation swallows the same failure.
    s->markVerificationFailed("x");
    EXPECT_FALSE(s->verificationMeta().verified);
}

// Under AES-GCM, two messages sealed with one key and one nonce reveal how their plaintexts
// relate, so a repeated save must draw a new nonce even for the same token.
TEST_F(Vault, EverySaveDrawsAFreshNonce) {
    auto s = store();
    ASSERT_TRUE(s->saveBearerToken("same", true).ok());
    auto first = vaultJSON().at("credential/x-api-bearer").as_object();
    ASSERT_TRUE(s->saveBearerToken("same", true).ok());
    auto second = vaultJSON().at("credential/x-api-bearer").as_object();
    EXPECT_NE(first.at("nonce"), second.at("nonce"));
    EXPECT_NE(first.at("ct"), second.at("ct"));
    EXPECT_EQ(s->loadBearerToken().value(), "same");
}

// Two ways to lose verification: a marked failure keeps the time of the last success and adds the
// error, while an unverified save clears both because they belonged to the earlier token.
TEST_F(Vault, UnverifiedSaveDropsTheEarlierVerificationButKeepsTheToken) {
    auto s = store();
    ASSERT_TRUE(s->saveBearerToken("one", true).ok());
    s->markVerificationFailed("X said no");
    EXPECT_FALSE(s->hasVerifiedToken());
    EXPECT_TRUE(s->hasToken());
    auto failed = s->verificationMeta();
    EXPECT_EQ(failed.lastError, "X said no");
    EXPECT_TRUE(failed.lastVerifiedAt.has_value()) << "the last success stays on record";

    ASSERT_TRUE(s->saveBearerToken("two", false).ok());
    auto meta = s->verificationMeta();
    EXPECT_EQ(meta, (Store::XAPICredentialMeta{false, std::nullopt, std::nullopt}));
    EXPECT_FALSE(s->hasVerifiedToken());
    EXPECT_EQ(s->loadBearerToken().value(), "two");
}

// Verification falls when the checked text, once trimmed, equals the stored token and the error is
// an auth refusal. So " good\n" refused unverifies "good", while "typo" refused or "good"
// rate-limited does not. The error message is recorded in each case.
TEST_F(Vault, AFailedCheckUnverifiesOnlyTheStoredTokenAndOnlyForGood) {
    auto refused = ErrorEnvelope::plain("X_API_AUTH_FAILED", "Unauthorized", false);
    auto limited = ErrorEnvelope::plain("X_API_RATE_LIMIT", "X API rate limit reached.", true);
    auto offline = ErrorEnvelope::plain("X_API_SEARCH_FAILED", "Connection refused", true);
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        bool storedVerified;
        std::string checked;
        ErrorEnvelope error;
        bool verifiedAfter;
    };
    std::vector<Case> cases{
        {"a refused candidate leaves the working token verified", "good", true, "typo", refused,
         true},
        {"a rate-limited candidate", "good", true, "other", limited, true},
        {"a candidate lost to the network", "good", true, "other", offline, true},
        {"the stored token refused", "good", true, " good\n", refused, false},
        {"the stored token rate-limited", "good", true, "good", limited, true},
        {"the stored token lost to the network", "good", true, "good", offline, true},
        {"a candidate with nothing stored", std::nullopt, false, "typo", refused, false},
        {"an unverified stored token stays unverified", "good", false, "typo", limited, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Metadata from the case before would otherwise supply a time or an error to this one.
        std::filesystem::remove_all(settings);
        auto s = store();
        std::optional<Timestamp> verifiedAt;
        if (c.stored) {
            ASSERT_TRUE(s->saveBearerToken(*c.stored, c.storedVerified).ok());
            // Read back from the store, since the exact time of the save can't be known
            // beforehand. It stays empty when nothing verified was stored.
            verifiedAt = s->verificationMeta().lastVerifiedAt;
        }
        s->recordVerificationFailure(c.checked, c.error);
        EXPECT_EQ(s->verificationMeta(),
                  (Store::XAPICredentialMeta{c.verifiedAfter, verifiedAt, c.error.message}));
        EXPECT_EQ(s->hasVerifiedToken(), c.verifiedAfter);
        if (c.stored) {
            EXPECT_EQ(s->loadBearerToken().value(), *c.stored) << "the vault is kept";
        }
        EXPECT_EQ(s->hasToken(), c.stored.has_value()) << "a candidate is never stored";
    }
}

TEST_F(Vault, MarkingAFailureWithoutATokenStillWritesTheMeta) {
    store()->markVerificationFailed("bad token");
    // Decodes the file itself, so the failure is known to have reached the disk and not just the
    // store's memory.
    auto meta = CoreJSON::decode<Store::XAPICredentialMeta>(text(metaFile));
    EXPECT_EQ(meta, (Store::XAPICredentialMeta{false, std::nullopt, "bad token"}));
    EXPECT_FALSE(std::filesystem::exists(vaultFile));
}

TEST_F(Vault, AVerifiedMetaWithoutAReadableSlotIsNoVerifiedToken) {
    // The two optional fields are left out, which the decoder accepts. There is no vault beside
    // it.
    write(metaFile, R"({"verified": true})");
    EXPECT_TRUE(store()->verificationMeta().verified);
    EXPECT_FALSE(store()->hasVerifiedToken());
}

// A removal that does not reach the disk says so, whichever of the two files refused it.
TEST_F(Vault, ARemovalThatCannotBeWrittenIsReported) {
    for (const auto* blocked : {&vaultFile, &metaFile}) {
        SCOPED_TRACE(blocked->filename().string());
        std::filesystem::remove_all(settings);
        auto s = store();
        ASSERT_TRUE(s->saveBearerToken("tok", true).ok());
        std::filesystem::remove(*blocked);
        // A non-empty folder now stands at the file's path, and it can neither be opened for
        // writing nor replaced by a renamed file. The clearing at the top of the loop removes it
        // before the next round.
        std::filesystem::create_directories(*blocked / "in-the-way");
        EXPECT_FALSE(s->deleteBearerToken().ok());
    }
}

TEST_F(Vault, DeleteRewritesTheVaultKeepingOtherSlotsAndResetsTheMeta) {
    auto s = store();
    // Deleting with nothing stored succeeds and still writes both files: an empty vault and
    // default metadata.
    EXPECT_TRUE(s->deleteBearerToken().ok());
    EXPECT_TRUE(vaultJSON().empty());
    EXPECT_EQ(CoreJSON::decode<Store::XAPICredentialMeta>(text(metaFile)),
              Store::XAPICredentialMeta{});

    ASSERT_TRUE(s->saveBearerToken("tok", true).ok());
    auto vault = vaultJSON();
    // Plants a second slot by copying the first one, to show that a delete takes out its own entry
    // and writes the others back.
    vault["other/slot"] = vault.at("credential/x-api-bearer");
    write(vaultFile, boost::json::serialize(vault));
    EXPECT_TRUE(s->deleteBearerToken().ok());
    auto after = vaultJSON();
    EXPECT_FALSE(after.contains("credential/x-api-bearer"));
    EXPECT_TRUE(after.contains("other/slot"));
    EXPECT_FALSE(s->hasToken());
    EXPECT_FALSE(s->verificationMeta().verified);
}

TEST_F(Vault, SaveNarrowsTheModeOfAnOlderWiderVault) {
    // The mode is then set by hand, because the one a new file gets depends on the umask of the
    // process.
    write(vaultFile, "{}");
    ::chmod(vaultFile.c_str(), 0644);
    ASSERT_TRUE(store()->saveBearerToken("tok", true).ok());
    EXPECT_EQ(modeOf(vaultFile), 0600u);
}

// Slots as another writer might have left them, sealed by hand under machine-A's key.
TEST_F(Vault, SlotFormsThatOpenAndThoseThatDoNot) {
    // The sealing key is the SHA-256 of the machine secret, whose 32 bytes fit AES-256. The
    // hand-sealed slots open only while the store derives its key in this way.
    auto key = Crypto::sha256("machine-A");
    std::string keyBytes(reinterpret_cast<const char*>(key.data()), key.size());
    std::string nonce = "0123456789ab";
    // Eight token bytes and the 16-byte tag make 24. With the nonce in front the combined form has
    // 36 bytes or 72 digits, without it 48 digits.
    std::string sealed = *Crypto::aes256GcmSeal(keyBytes, nonce, "tok-form");
    std::string hexNonce = Store::hexFromBytes(nonce);
    std::string combined = Store::hexFromBytes(nonce + sealed);
    std::string split = Store::hexFromBytes(sealed);
    std::string upper = combined;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string tampered = combined;
    // Picks a digit that surely differs from the present one. It is the last digit of the tag, so
    // the ciphertext itself stays intact.
    tampered.back() = tampered.back() == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string vault;
        bool opens;
    };
    // Joined as text and not serialized, so malformed values go in unchanged. In a raw string the
    // `\/` reaches the JSON parser as written.
    auto slot = [](const std::string& n, const std::string& c) {
        return R"({"credential\/x-api-bearer": {"nonce": ")" + n + R"(", "ct": ")" + c + R"("}})";
    };
    // An added digit leaves 25 or 73, which is no whole number of bytes. The "zz" replaces two
    // digits, so that case fails on the characters and not on the length.
    std::vector<Case> cases{
        {"combined box", slot(hexNonce, combined), true},
        {"ciphertext and tag beside the nonce", slot(hexNonce, split), true},
        {"upper-case digits", slot(hexNonce, upper), true},
        {"odd nonce", slot(hexNonce + "0", combined), false},
        {"odd ct", slot(hexNonce, combined + "0"), false},
        {"non-hex character", slot(hexNonce, "zz" + combined.substr(2)), false},
        {"changed tag", slot(hexNonce, tampered), false},
        {"slot without ct", R"({"credential\/x-api-bearer": {"nonce": "00"}})", false},
        {"not JSON", "sealed?", false},
    };
    for (const auto& c : cases) {
        write(vaultFile, c.vault);
        auto loaded = store()->loadBearerToken();
        EXPECT_EQ(loaded.ok(), c.opens) << c.name;
        if (c.opens && loaded.ok()) {
            EXPECT_EQ(loaded.value(), "tok-form") << c.name;
        }
    }
}

// Two store objects stand for two processes: nothing but the one-step replacement of the file
// keeps the reader from a half-written vault.
TEST_F(Vault, AReaderBesideAnotherWriterAlwaysFindsAWholeToken) {
    auto reader = store();
    auto writer = store();
    // Saved before the threads start, so a reader has no excuse for finding the vault empty.
    ASSERT_TRUE(writer->saveBearerToken("tok-start", true).ok());
    // Raised by the writer and both readers, hence atomic; it is compared after the joins.
    std::atomic<int> broken{0};
    std::thread writing([&] {
        for (int i = 0; i < 40; ++i)
            if (!writer->saveBearerToken("tok-" + std::to_string(i), true).ok()) ++broken;
    });
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 60; ++i) {
                auto token = reader->loadBearerToken();
                // Searching backwards from position 0 can match only at the start, so this tests
                // the prefix.
                if (!token.ok() || token.value().rfind("tok-", 0) != 0 ||
                    !reader->hasVerifiedToken())
                    ++broken;
            }
        });
    writing.join();
    for (auto& t : readers) t.join();
    EXPECT_EQ(broken.load(), 0);
    // The loop's last save has i = 39, and a store that never wrote must see it.
    EXPECT_EQ(reader->loadBearerToken().value(), "tok-39");
}

// The file's 32 hex digits go in, with or without a line break, and 64 characters come out.
TEST_F(Vault, TheMachineSecretIsAKeyedHashOfAWellFormedMachineId) {
    auto file = temp.base() / "machine-id";
    std::string id = "4c6f1f0e2a9b4d3c8e7f6a5b4c3d2e1f";
    write(file, id + "\n");
    auto secret = Store::machineSecretFrom(file);
    ASSERT_TRUE(secret.has_value());
    EXPECT_EQ(secret->size(), 64u);
    EXPECT_EQ(secret->find(id), std::string::npos) << "the raw identifier is never key material";
    EXPECT_EQ(Store::machineSecretFrom(file), secret) << "stable for one machine";
    write(file, "5c6f1f0e2a9b4d3c8e7f6a5b4c3d2e1f");
    EXPECT_NE(Store::machineSecretFrom(file), secret);

    // Refused are a word, an id of zeros, 31 digits instead of 32, a letter beyond f, and a blank
    // line. Each gives no secret, not a weak one.
    for (std::string bad :
         {"uninitialized", "00000000000000000000000000000000", "4c6f1f0e2a9b4d3c8e7f6a5b4c3d2e1",
          "4c6f1f0e2a9b4d3c8e7f6a5b4c3d2e1g", ""}) {
        write(file, bad + "\n");
        EXPECT_FALSE(Store::machineSecretFrom(file).has_value()) << bad;
    }
    EXPECT_FALSE(Store::machineSecretFrom(temp.base() / "absent").has_value());
}

TEST_F(Vault, TheHealthGateAsksTheVaultForAVerifiedKey) {
    // The check holds on to this store and runs at each decision, so later saves and failures made
    // through `s` change the gate's answer.
    auto s = std::shared_ptr<Store>(store());
    GrokHealth::Environment env;
    env.hasVerifiedKey = Store::verifiedKeyCheck(s);
    env.preferencesFile = settings / "grok-preferences.json";
    // The gate reads the mode from this file; with fallback chosen, a verified key can stand in
    // for Grok when it is blocked.
    ASSERT_TRUE(GrokPreferencesFile::setXApiMode(XAPIMode::fallback, env.preferencesFile).ok());
    GrokHealth health(settings / "grok-health.json", env);
    health.recordFailure(ErrorEnvelope::fromCatalog("GROK_QUOTA_EXCEEDED"));
    auto budget = GrokCallBudget::defaultBudget();

    // After the quota failure the key alone decides: no token is refused, a verified one is
    // allowed, and one marked as failed is refused again.
    EXPECT_FALSE(health.gateDecision(false, budget, {}).allowed);
    ASSERT_TRUE(s->saveBearerToken("tok", true).ok());
    EXPECT_TRUE(health.gateDecision(false, budget, {}).allowed);
    s->markVerificationFailed("revoked");
    EXPECT_FALSE(health.gateDecision(false, budget, {}).allowed);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
