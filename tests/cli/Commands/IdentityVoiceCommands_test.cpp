/*
 * Runs the quarryctl program in temporary home folders and checks exit status, standard output and
 * standard error for the identity, contact and voice commands. State passes between program and
 * test through files under the home's root: a test seeds or damages them, runs the program, then
 * reads them back through VoiceStore, a file stream or a further command. Usage mistakes are
 * expected to end with status 2, and operations that fail with status 1. Steps within a test share
 * one home, so later expectations rest on what earlier commands stored.
 */
#include <filesystem>
#include <fstream>
#include <map>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Reply/ContactUndoResult.h"
#include "QuarryCore/Voice/IdentityResult.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeGrok.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

using Row = CommandRow;

// The checks are EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT.
// After a failed run the output is therefore still decoded, so a decoding error may follow the
// real cause, which the status check has already printed.
template <class T> T decodeRun(const QuarryEnvironment& env, const Words& words) {
    const auto run = runQuarryctl(env, words);
    EXPECT_EQ(run.status, 0) << commandLabel(words) << run.err;
    EXPECT_EQ(run.err, "") << commandLabel(words);
    return CoreJSON::decode<T>(run.out);
}

// Opens the store afresh on each call, so the result reflects what the quarryctl process left on
// disk and not what it printed. No stored identity comes back as nullopt, which a test can compare
// with directly.
std::optional<std::string> storedHandle(const TemporaryHome& home) {
    VoiceStore store(home.root());
    auto identity = store.identity();
    if (!identity) return std::nullopt;
    return identity->handle;
}

const std::string usage = "CLI_USAGE_ERROR: ";
const std::string identityUsage = "usage: quarryctl identity set <handle> [--json]";

TEST(IdentityCommand, SavesTheHandleAndRefusesABlankOne) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    expectCommandRows(env,
                      {
                          {{"identity"}, 2, "", usageFailure(identityUsage, "identity")},
                          {{"identity", "set"}, 2, "", usageFailure(identityUsage, "identity set")},
                          {{"identity", "set", "@Alice"}, 0, "identity @alice\n", ""},
                      });
    // Without the word "set" the handle is read as a sub-command, so a bare "identity alice" is an
    // error and does not save.
    expectJSONFailure(env, {"identity", "alice", "--json"}, 2, "CLI_USAGE_ERROR",
                      "unknown command: identity alice");
    // The handle is normalised before it is stored: " @Bob\n" loses its outer white space, its @
    // and its capital, and becomes "bob". The same value is what the loop below must leave alone.
    auto saved =
        decodeRun<IdentityResult>(env, {"identity", "set", "--handle", " @Bob\n", "--json"});
    EXPECT_EQ(saved.identity.handle, "bob");

    // A handle that stores as nothing would erase the identity: refused, the identity kept.
    for (const auto& blank : {"@", " @ @ ", "", "\t"}) {
        // The value is joined to the option with "=", so that even the empty string counts as a
        // given value. That leads to "handle required", while a missing handle, as in the rows
        // above, gives the usage line.
        const Words words{"identity", "set", "--handle=" + std::string(blank)};
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 2) << commandLabel(words);
        EXPECT_EQ(run.out, "") << commandLabel(words);
        EXPECT_EQ(run.err, usageFailure("handle required", "identity set")) << commandLabel(words);
    }
    expectJSONFailure(env, {"identity", "set", "@", "--json"}, 2, "CLI_USAGE_ERROR",
                      "handle required");
    // Five refused saves have run since "bob" was stored, four as text and one as JSON, and none
    // of them may have touched it.
    EXPECT_EQ(storedHandle(home), "bob");
}

// The failure is forced without changing permissions: a plain file takes the name of the folder
// that the save needs, so the folder cannot be made.
TEST(IdentityCommand, ASaveThatFailsIsReportedNotPrinted) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    // An output stream does not create parent folders, so the root must exist before the blocking
    // file can be written.
    std::filesystem::create_directories(home.root());
    std::ofstream(home.root() / "Settings") << "a file where a folder goes";
    const auto run = runQuarryctl(env, {"identity", "set", "alice"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The error names the file that stands where the folder should be.
    EXPECT_EQ(run.err,
              failureText("STORAGE_WRITE_FAILED", "Local store write failed. " +
                                                      (home.root() / "Settings").string() +
                                                      " is a file where a folder should be"));
}

// A damaged file beside the monitor store is named in the error with advice that fits it (none
// of them is restored from the monitor store's backups), is kept as it is, and doctor names it.
TEST(IdentityCommand, EachDamagedFileIsNamedByItsErrorAndByDoctor) {
    // One row per damaged file: its path under the root, a command that has to read it, the error
    // code expected, a phrase the advice must contain, and the id of the doctor check that must
    // fail.
    struct Case {
        std::string file;
        Words words;
        std::string code;
        std::string advice;
        std::string check;
    } cases[] = {
        {"Settings/identity.json",
         {"identity", "set", "bob"},
         "IDENTITY_FILE_UNREADABLE",
         "quarryctl identity set",
         "identity_file_readable"},
        {"Settings/voice.json",
         {"voice", "update", "--voice", "Warm."},
         "VOICE_FILE_UNREADABLE",
         "quarryctl voice bootstrap",
         "voice_file_readable"},
        {"Contacts/contacts.json",
         {"contact", "undo", "c1"},
         "CONTACTS_FILE_UNREADABLE",
         "outreach history",
         "contacts_file_readable"},
    };
    // A new home for each row keeps the damage to one file, so the doctor check that fails can be
    // tied to it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TemporaryHome home;
        const auto env = home.programEnvironment();
        const auto file = home.root() / c.file;
        std::filesystem::create_directories(file.parent_path());
        // Identity and voice need each other to get as far as the write.
        if (c.code == "VOICE_FILE_UNREADABLE") {
            // This must come before the damage below. Setting the identity is expected to succeed,
            // and it gives the voice update the identity it needs.
            ASSERT_EQ(runQuarryctl(env, {"identity", "set", "alice"}).status, 0);
        }
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before the program starts.
        std::ofstream(file) << "{ damaged";

        const auto text = runQuarryctl(env, c.words);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.out, "");
        // Just the start of the message is compared; what follows the file name is left free and
        // is printed if the check fails.
        EXPECT_TRUE(text.err.starts_with("error: " + c.code + ": " + c.file + " could not be read"))
            << text.err;

        // The same command runs again with --json. It must fail in the same way, which also shows
        // that the first failure did not repair or replace the file. The error now arrives on
        // standard output.
        auto json = c.words;
        json.push_back("--json");
        const auto failed = runQuarryctl(env, json);
        EXPECT_EQ(failed.status, 1);
        const auto answer = boost::json::parse(failed.out);
        const auto& error = answer.at("error");
        EXPECT_EQ(error.at("code").as_string(), c.code);
        const std::string action(error.at("agentAction").as_string());
        EXPECT_NE(action.find(c.advice), std::string::npos) << action;
        EXPECT_EQ(action.find("Backups/app-updates"), std::string::npos) << action;

        const auto doctor = runQuarryctl(env, {"doctor", "--json"});
        // Without this flag a report that lacks the expected check would pass, since the loop
        // would simply find nothing to compare.
        bool named = false;
        const auto report = boost::json::parse(doctor.out);
        for (const auto& check : report.at("checks").as_array()) {
            // The damage must stay with its own check: the monitor store is still reported as
            // readable.
            if (check.at("id") == "monitor_store_readable") {
                EXPECT_EQ(check.at("status"), "pass");
            }
            if (check.at("id").as_string() != c.check) continue;
            named = true;
            EXPECT_EQ(check.at("status"), "fail");
            EXPECT_NE(std::string(check.at("summary").as_string()).find(c.file), std::string::npos);
        }
        EXPECT_TRUE(named) << doctor.out;
        std::ifstream in(file);
        // By now the command has run twice and doctor once, and the file must still hold exactly
        // the bytes written above.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{ damaged");
    }
}

TEST(ContactCommand, HistoryAndUndo) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    {
        // The inner scope ends the store's life before quarryctl opens the same folder, so the
        // test holds no open store while the program changes the contacts.
        ContactStore contacts(home.root());
        ASSERT_TRUE(
            contacts
                .log(Contact{"c-1", "dana", "1789", ContactSource::copyReply, OutreachMove::reply,
                             "Hi", std::nullopt, Timestamp::fromSeconds(100), true})
                .ok());
        ASSERT_TRUE(
            contacts
                .log(Contact{"c-2", "dana", "1790", ContactSource::copyReply, OutreachMove::quote,
                             "Look", std::nullopt, Timestamp::fromSeconds(200), true})
                .ok());
    }
    // The order of the rows matters. The history row counts 2 because it comes before the undo of
    // c-1, and the last row fails because that undo has already happened.
    expectCommandRows(
        env,
        {
            {{"contact"},
             2,
             "",
             usageFailure("usage: quarryctl contact <history|undo> ...", "contact")},
            // An option is no sub-command word; "--json" asks for the envelope.
            {{"contact", "--json"},
             2,
             usageEnvelope("usage: quarryctl contact <history|undo> ..."),
             ""},
            {{"contact", "history"},
             2,
             "",
             usageFailure("usage: quarryctl contact history <account-id> [--json]",
                          "contact history")},
            {{"contact", "undo"},
             2,
             "",
             usageFailure("usage: quarryctl contact undo <contact-id> [--json]", "contact undo")},
            {{"contact", "history", "@Nobody"}, 0, "contacts for nobody: 0\n", ""},
            {{"contact", "history", "--accountId", "@DANA"}, 0, "contacts for dana: 2\n", "", true},
            {{"contact", "undo", "c-none"},
             1,
             "",
             failureText("CONTACT_NOT_FOUND", "Contact not found: c-none")},
            {{"contact", "undo", "--contactId", "c-1"}, 0, "contact undone: c-1\n", ""},
            // Undone once, there is nothing left to undo.
            {{"contact", "undo", "--id", "c-1"},
             1,
             "",
             failureText("CONTACT_NOT_FOUND", "Contact not found: c-1")},
        });
    // c-1 was undone by the rows above, so the JSON form must report the same not-found error as
    // the text form.
    expectJSONFailure(env, {"contact", "undo", "c-1", "--json"}, 1, "CONTACT_NOT_FOUND",
                      "Contact not found: c-1");
    expectJSONFailure(env, {"contact", "frob", "--json"}, 2, "CLI_USAGE_ERROR",
                      "unknown command: contact frob");
    auto undone = decodeRun<ContactUndoResult>(env, {"contact", "undo", "c-2", "--json"});
    // ASSERT guards the next line, which dereferences the optional contact.
    ASSERT_TRUE(undone.success && undone.contact);
    // The contact handed back shows its state after the undo: no longer confirmed.
    EXPECT_FALSE(undone.contact->confirmed);
    auto history = decodeRun<ContactHistoryResult>(env, {"contact", "history", "dana", "--json"});
    EXPECT_EQ(history.accountId, "dana");
    // Two contacts were logged and both are now undone, so the count is 0 and not 2: the history
    // leaves undone contacts out.
    EXPECT_EQ(history.count, 0);
}

TEST(VoiceCommand, GetUpdateAndTheirFailures) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    const std::string updateUsage = "usage: quarryctl voice update [--voice text] [--offer text] "
                                    "[--style-anchors a|b] [--json]";
    // These rows run in a home with nothing stored. Reading a missing voice is a normal answer
    // with status 0, updating it is a failed operation with status 1, and bad words give status 2.
    expectCommandRows(
        env,
        {
            {{"voice"},
             2,
             "",
             usageFailure("usage: quarryctl voice <bootstrap|get|update> ...", "voice")},
            {{"voice", "get"}, 0, "voice not configured\n", ""},
            {{"voice", "update"}, 2, "", usageFailure(updateUsage, "voice update")},
            {{"voice", "update", "--voice", "Warm."},
             1,
             "",
             failureText(
                 "VOICE_NOT_CONFIGURED",
                 "Voice is not configured. Run `quarryctl voice bootstrap <handle>` first.")},
            {{"voice", "bootstrap"},
             2,
             "",
             usageFailure("usage: quarryctl voice bootstrap <handle> [--offer-hint text] [--json]",
                          "voice bootstrap")},
            {{"voice", "bootstrap", "--handle", " @ "},
             2,
             "",
             usageFailure("handle required", "voice bootstrap")},
            {{"voice", "bootstrap", "alice", "--model", "grok build"},
             2,
             "",
             usageFailure(
                 std::string(
                     "Model id must start with a letter or digit and hold only letters, digits and "
                     "._:/-\n"),
                 "voice bootstrap")},
        });
    // With --json a voice that is not configured is still a success; the profile is simply absent.
    EXPECT_FALSE(decodeRun<VoiceProfileResult>(env, {"voice", "get", "--json"}).profile);
    // The row with the bad model id named a good handle, "alice". It must be refused before that
    // handle is stored.
    EXPECT_EQ(storedHandle(home), std::nullopt);

    {
        // Seeds the voice through the store, so this test needs no Grok CLI. The call also stores
        // the handle "me", which the last check reads back, and it starts the versions at 1.
        VoiceStore voice(home.root());
        ASSERT_TRUE(
            voice
                .applyBootstrap(VoiceBootstrapGeneration{"Plain.", "Widgets.", {"Ship it."}}, "me",
                                Timestamp::fromSeconds(10))
                .ok());
    }
    // Each accepted update raises the version by one, so these rows must stay in order: 1 is read,
    // then the two updates make 2 and 3.
    expectCommandRows(
        env, {
                 {{"voice", "get"}, 0, "voice version 1\n", "", true},
                 // An empty anchor list is given, and clears them.
                 {{"voice", "update", "--style-anchors="}, 0, "voice updated to version 2\n", ""},
                 // An empty voice is given too: no text changes, the version still rises.
                 {{"voice", "update", "--voice="}, 0, "voice updated to version 3\n", ""},
             });
    // Cut at the bars, the anchor text gives " Say less. ", a blank piece and " \n Ship. ". Pieces
    // are trimmed and the blank one is dropped, which leaves two anchors. The option is spelled
    // --styleAnchors here and --style-anchors above; both are accepted.
    auto updated = decodeRun<VoiceProfileResult>(env, {"voice", "update", "--styleAnchors",
                                                       " Say less. | | \n Ship. ", "--offer",
                                                       "Gadgets", "--json"});
    ASSERT_TRUE(updated.profile);
    EXPECT_EQ(updated.profile->version, 4);
    // Still the seeded text, which shows that neither the empty --voice= nor this update, which
    // gave no voice, erased it.
    EXPECT_EQ(updated.profile->voice, "Plain.");
    EXPECT_EQ(updated.profile->offer, "Gadgets");
    EXPECT_EQ(updated.profile->styleAnchors, (Words{"Say less.", "Ship."}));

    // A blank handle leaves the stored identity as it was.
    expectCommandRows(
        env,
        {{{"voice", "bootstrap", "@"}, 2, "", usageFailure("handle required", "voice bootstrap")}});
    EXPECT_EQ(storedHandle(home), "me");
}

// Grok failed the bootstrap, not the words: the operation failed, status 1.
TEST(VoiceCommand, AFailedBootstrapExitsOne) {
    TemporaryHome home; // no Grok CLI anywhere in this home
    const auto env = home.programEnvironment();
    // The words are valid, so the run gets past the argument checks and fails when it looks for
    // Grok. In text form the error goes to standard error and standard output stays empty.
    const auto run = runQuarryctl(env, {"voice", "bootstrap", "@Alice", "--offer-hint", "widgets"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("error: GROK_NOT_INSTALLED: ")) << run.err;
    const auto json = runQuarryctl(env, {"voice", "bootstrap", "alice", "--json"});
    EXPECT_EQ(json.status, 1);
    // With --json the streams swap: the error envelope is on standard output and standard error is
    // empty.
    EXPECT_EQ(json.err, "");
    EXPECT_TRUE(json.out.starts_with("{\"success\":false,\"error\":{")) << json.out;
}

TEST(VoiceCommand, BootstrapsThroughTheGrokCLI) {
    TemporaryHome home;
    FakeGrok fake(home.base() / "fake");
    // The fake is installed in .local/bin under the temporary home, where the program is expected
    // to find it in place of a real Grok CLI.
    FakeGrok::install(home.home() / ".local" / "bin");
    const std::string answer =
        R"({"voice":"Short.","offer":"Widgets","styleAnchors":["Ship it."]})";
    // The peer takes its answers as a JSON array of strings. The answer is itself JSON, so
    // serialize is used to escape its quotes.
    const auto env = programEnvironment(
        home, fake,
        {{"ACP_PEER_SCENARIO", "turn"},
         {"ACP_PEER_ANSWERS", boost::json::serialize(boost::json::array{answer.c_str()})}});
    const auto run = runQuarryctl(env, {"voice", "bootstrap", "@Alice", "--offer-hint", "widgets"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "voice bootstrapped for @alice\n");
    EXPECT_EQ(run.err, "");
    // Opened after the run, so the profile and the handle are read from what the program saved.
    // "@Alice" is stored as "alice", and the @ in the printed line is added for display.
    VoiceStore voice(home.root());
    ASSERT_TRUE(voice.voice().profile);
    EXPECT_EQ(voice.voice().profile->voice, "Short.");
    EXPECT_EQ(voice.identity()->handle, "alice");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
