/*
 * Drives the quarryctl program through its reply draft and reply commit commands and compares exit
 * status, standard output and standard error with exact expected text. The command tests create a
 * temporary home, seed it through the store classes and build an environment that points the
 * program at a fake reply service. Test and program then meet in that home: the program reads what
 * the test stored, and the test opens the stores again to see what a command left behind. Order
 * matters inside a test, since later commands build on the posts, voice and contacts of earlier
 * steps. The address check for the hand-off is called directly, without a process.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Reply/ReplyCommitResult.h"
#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"
#include "cli/Commands/ReplyHandoff.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/FakeReplyService.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// The store as the program sees it, read back without posting change notices.
std::optional<HarvestedLead> storedLead(const TemporaryHome& home, const std::string& id) {
    // A new store object is opened on each call, so the answer comes from what is under the home
    // now and not from an object the test held while the program ran. An id that is not a lead
    // gives an empty optional.
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    return store.lead(id);
}

// Caught posts 1789 (dana) and 1790 (erin, its stored address not X's); no lead yet.
void seedCaughtPosts(const TemporaryHome& home) {
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    savedMonitor(store, "m1", "Design");
    catchPost(store, "m1", {"1789", "dana", "who makes widgets?", 5000});
    // The last field is the stored address. The commit test later expects a link to
    // x.com/erin/status/1790, so an address taken over from this field would show up there.
    catchPost(store, "m1",
              {"1790", "erin", "widgets wanted", 5000, {}, {}, {}, "https://evil.example/x"});
}

// A failed ASSERT leaves just this helper, not the test that called it. The test would run on
// without a voice, and its drafts would then end in VOICE_NOT_CONFIGURED.
void learnVoice(const TemporaryHome& home) {
    VoiceStore voice(home.root());
    ASSERT_TRUE(voice
                    .applyBootstrap(VoiceBootstrapGeneration{"Plain.", "Widgets.", {}}, "me",
                                    Timestamp::fromSeconds(10))
                    .ok());
}

// Builds the JSON the fake service answers with. Only the text varies; move, reason and angle are
// fixed, so a printed angle other than soft_mention must have come from the command's own options.
std::string draftAnswer(const std::string& text) {
    return boost::json::serialize(boost::json::object{{"move", "quote"},
                                                      {"recommendedMove", "quote"},
                                                      {"moveReason", "They asked"},
                                                      {"angle", "soft_mention"},
                                                      {"text", text}});
}

std::string label(const Words& words) {
    return ::testing::PrintToString(words);
}

// Standard error without the product log's own lines ("<UTC stamp> [category] message"), which
// the logger copies there whatever the command prints.
std::string withoutLogLines(const std::string& err) {
    // The dot does not match a line break in this regex grammar, so the caller has to cut the
    // newline off before matching.
    static const std::regex logLine(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \[[^\]]*\] .*$)");
    std::string out;
    std::size_t start = 0;
    // Walks the text line by line and keeps each newline with its line. For "a\nb" the first pass
    // takes 0 to 2, the second finds no newline and takes 2 to 3. Lines that stay are copied
    // unchanged, so a missing or extra final newline still fails an exact comparison.
    while (start < err.size()) {
        auto end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const auto line = err.substr(start, end - start);
        if (!std::regex_match(line.substr(0, line.size() - (line.ends_with('\n') ? 1 : 0)),
                              logLine))
            out += line;
        start = end;
    }
    return out;
}

// One command line with everything it must produce. The expected standard error is compared after
// the log lines are taken out, so it must not contain them.
struct Row {
    Words words;
    int status;
    std::string out;
    std::string err;
};

// Rows run in the order given, each in its own process but on the same home, so a row may rely on
// what an earlier one stored. A mismatch is reported with the row's words and the remaining rows
// still run.
void expectRows(const QuarryEnvironment& env, const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        const auto run = runQuarryctl(env, row.words);
        EXPECT_EQ(run.status, row.status) << label(row.words);
        EXPECT_EQ(run.out, row.out) << label(row.words);
        EXPECT_EQ(withoutLogLines(run.err), row.err) << label(row.words);
    }
}

// Checks the shape of a "--json" failure and returns its error part. The prefix also fixes the key
// order, success before error. It is a non-fatal check, so output that is not JSON, or has no
// "error" key, goes on to throw from the parse or the lookup.
ErrorEnvelope jsonFailure(const CLIRun& run) {
    EXPECT_EQ(withoutLogLines(run.err), "");
    EXPECT_TRUE(run.out.starts_with("{\"success\":false,\"error\":{")) << run.out;
    return CoreJSON::fromValue<ErrorEnvelope>(boost::json::parse(run.out).at("error"));
}

const std::string usage = "CLI_USAGE_ERROR: ";
// Kept without a final newline, because the JSON form is compared with it as the whole message.
const std::string draftUsage = "usage: quarryctl reply draft <post-id> [--move reply|quote] "
                               "[--angle helpful|experience|soft-mention|question|expand] [--json]";
const std::string commitUsage =
    "usage: quarryctl reply commit <post-id> --text <final text> [--move reply|quote] [--json]";
const std::string undoUsage =
    "usage: quarryctl reply commit --action undo --contact-id <id> [--json]";

// Status 2 stands for a command refused because of its words, as opposed to status 1 for an
// operation that was tried and failed.
TEST(ReplyCommands, UsageErrorsSendNothing) {
    TemporaryHome home;
    seedCaughtPosts(home);
    FakeReplyService service;
    const auto env = home.programEnvironment({{"QUARRY_REPLY_ENDPOINT", service.endpoint()}});
    expectRows(
        env,
        {
            {{"reply"}, 2, "", usageFailure("usage: quarryctl reply <draft|commit> ...", "reply")},
            {{"reply", "draft"}, 2, "", usageFailure(draftUsage, "reply draft")},
            {{"reply", "draft", "--move", "quote"}, 2, "", usageFailure(draftUsage, "reply draft")},
            {{"reply", "draft", "1789", "--model", "-x"},
             2,
             "",
             usageFailure("Model id must start with a letter or digit and hold only letters, "
                          "digits and ._:/-",
                          "reply draft")},
            {{"reply", "commit"}, 2, "", usageFailure(commitUsage, "reply commit")},
            {{"reply", "commit", "1789"}, 2, "", usageFailure(commitUsage, "reply commit")},
            {{"reply", "commit", "--text", "hi"}, 2, "", usageFailure(commitUsage, "reply commit")},
            {{"reply", "commit", "1789", "--text", "hi", "--move", "Repost"},
             2,
             "",
             "error: CLI_USAGE_ERROR: --move Repost is not accepted (reply, quote)\nrun "
             "`quarryctl help reply commit` for its options\n"},
            {{"reply", "commit", "--action", "undo"},
             2,
             "",
             usageFailure(undoUsage, "reply commit")},
        });
    // Checked after all the rows, so a request sent by any one of them would be found here.
    EXPECT_TRUE(service.service.requests().empty());
    // Nothing was starred by the refused commits.
    EXPECT_FALSE(storedLead(home, "1789"));

    // With "--json" the same refusal moves to standard output as an envelope, and its message is
    // the bare usage text without the hint about help.
    const auto json = runQuarryctl(env, {"reply", "draft", "--json"});
    EXPECT_EQ(json.status, 2);
    EXPECT_EQ(jsonFailure(json).message, draftUsage);
}

TEST(ReplyCommands, EveryFailedDraftExitsOne) {
    TemporaryHome home;
    seedCaughtPosts(home);
    FakeReplyService service;
    const auto env = home.programEnvironment(
        {{"QUARRY_REPLY_ENDPOINT", service.endpoint()}, {"QUARRY_REPLY_TOKEN", "tok"}});

    // Has to run before the voice is learned. Post 1789 is already caught, so the voice is what
    // the draft lacks.
    expectRows(env, {{{"reply", "draft", "1789"},
                      1,
                      "",
                      failureText("VOICE_NOT_CONFIGURED",
                                  "Voice profile is not configured. Run voice_bootstrap first.")}});
    // With the voice in place, the next drafts get as far as looking up the post.
    learnVoice(home);
    expectRows(env, {{{"reply", "draft", "404"},
                      1,
                      "",
                      failureText("POST_NOT_FOUND", "Caught post not found: 404")}});
    const auto missing = runQuarryctl(env, {"reply", "draft", "404", "--json"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(jsonFailure(missing).code, "POST_NOT_FOUND");

    // The reply service fails and no Grok CLI is installed: the operation failed, status 1.
    const auto failed = runQuarryctl(env, {"reply", "draft", "1789"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(failed.out, "");
    const auto failure = withoutLogLines(failed.err);
    EXPECT_FALSE(failure.empty());
    EXPECT_FALSE(failure.starts_with("POST_NOT_FOUND") || failure.starts_with("VOICE_")) << failure;
    const auto failedJSON = runQuarryctl(env, {"reply", "draft", "1789", "--json"});
    EXPECT_EQ(failedJSON.status, 1);
    // The code must be present but is not pinned to one value.
    EXPECT_FALSE(jsonFailure(failedJSON).code.empty());
}

// Only X's own https addresses are handed to xdg-open: nothing stored can open a file or
// another program.
TEST(ReplyHandoff, OnlyXAddressesAreOpened) {
    for (const auto* url : {"https://x.com/intent/post?text=hi", "https://twitter.com/a/status/1"})
        EXPECT_TRUE(ReplyHandoff::isXAddress(url)) << url;
    for (const auto* url :
         {"http://x.com/a", "file:///etc/passwd", "https://x.com.evil.org/", "--help", "",
          "javascript:alert(1)", "https://evil.org/?https://x.com/"})
        EXPECT_FALSE(ReplyHandoff::isXAddress(url)) << url;
}

TEST(ReplyCommands, DraftThroughTheReplyServiceThenCommitAndUndo) {
    TemporaryHome home;
    seedCaughtPosts(home);
    learnVoice(home);
    FakeReplyService service;
    const auto env = home.programEnvironment(
        {{"QUARRY_REPLY_ENDPOINT", service.endpoint()}, {"QUARRY_REPLY_TOKEN", "tok"}});

    // The answer must be queued before the command starts, because the program asks for it while
    // the test is waiting for the process to end.
    service.answerNext(draftAnswer("Try the export first."));
    // "ASK" is accepted in capitals and printed as question, although the service's answer says
    // soft_mention: the angle asked for is the one shown.
    expectRows(env, {{{"reply", "draft", "1789", "--angle", "ASK", "--tell-grok", "be brief"},
                      0,
                      "reply draft ready for manual copy\n\nTry the export first.\n\nmove: quote\n"
                      "angle: question\nwhy: They asked\npost: https://x.com/dana/status/1789\n",
                      ""}});
    service.answerNext(draftAnswer("Quote this."));
    // Gives the post id as an option instead of a bare word, and the move with a capital letter.
    const auto drafted =
        runQuarryctl(env, {"reply", "draft", "--postId", "1789", "--move", "Quote", "--angle",
                           "soft-mention", "--prior-draft", "Earlier.", "--json"});
    ASSERT_EQ(drafted.status, 0) << drafted.err;
    const auto draft = CoreJSON::decode<ReplyDraftResult>(drafted.out);
    ASSERT_TRUE(draft.success && draft.draft);
    EXPECT_EQ(draft.draft->postId, "1789");
    EXPECT_EQ(draft.draft->text, "Quote this.");
    EXPECT_EQ(draft.account->handle, "dana");
    // What the words asked reached the drafting prompt.
    const auto prompts = service.prompts();
    // One prompt for each of the two drafts, in the order they ran. The size is asserted first
    // because both are indexed below.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[0].find("be brief"), std::string::npos);
    EXPECT_NE(prompts[1].find("Earlier."), std::string::npos);

    // Commit: the post becomes a lead, the contact is recorded, the hand-off is X's address:
    // the text goes to this session's clipboard tool and the address to xdg-open (both stand-ins
    // here that keep what they were given).
    const auto desk = home.base() / "desktop";
    // The directory must exist first, since an ofstream on a missing path fails without throwing.
    std::filesystem::create_directories(desk);
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"xclip", "cat > \"$DESK/clip\"; printf '%s ' \"$@\" > \"$DESK/clip-args\""},
             {"xdg-open", "printf '%s\\n' \"$@\" > \"$DESK/opened\""}}) {
        // The stream is a temporary that closes at the end of this statement. The script is
        // therefore complete, and no longer open for writing, when the program runs it.
        std::ofstream(desk / name) << "#!/bin/sh\n" << body << "\n";
        // A newly written file has no execute permission, and without it the script could not be
        // started by name.
        std::filesystem::permissions(desk / name, std::filesystem::perms::owner_all);
    }
    // The script directory comes first in PATH, so these two scripts are found before installed
    // tools, while the rest of PATH still supplies cat. DISPLAY is set and WAYLAND_DISPLAY is
    // empty, which describes an X11 session, and xclip is the tool expected for it. DESK tells the
    // scripts where to write.
    const auto onDesktop = env.with("PATH", desk.string() + ":" + env.value("PATH").value_or(""))
                               .with("DISPLAY", ":99")
                               .with("WAYLAND_DISPLAY", "")
                               .with("DESK", desk.string());
    // What was copied and opened is reported on standard error, which leaves the single result
    // line on standard output.
    expectRows(onDesktop, {{{"reply", "commit", "1789", "--final-text", "Happy to help"},
                            0,
                            "handoff ready: copy text and open https://x.com/dana/status/1789\n",
                            "copied the text with xclip\nopened "
                            "https://x.com/dana/status/1789\n"}});
    // Reads the raw bytes, whitespace included. A file that was never written reads as an empty
    // string, so the comparison fails instead of throwing.
    const auto slurp = [](const std::filesystem::path& file) {
        std::ifstream in(file);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    };
    EXPECT_EQ(slurp(desk / "clip"), "Happy to help");
    // The script prints a space after each argument, hence the one at the end.
    EXPECT_EQ(slurp(desk / "clip-args"), "-selection clipboard ");
    EXPECT_EQ(slurp(desk / "opened"), "https://x.com/dana/status/1789\n");
    // The text " Look " comes back as "Look" and "QUOTE" is read as quote.
    const auto quoted = runQuarryctl(env, {"reply", "commit", "--id", "1790", "--finalText",
                                           " Look ", "--move", "QUOTE", "--no-open", "--json"});
    ASSERT_EQ(quoted.status, 0) << quoted.err;
    const auto commit = CoreJSON::decode<ReplyCommitResult>(quoted.out);
    ASSERT_TRUE(commit.success && commit.contact);
    EXPECT_EQ(commit.contact->move, OutreachMove::quote);
    EXPECT_EQ(commit.copyText, "Look");
    // A quote opens the compose address with the post's own address as its url parameter, where
    // the plain reply above opened the post itself.
    EXPECT_EQ(commit.openURL, "https://x.com/intent/tweet?url=https://x.com/erin/status/1790");
    EXPECT_TRUE(storedLead(home, "1790"));

    // Undo by option, then again: the contact is no longer there to undo.
    const auto& id = commit.contact->id;
    // The first row removes the contact, so the second must come after it. That row also has two
    // bare words, "a" and the id, and the error names the second; with a single bare word, as in
    // "c-none", that word is the id.
    expectRows(env, {
                        {{"reply", "commit", "--action", "UNDO", "--contact-id", id},
                         0,
                         "contact undone: " + id + "\n",
                         ""},
                        {{"reply", "commit", "--action", "undo", "a", id},
                         1,
                         "",
                         failureText("CONTACT_NOT_FOUND", "Contact not found: " + id)},
                        {{"reply", "commit", "--action", "undo", "c-none"},
                         1,
                         "",
                         failureText("CONTACT_NOT_FOUND", "Contact not found: c-none")},
                        // Any other action is the commit form.
                        {{"reply", "commit", "404", "--text", "hi", "--action", "archive"},
                         1,
                         "",
                         failureText("POST_NOT_FOUND", "Caught post not found: 404")},
                    });
    // The undone contact no longer counts.
    EXPECT_EQ(ContactStore(home.root()).history("erin").count, 0);
    // The contact from the first commit is still counted, so the undo removed the one it was given
    // and no other.
    EXPECT_EQ(ContactStore(home.root()).history("dana").count, 1);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
