// The app's long-lived stores and commands in other processes change contacts and the voice at
// the same moment; no change is lost.

#include <gtest/gtest.h>

#include <thread>

#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/support/HelperProcess.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

// Each writer logs this many contacts and makes as many voice edits, so the totals can be worked
// out exactly.
constexpr int changesPerWriter = 25;

Contact contact(const std::string& id) {
    return Contact{id,           "shop",       std::nullopt, ContactSource::manual,
                   std::nullopt, std::nullopt, std::nullopt, Timestamp::fromSeconds(1'800'000'000),
                   true};
}

// Records `count` contacts named after `prefix` and edits the voice as often; each through
// its own new stores, as one command after another would.
bool writeAll(ContactStore* contacts, VoiceStore* voice, const std::filesystem::path& root,
              const std::string& prefix, int count) {
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<ContactStore> ownContacts;
        std::unique_ptr<VoiceStore> ownVoice;
        // A null store means a new one for every round, which has to pick up from the files
        // whatever other writers have left there.
        if (!contacts) ownContacts = std::make_unique<ContactStore>(root);
        if (!voice) ownVoice = std::make_unique<VoiceStore>(root);
        ContactStore& c = contacts ? *contacts : *ownContacts;
        VoiceStore& v = voice ? *voice : *ownVoice;
        if (!c.log(contact(prefix + "-" + std::to_string(i))).ok()) return false;
        auto edited =
            v.update(VoiceUpdateRequest{prefix, std::nullopt, std::nullopt}, Timestamp::now());
        // An update can be ok and still carry no value; that counts as a failure too, because the
        // final version number relies on every edit having been made.
        if (!edited.ok() || !edited.value()) return false;
    }
    return true;
}

QY_TEST_HELPER(contactVoiceWriter) {
    return writeAll(nullptr, nullptr, args.at(0), args.at(1), std::stoi(args.at(2))) ? 0 : 1;
}

TEST(ContactVoiceProcesses, TheAppAndCommandsWritingAtOnceLoseNothing) {
    const std::filesystem::path root = testing::makeTempRoot();
    ContactStore appContacts(root);
    VoiceStore appVoice(root);
    // The profile must be there before any writer starts. It has version 1, from which the
    // expected total is counted.
    ASSERT_TRUE(
        appVoice.applyBootstrap(VoiceBootstrapGeneration{"v", "o", {}}, "alice", Timestamp::now())
            .ok());

    const int commands = 3;
    std::vector<std::thread> threads;
    // Starting at -1 keeps a slot that was never filled from passing as success. Each thread
    // writes only its own element, so no lock is needed.
    std::vector<int> exitCodes(commands, -1);
    for (int k = 0; k < commands; ++k)
        threads.emplace_back([&, k] {
            Subprocess::RunOptions run;
            run.timeout = std::chrono::seconds(120);
            auto result = Subprocess::run(
                testing::helper("contactVoiceWriter", {root.string(), "cmd" + std::to_string(k),
                                                       std::to_string(changesPerWriter)}),
                run);
            exitCodes[k] = result.succeeded() ? 0 : 1;
        });
    // The app's two stores are used from two threads at once, as its screens would.
    bool appOK = true, appOK2 = true;
    // Both writers share the same two store objects, so this covers calls from two threads as well
    // as files shared between processes. Each thread sets its own flag.
    std::thread second(
        [&] { appOK2 = writeAll(&appContacts, &appVoice, root, "app2", changesPerWriter); });
    appOK = writeAll(&appContacts, &appVoice, root, "app", changesPerWriter);
    second.join();
    for (auto& t : threads) t.join();

    EXPECT_TRUE(appOK);
    EXPECT_TRUE(appOK2);
    for (int k = 0; k < commands; ++k) EXPECT_EQ(exitCodes[k], 0) << k;

    // Three commands and two app threads make 5 writers, so 5 * 25 = 125 contacts are expected.
    // The prefixes keep all ids apart, so an overwritten change shows up as a lower count.
    const int writers = commands + 2;
    EXPECT_EQ(appContacts.history("shop").count, writers * changesPerWriter);
    EXPECT_EQ(ContactStore(root).history("shop").count, writers * changesPerWriter);
    for (const char* prefix : {"app-0", "app2-24", "cmd0-0", "cmd2-24"})
        EXPECT_TRUE(appContacts.contact(prefix)) << prefix;
    // Every edit raises the version by one: 1 from the bootstrap plus 125 edits gives 126.
    EXPECT_EQ(appVoice.voice().profile->version, 1 + writers * changesPerWriter);
    EXPECT_EQ(VoiceStore(root).voice().profile->version, 1 + writers * changesPerWriter);

    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
