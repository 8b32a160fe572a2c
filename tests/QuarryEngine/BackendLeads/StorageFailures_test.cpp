#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/ReplyService.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/GuardedStoreFile.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace testing;
namespace fs = std::filesystem;

// One way a store's file can refuse a save, and how to undo it afterwards.
struct Breakage {
    std::string name;
    // The code a save then fails with; "unreadable" stands for the code that names the file.
    std::string code;
    // Set aside the folder, which takes every file in it along.
    bool wholeFolder;
    std::function<void(const fs::path& file)> apply;
    std::function<void(const fs::path& file)> repair;
};

// The code `breakage` fails a save of the file whose unreadable code is `unreadable` with.
std::string codeOf(const Breakage& breakage, const std::string& unreadable) {
    return breakage.code == "unreadable" ? unreadable : breakage.code;
}

// The stored file is left as it was in every case but the last, where its folder is set aside.
std::vector<Breakage> breakages() {
    return {
        {"lock beside the file is a folder", "STORAGE_LOCK_FAILED", false,
         [](const fs::path& file) {
             fs::remove(guardedfile::lockPath(file));
             fs::create_directories(guardedfile::lockPath(file) / "x");
         },
         [](const fs::path& file) { fs::remove_all(guardedfile::lockPath(file)); }},
        {"file cannot be read", "unreadable", false,
         [](const fs::path& file) {
             fs::copy_file(file, file.string() + ".good");
             std::ofstream(file, std::ios::trunc) << "{ not json";
         },
         [](const fs::path& file) { fs::rename(file.string() + ".good", file); }},
        {"regular file where the folder should be", "STORAGE_WRITE_FAILED", true,
         [](const fs::path& file) {
             fs::rename(file.parent_path(), file.parent_path().string() + ".aside");
             std::ofstream(file.parent_path()) << "not a folder";
         },
         [](const fs::path& file) {
             fs::remove(file.parent_path());
             fs::rename(file.parent_path().string() + ".aside", file.parent_path());
         }},
    };
}

TEST(BackendContactSaves, ACommitUndoOrRecordedReplyWhoseContactIsNotSavedFailsWithTheStorageCode) {
    for (const auto& breakage : breakages()) {
        SCOPED_TRACE(breakage.name);
        BackendFixture f;
        savedMonitor(*f.leadStore, "m1", "Design");
        catchPost(*f.leadStore, "m1", {"1001", "newcomer", "who makes widgets?", 5000});
        catchPost(*f.leadStore, "m1", {"1002", "shop", "widgets wanted", 5000});
        const QuarryBackend backend = f.backend();
        const auto first =
            backend.replies().replyCommit({"1002", "Hi", OutreachMove::reply}, sinceEpoch(6000));
        ASSERT_TRUE(first.success);
        const std::string contactId = first.contact->id;
        const fs::path file = f.contactStore->fileURL();
        const std::string before = bytesOf(file);

        breakage.apply(file);
        const auto commit =
            backend.replies().replyCommit({"1001", "Hello", OutreachMove::reply}, sinceEpoch(6100));
        EXPECT_FALSE(commit.success);
        ASSERT_TRUE(commit.error);
        const std::string code = codeOf(breakage, "CONTACTS_FILE_UNREADABLE");
        EXPECT_EQ(commit.error->code, code);
        EXPECT_FALSE(commit.contact);
        EXPECT_FALSE(commit.openURL);
        // The star came first and stays: the post is a lead whatever became of its contact.
        ASSERT_TRUE(f.leadStore->lead("1001"));
        EXPECT_TRUE(commit.lead);

        const auto undo = backend.replies().contactUndo(contactId, sinceEpoch(6200));
        EXPECT_FALSE(undo.success);
        ASSERT_TRUE(undo.error);
        // With its folder set aside the store holds no contact at all.
        EXPECT_EQ(undo.error->code, breakage.wholeFolder ? "CONTACT_NOT_FOUND" : code);

        const auto recorded = backend.leads().leadReplyRecord("1002", "by hand", sinceEpoch(6300));
        EXPECT_FALSE(recorded.success);
        ASSERT_TRUE(recorded.error);
        EXPECT_EQ(recorded.error->code, code);
        EXPECT_FALSE(recorded.contact);

        // Nothing was half written: once repaired, the store is as it was.
        breakage.repair(file);
        EXPECT_EQ(bytesOf(file), before);
        const auto history = backend.replies().contactHistory(first.contact->accountId);
        ASSERT_EQ(history.contacts.size(), 1u);
        EXPECT_TRUE(history.contacts[0].confirmed);
        EXPECT_TRUE(backend.replies().contactUndo(contactId, sinceEpoch(6400)).success);
    }
}

TEST(BackendVoiceSaves, AnIdentityOrVoiceThatIsNotSavedIsReportedAndNeverShown) {
    for (const auto& breakage : breakages()) {
        SCOPED_TRACE(breakage.name);
        BackendFixture f;
        f.configuration.voiceBootstrapper = [](const VoiceBootstrapRequest&) {
            return VoiceBootstrapResult{
                true, {}, {}, VoiceBootstrapGeneration{"Dry.", "Tools.", {}}, "ok", std::nullopt};
        };
        const QuarryBackend backend = f.backend();
        ASSERT_TRUE(
            backend.replies().voiceBootstrap({"me", {}, "grok-4", false}, sinceEpoch(100)).success);
        const VoiceProfileResult stored = backend.replies().voiceGet();
        const std::vector<fs::path> files{f.voiceStore->identityURL(), f.voiceStore->voiceURL()};
        std::vector<std::string> before;
        for (const auto& file : files) before.push_back(bytesOf(file));

        // Both files live in Settings/.
        for (const auto& file : files) {
            breakage.apply(file);
            if (breakage.wholeFolder) break;
        }

        const auto set = backend.replies().identitySet("@other");
        ASSERT_FALSE(set.ok());
        EXPECT_EQ(set.error().code, codeOf(breakage, "IDENTITY_FILE_UNREADABLE"));

        const auto edit = backend.replies().voiceUpdate({"Warm.", {}, {}}, sinceEpoch(200));
        EXPECT_EQ(edit.failure(), codeOf(breakage, "VOICE_FILE_UNREADABLE"));

        const auto learnt =
            backend.replies().voiceBootstrap({"other", {}, "grok-4", false}, sinceEpoch(300));
        EXPECT_FALSE(learnt.success);
        ASSERT_TRUE(learnt.error);
        // The identity is saved first, so its file is the one named.
        EXPECT_EQ(learnt.error->code, codeOf(breakage, "IDENTITY_FILE_UNREADABLE"));
        EXPECT_FALSE(learnt.profile);
        EXPECT_FALSE(learnt.generation) << "a voice that was not saved is never shown as learnt";
        EXPECT_EQ(learnt.rawAnswer, "ok");

        for (const auto& file : files) {
            breakage.repair(file);
            if (breakage.wholeFolder) break;
        }
        for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(bytesOf(files[i]), before[i]);
        EXPECT_EQ(backend.replies().voiceGet(), stored);
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
