#include <gtest/gtest.h>

#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::readBytes;
using testing::writeBytes;

const Timestamp t1 = Timestamp::fromSeconds(1'800'000'000);
const Timestamp t2 = t1 + std::chrono::hours(1);

VoiceBootstrapGeneration generation(std::string voice = "Warm and direct.",
                                    std::string offer = "Espresso gear for cafes.") {
    return VoiceBootstrapGeneration{std::move(voice), std::move(offer), {"first anchor"}};
}

class VoiceStoreTest : public testing::StoreTest {
protected:
    std::unique_ptr<VoiceStore> openVoice() {
        return std::make_unique<VoiceStore>(
            root, [this]() -> std::optional<std::string> { return identityHook; },
            [this]() -> std::optional<std::string> { return voiceHook; });
    }
    std::filesystem::path identityFile() const { return root / "Settings" / "identity.json"; }
    std::filesystem::path voiceFile() const { return root / "Settings" / "voice.json"; }

    std::optional<std::string> identityHook, voiceHook;
};

TEST_F(VoiceStoreTest, SetIdentityNormalisesTheHandleAndKeepsTheOtherFields) {
    auto store = openVoice();
    EXPECT_FALSE(store->identity());
    auto set = store->setIdentity("  @Alice_Dev\n");
    ASSERT_TRUE(set.ok());
    EXPECT_EQ(set.value().identity, (UserIdentity{"alice_dev", std::nullopt, false}));
    EXPECT_EQ(store->setIdentity("ali@ce").value().identity.handle, "alice");
    EXPECT_EQ(store->setIdentity(" @ ").value().identity.handle, "");

    writeBytes(identityFile(), R"({"handle":"old","displayName":"Alice","verified":true})");
    auto changed = store->setIdentity("NewHandle");
    ASSERT_TRUE(changed.ok());
    EXPECT_EQ(changed.value().identity, (UserIdentity{"newhandle", "Alice", true}));
    EXPECT_EQ(CoreJSON::decode<UserIdentity>(readBytes(identityFile())), changed.value().identity);
}

TEST_F(VoiceStoreTest, BootstrapCleansTheGenerationAndStartsAtVersionOne) {
    auto store = openVoice();
    VoiceBootstrapGeneration g{"   ", "", {" a ", "", " ", "a"}};
    auto applied = store->applyBootstrap(g, "@Alice", t1);
    ASSERT_TRUE(applied.ok());
    const VoiceProfile expected{std::string(VoiceStore::defaultVoice),
                                std::string(VoiceStore::defaultOffer),
                                {"a", "a"},
                                "alice",
                                t1,
                                1,
                                VoiceSource::bootstrapped};
    EXPECT_EQ(applied.value()->profile, expected);
    EXPECT_EQ(applied.value()->identity, (UserIdentity{"alice", std::nullopt, false}));
    EXPECT_EQ(CoreJSON::decode<VoiceProfile>(readBytes(voiceFile())), expected);
    EXPECT_TRUE(std::filesystem::exists(identityFile()));

    for (int i = 0; i < 4; ++i) ASSERT_TRUE(store->update({}, t2).ok());
    EXPECT_EQ(store->voice().profile->version, 5);
    auto again = store->applyBootstrap(generation(), "alice", t2);
    EXPECT_EQ(again.value()->profile->version, 1);
    EXPECT_EQ(again.value()->profile->source, VoiceSource::bootstrapped);
    EXPECT_EQ(again.value()->profile->voice, "Warm and direct.");
}

TEST_F(VoiceStoreTest, UpdateAppliesOnlyNonBlankEditsAndAlwaysRaisesTheVersion) {
    auto store = openVoice();
    auto none = store->update(VoiceUpdateRequest{"new voice", std::nullopt, std::nullopt}, t1);
    EXPECT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    EXPECT_FALSE(std::filesystem::exists(voiceFile()));

    ASSERT_TRUE(store->applyBootstrap(generation(), "alice", t1).ok());
    auto blank = store->update(VoiceUpdateRequest{"   ", " \n", std::nullopt}, t2);
    EXPECT_EQ(blank.value()->profile->voice, "Warm and direct.");
    EXPECT_EQ(blank.value()->profile->offer, "Espresso gear for cafes.");
    EXPECT_EQ(blank.value()->profile->styleAnchors, std::vector<std::string>{"first anchor"});
    EXPECT_EQ(blank.value()->profile->version, 2);
    EXPECT_EQ(blank.value()->profile->source, VoiceSource::edited);
    EXPECT_EQ(blank.value()->profile->builtAt, t2);
    EXPECT_EQ(blank.value()->identity->handle, "alice");

    auto edited =
        store->update(VoiceUpdateRequest{" Short. ", "Tools.", std::vector<std::string>{}}, t2);
    EXPECT_EQ(edited.value()->profile->voice, "Short.");
    EXPECT_EQ(edited.value()->profile->offer, "Tools.");
    EXPECT_TRUE(edited.value()->profile->styleAnchors.empty());
    EXPECT_EQ(edited.value()->profile->builtFromHandle, "alice");
    EXPECT_EQ(CoreJSON::decode<VoiceProfile>(readBytes(voiceFile())), *edited.value()->profile);
}

// The caller never sees an identity or profile that is not on disk.
TEST_F(VoiceStoreTest, ASaveThatFailsIsReportedAndChangesNothing) {
    auto store = openVoice();
    ASSERT_TRUE(store->applyBootstrap(generation(), "alice", t1).ok());
    const std::string identityBefore = readBytes(identityFile());
    const std::string voiceBefore = readBytes(voiceFile());

    identityHook = "STORAGE_BACKUP_FAILED";
    EXPECT_EQ(store->setIdentity("bob").failure(),
              ErrorEnvelope::fromCatalog("STORAGE_BACKUP_FAILED"));
    EXPECT_EQ(store->applyBootstrap(generation("x"), "bob", t2).failure(), "STORAGE_BACKUP_FAILED");
    EXPECT_EQ(store->identity()->handle, "alice");
    EXPECT_EQ(store->voice().profile->voice, "Warm and direct.");

    identityHook.reset();
    voiceHook = "STORAGE_BACKUP_FAILED";
    auto half = store->applyBootstrap(generation("y"), "carol", t2);
    EXPECT_EQ(half.failure(), "STORAGE_BACKUP_FAILED");
    EXPECT_EQ(store->update({"z", std::nullopt, std::nullopt}, t2).failure(),
              "STORAGE_BACKUP_FAILED");
    // The identity was saved first and stays; the profile is the old one, in memory and on disk.
    EXPECT_EQ(store->identity()->handle, "carol");
    EXPECT_EQ(store->voice().profile->voice, "Warm and direct.");
    EXPECT_EQ(store->voice().profile->version, 1);
    EXPECT_EQ(readBytes(voiceFile()), voiceBefore);
    EXPECT_NE(readBytes(identityFile()), identityBefore);
}

TEST_F(VoiceStoreTest, ADamagedVoiceFileIsNeverOverwritten) {
    const std::string damaged =
        R"({"voice":"v","offer":"o","styleAnchors":[],"builtFromHandle":"a",)"
        R"("builtAt":"2026-01-01T00:00:00Z","source":"edited"})"; // no "version"
    writeBytes(voiceFile(), damaged);
    auto store = openVoice();
    EXPECT_FALSE(store->voice().profile);
    auto applied = store->applyBootstrap(generation(), "alice", t1);
    EXPECT_EQ(applied.failure(), "VOICE_FILE_UNREADABLE");
    EXPECT_FALSE(store->voice().profile);
    EXPECT_EQ(store->update({"v2", std::nullopt, std::nullopt}, t1).failure(),
              "VOICE_FILE_UNREADABLE");
    EXPECT_EQ(readBytes(voiceFile()), damaged);
    EXPECT_EQ(store->identity()->handle, "alice"); // the identity file is sound and was saved

    writeBytes(identityFile(), "[]");
    EXPECT_FALSE(store->identity());
    const auto refused = store->setIdentity("bob").failure();
    EXPECT_EQ(refused, ErrorEnvelope::fromCatalog("IDENTITY_FILE_UNREADABLE"));
    // The envelope names the file, and its advice is not the monitor store's.
    EXPECT_NE(refused->message.find("Settings/identity.json"), std::string::npos);
    EXPECT_NE(refused->agentAction->find("quarryctl identity set"), std::string::npos);
    EXPECT_EQ(readBytes(identityFile()), "[]");
}

TEST_F(VoiceStoreTest, ReadsSeeAnotherStoresChangesAndTheProductionStoreBacksUp) {
    auto app = openVoice();
    auto command = VoiceStore::production(AppVersionInfo::cli("b1"), root);
    EXPECT_FALSE(std::filesystem::exists(root / "Settings"));
    ASSERT_TRUE(command->applyBootstrap(generation(), "alice", t1).ok());
    EXPECT_EQ(app->voice().profile->version, 1);
    ASSERT_TRUE(app->update({}, t2).ok());
    ASSERT_TRUE(command->update({}, t2).ok()); // edits the app's version, not its own copy
    EXPECT_EQ(app->voice().profile->version, 3);
    EXPECT_EQ(VoiceStore(root).voice().profile->version, 3);
    auto copies = [&] {
        int n = 0;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(root / "Backups" / "app-updates"))
            if (entry.is_regular_file()) ++n;
        return n;
    };
    // Build b1 found identity.json missing at its only rewrite, and voice.json present at its
    // second: one copy. Build b2 copies each file once before its first rewrite.
    EXPECT_EQ(copies(), 1);
    auto later = VoiceStore::production(AppVersionInfo::cli("b2"), root);
    ASSERT_TRUE(later->setIdentity("alice2").ok());
    ASSERT_TRUE(later->update({}, t2).ok());
    ASSERT_TRUE(later->update({}, t2).ok());
    EXPECT_EQ(copies(), 3);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
