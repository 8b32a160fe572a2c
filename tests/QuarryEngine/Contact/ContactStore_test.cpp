/*
 * Checks that a contact store keeps its JSON file and its view in memory in step. Logged and
 * undone contacts must reach the file, a failed write must not survive in memory, and a file
 * changed from outside must be noticed at the next query. The fixture opens stores over one
 * temporary root with a hook that counts its calls and can refuse a write by returning a code.
 * Several tests then open a plain second store over the same root, to see what the file holds and
 * not what the first store remembers.
 */
#include <gtest/gtest.h>

#include "QuarryEngine/Contact/ContactStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using testing::readBytes;
using testing::writeBytes;

const Timestamp now = Timestamp::fromSeconds(1'800'000'000);

Contact contact(std::string id, std::string account, std::optional<std::string> post = "1",
                Timestamp at = now) {
    return Contact{std::move(id),
                   std::move(account),
                   std::move(post),
                   ContactSource::copyReply,
                   OutreachMove::quote,
                   "draft text",
                   "a note",
                   at,
                   true};
}

class ContactStoreTest : public testing::StoreTest {
protected:
    // The hook looks at hookCode on each call, so a test can start or stop refusing while a store
    // is already open. An empty code lets the write go on; any other becomes the failure that log
    // or undo returns.
    std::unique_ptr<ContactStore> openContacts() {
        return std::make_unique<ContactStore>(root, [this]() -> std::optional<std::string> {
            ++hookCalls;
            return hookCode;
        });
    }
    std::filesystem::path file() const { return root / "Contacts" / "contacts.json"; }
};

TEST_F(ContactStoreTest, RecordsUnderNormalisedKeysAndWritesTheFileInTheSharedForm) {
    auto store = openContacts();
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::missingNewStore);
    auto logged = store->log(contact("c1", " @ShopOwner\n", "https://x.com/s/status/123?s=20"));
    ASSERT_TRUE(logged.ok());
    // The blank, the "@", the line break and the capitals of " @ShopOwner\n" are gone, and the
    // post's link is cut down to its number, 123. The contact returned is the normalised one, so
    // callers need not clean it themselves.
    EXPECT_EQ(logged.value()->accountId, "shopowner");
    EXPECT_EQ(logged.value()->postId, "123");
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(store->history("SHOPOWNER").count, 1);
    EXPECT_EQ(store->history("@shopowner").contacts, std::vector<Contact>{*logged.value()});
    EXPECT_EQ(store->contact("c1"), logged.value());
    // Account names are matched without regard to case, but contact ids are compared exactly.
    EXPECT_FALSE(store->contact("C1"));

    EXPECT_EQ(readBytes(file()), CoreJSON::encode(ContactStorePayload{{{"c1", *logged.value()}}}));
    EXPECT_EQ(CoreJSON::decode<ContactStorePayload>(readBytes(file())).contacts.at("c1"),
              *logged.value());

    // The same id again keeps only the second.
    ASSERT_TRUE(store->log(contact("c1", "other", std::nullopt)).ok());
    // Contacts are keyed by id, so logging "c1" for another account moves it there and leaves
    // nothing under the first.
    EXPECT_EQ(store->history("shopowner").contacts.size(), 0u);
    EXPECT_EQ(ContactStore(root).contact("c1")->accountId, "other");
}

TEST_F(ContactStoreTest, UndoRetractsButKeepsTheContact) {
    auto store = openContacts();
    ASSERT_TRUE(store->log(contact("c1", "shop", "9", now - std::chrono::seconds(30))).ok());
    // A contact made 30 seconds before now lies inside the 86400 window and raises the guardrail.
    // This has to hold first, or the check after the undo would prove nothing.
    ASSERT_TRUE(store->replySummary("shop", "9", {}, 86400, now).recentGuardrail);

    auto undone = store->undo("c1");
    ASSERT_TRUE(undone.ok());
    ASSERT_TRUE(undone.value());
    EXPECT_FALSE(undone.value()->confirmed);
    auto h = store->history("shop");
    // History still lists a retracted contact, but the count and the last contact time take in
    // confirmed ones only, hence one entry and a count of 0.
    EXPECT_EQ(h.contacts.size(), 1u);
    EXPECT_EQ(h.count, 0);
    EXPECT_FALSE(h.lastContactedAt);
    auto summary = store->replySummary("shop", "9", {}, 86400, now);
    EXPECT_FALSE(summary.postReplied);
    EXPECT_EQ(summary.accountContactCount, 0);
    EXPECT_FALSE(summary.recentGuardrail);
    // A second undo returns it again, still retracted; the facade decides what that means.
    EXPECT_FALSE(store->undo("c1").value()->confirmed);
    EXPECT_FALSE(ContactStore(root).contact("c1")->confirmed);

    // Undoing an unknown id succeeds with an empty value and writes nothing: neither the hook's
    // count nor the file's stamp may move.
    auto before = testing::stampOf(file());
    int hooksBefore = hookCalls;
    auto unknown = store->undo("nope");
    EXPECT_TRUE(unknown.ok());
    EXPECT_FALSE(unknown.value());
    EXPECT_EQ(hookCalls, hooksBefore);
    EXPECT_EQ(testing::stampOf(file()), before);
}

// A contact the file does not hold is never reported as recorded, nor kept in memory.
TEST_F(ContactStoreTest, AFailedWriteIsReportedAndLeavesMemoryAsTheFileIs) {
    auto store = openContacts();
    ASSERT_TRUE(store->log(contact("kept", "shop")).ok());
    const std::string onDisk = readBytes(file());

    hookCode = "STORAGE_BACKUP_FAILED";
    auto refused = store->log(contact("lost", "shop"));
    EXPECT_EQ(refused.failure(), "STORAGE_BACKUP_FAILED");
    // Undo goes through the same hook as log, so "kept" must stay confirmed in memory when its
    // retraction is refused.
    EXPECT_EQ(store->undo("kept").failure(), "STORAGE_BACKUP_FAILED");
    EXPECT_FALSE(store->contact("lost"));
    EXPECT_TRUE(store->contact("kept")->confirmed);
    EXPECT_EQ(store->history("shop").count, 1);
    EXPECT_EQ(readBytes(file()), onDisk);

    // The folder cannot be created: a file stands where it should be.
    hookCode.reset();
    std::filesystem::remove_all(root / "Contacts");
    writeBytes(root / "Contacts", "in the way");
    auto blocked = store->log(contact("c2", "shop"));
    EXPECT_EQ(blocked.failure(), "STORAGE_WRITE_FAILED");
    EXPECT_FALSE(store->contact("c2"));
    EXPECT_FALSE(store->contact("kept")); // the file is gone, and memory follows it
}

TEST_F(ContactStoreTest, AnUnreadableFileAnswersEmptyRefusesChangesAndStaysUntouched) {
    // The three texts fail at different depths: one is not JSON, one lacks the "contacts" key, and
    // one holds a contact without its required fields.
    for (const char* damaged :
         {"{not json", R"({"other":{}})", R"({"contacts":{"c":{"id":"c"}}})"}) {
        writeBytes(file(), damaged);
        auto store = openContacts();
        EXPECT_EQ(store->loadState(), MonitorStoreLoadState::decodeFailed) << damaged;
        EXPECT_EQ(store->history("shop").contacts.size(), 0u);
        EXPECT_FALSE(store->contact("c"));
        EXPECT_EQ(store->log(contact("c1", "shop")).failure(), "CONTACTS_FILE_UNREADABLE");
        EXPECT_EQ(store->undo("c").failure(), "CONTACTS_FILE_UNREADABLE");
        EXPECT_FALSE(store->contact("c1"));
        // The damaged bytes must survive the refused log and undo, since they are all that is left
        // to repair.
        EXPECT_EQ(readBytes(file()), damaged);
    }
    // Once repaired by hand, the same store reads and writes again.
    auto store = openContacts();
    // The store was opened while the last damaged text was still in place, so the loaded state
    // shows that it reads the file again.
    writeBytes(file(), R"({"contacts":{}})");
    EXPECT_EQ(store->loadState(), MonitorStoreLoadState::loaded);
    EXPECT_TRUE(store->log(contact("c1", "shop")).ok());
}

TEST_F(ContactStoreTest, QueriesSeeWhatAnotherStoreObjectWroteSinceAndMergeItsChanges) {
    auto app = openContacts();
    auto command = openContacts();
    ASSERT_TRUE(app->log(contact("from-app", "shop")).ok());
    EXPECT_TRUE(command->contact("from-app")); // re-read because the file changed
    ASSERT_TRUE(command->log(contact("from-command", "shop")).ok());
    ASSERT_TRUE(app->undo("from-command").ok()); // sees the other's contact to undo it
    auto h = command->history("shop");
    ASSERT_EQ(h.contacts.size(), 2u);
    // Both contacts are listed, but the one from the command was retracted, which leaves a count
    // of 1.
    EXPECT_EQ(h.count, 1);
    EXPECT_EQ(ContactStore(root).history("shop"), h);
}

TEST_F(ContactStoreTest, ProductionStoreBacksTheFileUpBeforeItsFirstRewrite) {
    // A file must exist before the production store opens, as there would otherwise be nothing to
    // copy.
    ASSERT_TRUE(ContactStore(root).log(contact("c1", "shop")).ok());
    const std::string before = readBytes(file());
    auto store = ContactStore::production(AppVersionInfo::cli("build-7"), root);
    ASSERT_TRUE(store->log(contact("c2", "shop")).ok());
    ASSERT_TRUE(store->log(contact("c3", "shop")).ok());
    std::vector<std::filesystem::path> copies;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root / "Backups" / "app-updates"))
        if (entry.path().filename() == "contacts.json") copies.push_back(entry.path());
    // Two rewrites give a single copy, and it holds the bytes from before c2 was logged. The
    // search is recursive, so the test relies on the copy's own folder name but not on the folders
    // above it.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readBytes(copies[0]), before);
    EXPECT_EQ(copies[0].parent_path().filename(), "Contacts");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
