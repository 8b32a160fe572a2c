/*
 * Runs quarryctl lead commands against temporary homes and checks exit status, standard output and
 * standard error, both as text and as JSON records. A test makes a TemporaryHome, takes the
 * program environment from it, seeds a LeadStore under its root, and then runs commands that find
 * the seeded data through that environment. The home is the state that the seed helpers and the
 * commands share, so seeding has to come first, and later commands see what earlier ones changed.
 * Fixed rows go through expectCommandRows, while decodeRun turns a "--json" run into its record
 * for checks on single fields.
 */
#include <filesystem>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>

#include "QuarryCore/Digest/LeadDigestResult.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Lead/LeadAccountGetResult.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadAccountMutationResult.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "QuarryCore/Lead/LeadMutationResult.h"
#include "QuarryCore/Lead/LeadReplyRecordResult.h"
#include "QuarryCore/Lead/LeadTriageResult.h"
#include "QuarryCore/Workflow/LeadPipelineAuditResult.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

using Words = std::vector<std::string>;

// Two leads of one monitor (alice's and bob's) and a caught post of carol's that is no lead.
void seedLeadStore(const TemporaryHome& home) {
    // The pre-rewrite hook is empty and the change notifier does nothing, so seeding has no effect
    // beyond the store's own. The store object is local and is destroyed when the helper returns,
    // before a test runs its first command.
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    savedMonitor(store, "m1", "Design");
    seedLead(store, "m1", {"1001", "alice", "who makes widgets?", 5000}, 6000);
    seedLead(store, "m1", {"1002", "bob", "widgets wanted", 5000}, 6001);
    // Carol's post makes caught posts and leads differ in number: the inbox counts 2 leads over
    // this store, while the digest counts 3 strong matches.
    catchPost(store, "m1", {"1003", "carol", "any widget shops?", 5000});
}

// A text row: exact standard output and standard error.
using TextRow = CommandRow;

// A success with "--json": the record the command names.
template <class T> T decodeRun(const QuarryEnvironment& env, const Words& words, int status = 0) {
    // The checks here are EXPECT and not ASSERT because GoogleTest's fatal assertions cannot be
    // used in a function that returns a value. Decoding is therefore still tried after a wrong
    // status, and the command label in the messages tells which run it was.
    const auto run = runQuarryctl(env, words);
    EXPECT_EQ(run.status, status) << commandLabel(words) << run.err;
    EXPECT_EQ(run.err, "") << commandLabel(words);
    return CoreJSON::decode<T>(run.out);
}

const std::string usage = "CLI_USAGE_ERROR: ";
// A state word no inbox has is refused before the command runs, with the words there are.
std::string stateRefused(const std::string& command) {
    // The command is given in full, as the help hint repeats it: stateRefused("leads archive")
    // ends with "run `quarryctl help leads archive` for its options". The refused word is fixed,
    // so the rows that use this helper must pass "--state closed".
    return "error: CLI_USAGE_ERROR: --state closed is not accepted (active, archived, all)\nrun "
           "`quarryctl help " +
           command + "` for its options\n";
}

// Covers reads, refused words and missing ids in one table. Exit status 2 means the words were
// refused, 1 that a well-formed command found nothing under the given id, and 0 success. Failing
// rows expect empty standard output, so a script never takes an error for data.
TEST(LeadCommands, ReadsUsageErrorsAndNotFoundOverASeededStore) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeadStore(home);
    const std::string updateUsage =
        "usage: quarryctl leads update --action archive|unarchive|set_tags|record_reply "
        "[--lead-id id] [lead-id\u2026] [--json]";
    // This text is expected from two commands: "leads archive" without ids, and "leads update
    // --action archive" without ids. The usage follows the chosen action, while the help hint
    // after it follows the command as typed, so the second ends with "leads update".
    const std::string archiveUsage = "usage: quarryctl leads archive <lead-id\u2026> [--note "
                                     "<text>] [--json]  (or --filter-* form)";
    const std::string tagUsage =
        "usage: quarryctl leads tag <lead-id\u2026> --set <tag,tag> [--json]  (or --filter-* form)";
    // A row holds the words, the exit status, standard output and standard error. Choice words and
    // handles match in either case, so "ARCHIVED" and "@ALICE" work, but a refused word is quoted
    // back as typed, as "Delete" is. The tag on "@Nobody" is the one change here that succeeds; it
    // stands last, after the row that expects the account nobody to be missing.
    expectCommandRows(
        env,
        {
            {{"leads"},
             2,
             "",
             usageFailure(std::string("usage: quarryctl leads "
                                      "<inbox|show|update|archive|unarchive|tag|account|replied|"
                                      "export> ...\n"),
                          "leads")},
            {{"leads", "inbox"},
             0,
             "leads: 2 (2 active \u00B7 2 unreplied \u00B7 0 fresh)\n",
             "",
             true},
            // The counts are those of the view shown.
            {{"leads", "inbox", "--state", "ARCHIVED"}, 0, "leads: 0 (0 archived)\n", ""},
            {{"leads", "inbox", "--state", "closed"}, 2, "", stateRefused("leads inbox")},
            // Digest and triage read no filter option.
            {{"leads", "inbox", "--mode", "digest", "--state", "archived"},
             0,
             "digest: 3 strong matches\n",
             ""},
            {{"leads", "inbox", "--mode", "TRIAGE", "--sort", "views"},
             0,
             "triage: 0 of 0 candidates\n",
             ""},
            {{"leads", "show", "1001"}, 0, "alice: who makes widgets?\n", "", true},
            {{"leads", "show", "--id", "https://x.com/bob/status/1002"},
             0,
             "bob: widgets wanted\n",
             "",
             true},
            {{"leads", "show"},
             2,
             "",
             usageFailure("usage: quarryctl leads show <lead-id> [--json]", "leads show")},
            {{"leads", "show", "404"}, 1, "", failureText("LEAD_NOT_FOUND", "Lead not found: 404")},
            {{"leads", "update"}, 2, "", usageFailure(updateUsage, "leads update")},
            {{"leads", "update", "--action", "Delete", "1001"},
             2,
             "",
             "error: CLI_USAGE_ERROR: --action Delete is not accepted (archive, unarchive, "
             "set_tags, record_reply)\nrun `quarryctl help leads update` for its options\n"},
            {{"leads", "archive"}, 2, "", usageFailure(archiveUsage, "leads archive")},
            // Plain filter names alone do not select the filter form.
            {{"leads", "archive", "--state", "archived"},
             2,
             "",
             usageFailure(archiveUsage, "leads archive")},
            {{"leads", "archive", "--filter-age", "7d", "--state", "closed"},
             2,
             "",
             stateRefused("leads archive")},
            {{"leads", "update", "--action", "archive"},
             2,
             "",
             usageFailure(archiveUsage, "leads update")},
            {{"leads", "tag", "--filter-tag", "hot"}, 2, "", usageFailure(tagUsage, "leads tag")},
            {{"leads", "tag", "1001"}, 2, "", usageFailure(tagUsage, "leads tag")},
            {{"leads", "tag", "--set", "a"}, 2, "", usageFailure(tagUsage, "leads tag")},
            {{"leads", "unarchive"},
             2,
             "",
             usageFailure("usage: quarryctl leads unarchive <lead-id\u2026> [--json]",
                          "leads unarchive")},
            {{"leads", "replied"},
             2,
             "",
             usageFailure("usage: quarryctl leads replied <lead-id> [--note <text>] [--json]",
                          "leads replied")},
            {{"leads", "replied", "404"},
             1,
             "",
             failureText("LEAD_NOT_FOUND", "Lead not found: 404")},
            {{"leads", "account"},
             2,
             "",
             usageFailure("usage: quarryctl leads account <handle-or-id> [--json]",
                          "leads account")},
            {{"leads", "account", "get"},
             2,
             "",
             usageFailure("usage: quarryctl leads account get <handle-or-id> [--json]",
                          "leads account")},
            {{"leads", "account", "tag", "alice"},
             2,
             "",
             usageFailure(
                 "usage: quarryctl leads account tag <handle-or-id> --set <tag,tag> [--json]",
                 "leads account")},
            {{"leads", "account", "note", "alice", " ", "\n"},
             2,
             "",
             usageFailure("usage: quarryctl leads account note <handle-or-id> <note> [--json]",
                          "leads account")},
            {{"leads", "account", "note", "--account", "alice"},
             2,
             "",
             usageFailure("usage: quarryctl leads account note <handle-or-id> <note> [--json]",
                          "leads account")},
            {{"leads", "account", "get", "nobody"},
             1,
             "",
             failureText("LEAD_ACCOUNT_NOT_FOUND", "Lead account not found: nobody")},
            {{"leads", "account", "get", "@ALICE"},
             0,
             "alice: 1 active \u00B7 0 archived\n  tags: none\n  notes: none\n",
             ""},
            {{"leads", "account", "@Bob"},
             0,
             "bob: 1 active \u00B7 0 archived\n  tags: none\n  notes: none\n",
             ""},
            {{"leads", "export", "--format", "xml"},
             2,
             "",
             "error: CLI_USAGE_ERROR: --format xml is not accepted (csv)\nrun `quarryctl help "
             "leads export` for its options\n"},
            {{"leads", "export", "--sort", "score"},
             2,
             "",
             "error: CLI_USAGE_ERROR: --sort score is not accepted (newest_post, newest_starred, "
             "oldest_post, views, replies, likes, reposts)\nrun `quarryctl help leads export` for "
             "its options\n"},
            // A key that matches no account stands for itself.
            {{"leads", "account", "tag", "@Nobody", "--set", "a"},
             0,
             "tagged account nobody\n",
             ""},
        });

    // With "--json" the failures keep the exit status of their text forms, 2 for refused words and
    // 1 for a missing id, and the code and the message are checked as separate values.
    expectJSONFailure(env, {"leads", "inbox", "--state", "closed", "--json"}, 2, "CLI_USAGE_ERROR",
                      "--state closed is not accepted (active, archived, all)");
    expectJSONFailure(env, {"leads", "show", "404", "--json"}, 1, "LEAD_NOT_FOUND",
                      "Lead not found: 404");
    expectJSONFailure(env, {"leads", "nope", "--json"}, 2, "CLI_USAGE_ERROR",
                      "unknown command: leads nope");
    // The bare account form finds "--json" among all its words.
    expectJSONFailure(env, {"leads", "account", "someone", "--json"}, 1, "LEAD_ACCOUNT_NOT_FOUND",
                      "Lead account not found: someone");
    // Here "--json" stands before the option that is refused, so the choice of JSON errors must
    // not depend on where the flag is placed.
    expectJSONFailure(env, {"leads", "update", "--json", "--action", "x"}, 2, "CLI_USAGE_ERROR",
                      "--action x is not accepted (archive, unarchive, set_tags, record_reply)");
}

// Checks the JSON side of the read commands: paging, the text layout, and the time windows of
// triage and digest. Nothing here changes the store, so the blocks do not depend on one another.
TEST(LeadCommands, JSONFormsParseAsTheirRecords) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeadStore(home);

    // Two leads with a limit of 1 give two pages. The counts cover the whole view, so active is 2
    // although one lead is returned. Both seeded posts carry the time 5000, so the sort key does
    // not separate them, and the check below asks just that the second page holds the other lead,
    // not which one comes first.
    auto inbox = decodeRun<LeadInboxListResult>(
        env, {"leads", "inbox", "--json", "--sort", "oldest-post", "--limit", "1"});
    // ASSERT, because leads[0] is read further down and indexing an empty vector is undefined.
    ASSERT_EQ(inbox.leads.size(), 1u);
    EXPECT_EQ(inbox.counts.active, 2);
    EXPECT_EQ(inbox.nextCursor, "1");
    // The sort is spelled another way here, "--filter-sort=oldest_post" instead of "--sort
    // oldest-post". Both must mean the same order, or cursor "1" could point at the lead already
    // shown.
    auto second = decodeRun<LeadInboxListResult>(
        env,
        {"leads", "inbox", "--json", "--filter-sort=oldest_post", "--limit", "1", "--cursor", "1"});
    ASSERT_EQ(second.leads.size(), 1u);
    EXPECT_NE(second.leads[0].lead.id, inbox.leads[0].lead.id);
    // An absent cursor is what marks the last page; a caller that follows cursors stops here.
    EXPECT_FALSE(second.nextCursor);

    // The plain id wins over "--id" when both are given: 1001 is shown, not 1002.
    auto shown = decodeRun<LeadGetResult>(env, {"leads", "show", "1001", "--id", "1002", "--json"});
    EXPECT_EQ(shown.lead.id, "1001");
    EXPECT_EQ(shown.account.handle, "alice");
    // The shared JSON text: slashes escaped, sorted keys, no null written for an absent value.
    const auto text = runQuarryctl(env, {"leads", "show", "1001", "--json"}).out;
    EXPECT_NE(text.find(R"("url": "https:\/\/x.com\/alice\/status\/1001")"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("null"), std::string::npos);
    // Decoding the output and writing it again must give the same bytes plus one line break. This
    // catches a command that formats its JSON in its own way or prints a field the record does not
    // know.
    EXPECT_EQ(text, CoreJSON::string(CoreJSON::decode<LeadGetResult>(text)) + "\n");

    // Triage: a day back by default and 5 recommendations unless a number is given.
    auto triage =
        decodeRun<LeadTriageResult>(env, {"leads", "inbox", "--mode", "triage", "--json"});
    EXPECT_EQ(triage.page.limit, 5);
    EXPECT_TRUE(triage.since);
    auto triageLimited = decodeRun<LeadTriageResult>(
        env, {"leads", "inbox", "--mode", "triage", "--limit", "2", "--json"});
    EXPECT_EQ(triageLimited.page.limit, 2);
    // A window wider than a date can hold is a century back; one without end is refused.
    for (const std::string hours : {"1e300", "-1e300"}) {
        // A century is taken as 100 * 365.25 * 86400 = 3,155,760,000 seconds, with a day's
        // tolerance. The absolute value accepts a start on either side of now, because one of the
        // two inputs is negative.
        auto wide = decodeRun<LeadTriageResult>(
            env, {"leads", "inbox", "--mode", "triage", "--since-hours", hours, "--json"});
        ASSERT_TRUE(wide.since) << hours;
        EXPECT_NEAR(std::abs(wide.since->secondsSince(Timestamp::now())), 100 * 365.25 * 86400,
                    86400)
            << hours;
    }
    // These have no finite length to clamp, so they end as usage errors with status 2, and the
    // message repeats the word as it was typed.
    for (const std::string hours : {"inf", "-inf", "nan"}) {
        const auto refused =
            runQuarryctl(env, {"leads", "inbox", "--mode", "triage", "--since-hours", hours});
        EXPECT_EQ(refused.status, 2) << hours;
        EXPECT_EQ(refused.err,
                  usageFailure("--since-hours must be a finite number of hours: " + hours,
                               "leads inbox"));
    }
    // Digest: no window unless one is given.
    EXPECT_FALSE(
        decodeRun<LeadDigestResult>(env, {"leads", "inbox", "--mode", "digest", "--json"}).since);
    // "--sinceHours" is accepted as another spelling of "--since-hours".
    auto windowed = decodeRun<LeadDigestResult>(
        env, {"leads", "inbox", "--mode", "digest", "--sinceHours", "2", "--json"});
    ASSERT_TRUE(windowed.since);
    // The start is measured from the record's own generatedAt and not from the test's clock, so a
    // slow run does not matter: 2 hours back is -7200 seconds, give or take 2.
    EXPECT_NEAR(windowed.since->secondsSince(windowed.generatedAt), -7200, 2);

    auto accounts = decodeRun<LeadAccountListResult>(
        env, {"leads", "account", "list", "--sort", "handle", "--json"});
    // Alice and bob must be there because they have leads. The bound is a minimum, so the test
    // does not settle whether further accounts are listed.
    ASSERT_GE(accounts.accounts.size(), 2u);

    // No monitor problem blocks the pipeline: exit 0; an empty store blocks it: exit 1.
    auto audit = decodeRun<LeadPipelineAuditResult>(env, {"leads", "pipeline", "audit", "--json"});
    EXPECT_EQ(audit.monitorCount, 1);
    EXPECT_EQ(audit.blockingIssuesCount, 0);
    // A second home is needed because the first already holds a monitor, which is what keeps its
    // audit free of blocking issues.
    TemporaryHome empty;
    const auto blocked = runQuarryctl(empty.programEnvironment(), {"leads", "pipeline", "audit"});
    EXPECT_EQ(blocked.status, 1);
    // Just the start of the report is fixed, so the number and wording of findings may change.
    // Standard error stays empty even though the status is 1: a blocked pipeline is a result of
    // the audit, not a failure to run it.
    EXPECT_TRUE(blocked.out.starts_with("monitors=0; blocking=1; findings=")) << blocked.out;
    EXPECT_EQ(blocked.err, "");
}

// The inbox's first line counts the view it shows and, when the view holds more than the page,
// says how many it shows of how many and how to see the rest; a view of both states has a state
// column.
TEST(LeadCommands, TheInboxHeaderCountsItsViewAndSaysHowToSeeMore) {
    TemporaryHome home;
    // NO_COLOR is the common switch for output without colour codes. The checks below compare
    // whole lines and the starts of rows, which such codes would break.
    const auto env = home.programEnvironment({{"NO_COLOR", "1"}});
    seedLeadStore(home);
    const auto first = runQuarryctl(env, {"leads", "inbox", "--limit", "1"});
    EXPECT_EQ(first.status, 0) << first.err;
    const std::string head =
        "leads: 1 (2 active \u00B7 2 unreplied \u00B7 0 fresh); showing 1 of 2; "
        "more with --cursor ";
    // Must be fatal: the cursor is cut out of the line by the length of this head, which makes
    // sense only if the line really begins with it.
    ASSERT_TRUE(first.out.starts_with(head)) << first.out;
    const auto line = summaryLine(first.out);
    // The cursor is the word between the head and the next space. If the line goes on with "1 or a
    // larger --limit", the cursor is "1" and the remainder begins with the space.
    const auto cursor = line.substr(head.size(), line.find(' ', head.size()) - head.size());
    EXPECT_EQ(line.substr(head.size() + cursor.size()), " or a larger --limit\n");
    // The way it names shows the rest, and the last page says no more.
    const auto rest = runQuarryctl(env, {"leads", "inbox", "--limit", "1", "--cursor", cursor});
    EXPECT_EQ(summaryLine(rest.out), "leads: 1 (2 active \u00B7 2 unreplied \u00B7 0 fresh)\n");
    // Compares "missing from the first page" with "missing from the second". The two must differ,
    // so an id shown twice fails just as one shown nowhere does.
    for (const auto* id : {"1001", "1002"})
        EXPECT_NE((first.out.find(id) == std::string::npos),
                  (rest.out.find(id) == std::string::npos))
            << id << " is on one page of the two\n"
            << first.out << rest.out;
    // The JSON page is the record it always was.
    const auto json = runQuarryctl(env, {"leads", "inbox", "--limit", "1", "--json"});
    EXPECT_EQ(CoreJSON::decode<LeadInboxListResult>(json.out).nextCursor, cursor);

    // Archiving one lead makes the active, archived and mixed views differ for the checks that
    // follow.
    ASSERT_EQ(runQuarryctl(env, {"leads", "archive", "1001"}).status, 0);
    const auto archived = runQuarryctl(env, {"leads", "inbox", "--state", "archived"});
    EXPECT_EQ(summaryLine(archived.out), "leads: 1 (1 archived)\n");
    // Neither lead has a reply, yet one is counted as unreplied: the archived lead is left out of
    // that count.
    const auto all = runQuarryctl(env, {"leads", "inbox", "--state", "all"});
    EXPECT_EQ(summaryLine(all.out),
              "leads: 2 (1 active \u00B7 1 archived \u00B7 1 unreplied \u00B7 0 fresh)\n");
    const auto lines = outputLines(all.out);
    // One header and two rows. The size must be right before the search below may start at begin()
    // + 1, which skips the header.
    ASSERT_EQ(lines.size(), 3u) << all.out;
    for (const auto& expected : {std::pair{"1001", "archived"}, std::pair{"1002", "active"}}) {
        const std::string id = expected.first;
        const auto row = std::find_if(lines.begin() + 1, lines.end(), [&](const std::string& l) {
            return l.find(id) != std::string::npos;
        });
        // Fatal, because the next check reads through the iterator and end() must not be
        // dereferenced.
        ASSERT_NE(row, lines.end()) << all.out;
        EXPECT_TRUE(row->starts_with(id + "  " + expected.second)) << *row;
    }
}

// Follows two leads through a chain of changes, each step building on the state left by the one
// before. Moving or dropping a command changes the counts expected further down.
TEST(LeadCommands, ArchiveTagReplyAndAccountChangesReachTheStore) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeadStore(home);
    // Lead 1001 is archived, restored, found active already, and archived again, so that the
    // two-id unarchive has one lead to restore and one to report as active. A partly successful
    // unarchive uses both streams: the count goes to standard output, the missing ids to standard
    // error, and the status is 1. The note is given as two words and is kept joined by a space.
    expectCommandRows(
        env, {
                 {{"leads", "archive", "1001", "--note", "done", "--filter-age", "7d"},
                  0,
                  "archived 1 leads\n",
                  ""},
                 // Ids that name no lead are skipped.
                 // The lead found is restored; the ids no lead has fail the command.
                 {{"leads", "unarchive", "1001", "404", "999"},
                  1,
                  "unarchived 1 leads\n",
                  failureText("LEAD_NOT_FOUND", "Lead not found: 404, 999")},
                 // A lead that is active already is said to be, not "unarchived".
                 {{"leads", "unarchive", "1001"},
                  0,
                  "nothing to unarchive: 1001 is already active\n",
                  ""},
                 {{"leads", "archive", "1001"}, 0, "archived 1 leads\n", ""},
                 {{"leads", "unarchive", "1001", "1002"},
                  0,
                  "unarchived 1 leads; 1002 is already active\n",
                  ""},
                 {{"leads", "update", "--action", "SET_TAGS", "1001", "--set", "Hot, b"},
                  0,
                  "tagged 1 leads\n",
                  ""},
                 {{"leads", "update", "--action", "record_reply", "1002", "--note", "by hand"},
                  0,
                  "recorded manual reply for 1002\n",
                  ""},
                 {{"leads", "account", "tag", "@ALICE", "--set", "vip,"},
                  0,
                  "tagged account alice\n",
                  ""},
                 {{"leads", "account", "note", "alice", "called", "them"},
                  0,
                  "noted account alice\n",
                  ""},
                 // What was kept is shown to people too, not only in the JSON.
                 {{"leads", "account", "get", "alice"},
                  0,
                  "alice: 1 active \u00B7 0 archived\n  tags: vip\n  notes: called them\n",
                  ""},
             });
    // The JSON forms of the changes.
    auto archivedOne = decodeRun<LeadMutationResult>(env, {"leads", "archive", "1002", "--json"});
    EXPECT_EQ(archivedOne.archivedLeadIds, Words{"1002"});
    // Restoring 1002 also sets up the later filter commands, which expect both leads to be active.
    auto restored = decodeRun<LeadMutationResult>(
        env, {"leads", "update", "--action", "Unarchive", "1002", "--json"});
    ASSERT_EQ(restored.leads.size(), 1u);
    EXPECT_FALSE(restored.leads[0].archivedAt);
    // Lead 1002 had its reply recorded in the table above. With this one both leads are replied
    // to, which the later count of 2 and the "tagged 0 leads" row rely on.
    auto recorded = decodeRun<LeadReplyRecordResult>(env, {"leads", "replied", "1001", "--json"});
    EXPECT_TRUE(recorded.success && recorded.contact);
    // The account can be named by "--account" instead of a plain word.
    auto tagged = decodeRun<LeadAccountMutationResult>(
        env, {"leads", "account", "tag", "--account", "bob", "--set", "a", "--json"});
    EXPECT_EQ(tagged.account->tags, Words{"a"});

    auto alice = decodeRun<LeadAccountGetResult>(env, {"leads", "account", "alice", "--json"});
    // The tags were given as "vip,"; the empty piece after the comma is dropped.
    EXPECT_EQ(alice.account.tags, Words{"vip"});
    EXPECT_EQ(alice.account.notes, "called them");
    auto shown = decodeRun<LeadGetResult>(env, {"leads", "show", "1001", "--json"});
    // "Hot, b" was given, so tags are trimmed and put in lower case. The outer parentheses are
    // needed because the preprocessor would otherwise split the macro's arguments at the comma
    // inside the braces.
    EXPECT_EQ(shown.lead.tags, (Words{"hot", "b"}));
    EXPECT_FALSE(shown.lead.archivedAt);
    auto replied =
        decodeRun<LeadInboxListResult>(env, {"leads", "inbox", "--reply", "replied", "--json"});
    EXPECT_EQ(replied.leads.size(), 2u);

    // An empty "--set" clears the tags of the chosen lead.
    expectCommandRows(env, {{{"leads", "tag", "1001", "--set="}, 0, "tagged 1 leads\n", ""}});
    EXPECT_TRUE(
        decodeRun<LeadGetResult>(env, {"leads", "show", "1001", "--json"}).lead.tags.empty());

    // The filter form reaches the active leads that match, at most its limit; more than one
    // needs --yes off a terminal.
    expectCommandRows(
        env, {
                 {{"leads", "tag", "--filter-reply", "unreplied", "--set", "cold"},
                  0,
                  "tagged 0 leads\n",
                  ""},
                 {{"leads", "tag", "--filter-reply", "replied", "--set", "warm", "--yes"},
                  0,
                  "tagged 2 leads\n",
                  ""},
                 {{"leads", "archive", "--filter-age", "any", "--state", "all", "--limit", "1"},
                  0,
                  "archived 1 leads\n",
                  ""},
                 {{"leads", "archive", "--filter-age", "any"}, 0, "archived 1 leads\n", ""},
                 {{"leads", "archive", "--filter-age", "any"}, 0, "archived 0 leads\n", ""},
             });
    // The two single archives above add up to both leads, so none is left active.
    auto archived =
        decodeRun<LeadInboxListResult>(env, {"leads", "inbox", "--state", "archived", "--json"});
    EXPECT_EQ(archived.leads.size(), 2u);
    EXPECT_EQ(archived.counts.active, 0);
}

// Checks that a change which cannot lock the store reports the storage error and prints no success
// text.
TEST(LeadCommands, AStoreThatCannotBeWrittenFailsTheChangeWithItsCode) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeadStore(home);
    // A folder where the store's lock file goes: no write can take the lock.
    const auto lock = home.root() / "Monitors" / ".monitor-store.lock";
    // Seeding may have left a lock file, and create_directories cannot make a folder where a file
    // stands. Removing a path that does not exist is no error.
    std::filesystem::remove(lock);
    // The inner folder keeps the lock path from being empty, so a plain remove cannot clear it
    // away; opening the path for writing fails with "Is a directory".
    std::filesystem::create_directories(lock / "x");
    // Lead 1001 is active, so with a working store the unarchive would answer "nothing to
    // unarchive" and succeed. Expecting the lock error here too means the lock comes before the
    // look at the lead's state.
    for (const auto& words :
         {Words{"leads", "archive", "1001"}, Words{"leads", "tag", "1001", "--set", "a"},
          Words{"leads", "unarchive", "1001"}}) {
        const auto run = runQuarryctl(env, words);
        EXPECT_EQ(run.status, 1) << commandLabel(words) << run.err;
        EXPECT_EQ(run.out, "") << commandLabel(words);
        // The folder where the lock file should be is named.
        EXPECT_TRUE(run.err.starts_with("error: STORAGE_LOCK_FAILED: Could not acquire "
                                        "monitor-store write lock: Is a directory (" +
                                        lock.string() + ")\n"))
            << commandLabel(words) << run.err;
    }
}

// Checks that the text export is the JSON record's content with nothing added, and which leads are
// exported by default.
TEST(LeadCommands, ExportWritesTheCSVTextUnchanged) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedLeadStore(home);
    // One lead has to be archived, or the default export of 2 leads could not be told from an
    // export of active leads alone.
    expectCommandRows(env, {{{"leads", "archive", "1002"}, 0, "archived 1 leads\n", ""}});

    // Every state by default, and the text form is the JSON form's content, byte for byte.
    auto all = decodeRun<LeadExportResult>(env, {"leads", "export", "--json"});
    EXPECT_EQ(all.leadCount, 2);
    EXPECT_EQ(all.format, LeadExportFormat::csv);
    const auto text = runQuarryctl(env, {"leads", "export", "--format", "CSV"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.err, "");
    // Compared whole, so even an extra line break at the end of the text form fails.
    EXPECT_EQ(text.out, all.content);
    EXPECT_NE(text.out.find("1001"), std::string::npos);
    EXPECT_NE(text.out.find("1002"), std::string::npos);

    // A state or a limit of the user's own replaces the export's defaults.
    EXPECT_EQ(decodeRun<LeadExportResult>(env, {"leads", "export", "--state", "active", "--json"})
                  .leadCount,
              1);
    EXPECT_EQ(
        decodeRun<LeadExportResult>(env, {"leads", "export", "--limit", "1", "--json"}).leadCount,
        1);
    // A query without matches still exits with 0, which decodeRun checks, and yields a record with
    // a count of 0.
    const auto none = decodeRun<LeadExportResult>(
        env, {"leads", "export", "--query", "nothing like it", "--json"});
    EXPECT_EQ(none.leadCount, 0);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// Leads enough for many pieces of text, with texts that need every kind of escape.
void seedManyLeads(const TemporaryHome& home) {
    LeadStore store(home.root(), LeadStore::PreRewriteHook{}, LeadStore::ChangeNotifier([] {}));
    // The quotes, the slash and the accented letter put text that needs care into the monitor's
    // name as well as into the posts.
    savedMonitor(store, "m1", "Design \"studio\" / caf\u00e9");
    savedMonitor(store, "m2", "Instant", MonitorEmailDelivery::instant);
    for (const char* monitor : {"m1", "m2"}) {
        std::vector<CaughtPostUpsert> items;
        for (int k = 0; k < 240; ++k) {
            // Monitor m2 takes just the posts whose k divides by 3, 80 of the 240. They have the
            // same ids as in m1, so these posts are caught by two monitors.
            if (monitor[1] == '2' && k % 3) continue;
            // The texts grow with k, from 300 to 539 filler letters, and end in quotes, a
            // backslash, control characters and characters of two, three and four UTF-8 bytes. The
            // space after \x01 ends that escape. Four neighbouring posts share a time and 11
            // handles share the posts, so ties and accounts with several leads occur. Posts whose
            // k divides by 9 are weak matches, which the digest leaves out.
            items.push_back({tweet({std::to_string(3000 + k), "h" + std::to_string(k % 11),
                                    std::string(300 + k, 'w') +
                                        " \"q\", a/b\\c\n\r\t\x01 \u00e9\u65e5 \U0001F600",
                                    5000 + k / 4}),
                             {"widgets"},
                             k % 9 ? MatchStrength::strong : MatchStrength::weak,
                             "asks",
                             std::nullopt,
                             {}});
        }
        // GoogleTest's fatal assertions return from the current function, which is why this helper
        // returns void.
        for (const auto& r : store.upsertCaughtPosts(monitor, items, sinceEpoch(6000)))
            ASSERT_TRUE(r.persisted());
    }
    // Starring the even ones turns 120 of the 240 posts into leads. A post caught by both monitors
    // is starred once, by its id.
    for (int k = 0; k < 240; k += 2)
        ASSERT_TRUE(store.setStarred(std::to_string(3000 + k), sinceEpoch(7000 + k)).ok());
}

// Checks that long JSON output equals, byte for byte, what CoreJSON::string gives for the whole
// record. The expected text is built from the decoded output or from the text form, so no long
// literal is kept here.
TEST(LeadCommands, LongJSONFormsWrittenInPiecesAreTheWholeRecordsText) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedManyLeads(home);

    // The export's envelope carries the CSV text of the same words as its content.
    for (const Words& filter : {Words{}, Words{"--state", "active"}, Words{"--limit", "7"},
                                Words{"--query", "nothing like it"}}) {
        Words words{"leads", "export"};
        words.insert(words.end(), filter.begin(), filter.end());
        // The text form runs first, with the same words but without "--json"; its output then
        // serves as the expected content of the JSON record.
        const auto csv = runQuarryctl(env, words);
        words.push_back("--json");
        const auto run = runQuarryctl(env, words);
        SCOPED_TRACE(commandLabel(words));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // The count is read from the output because the post texts contain line breaks, so the
        // lines of the CSV text are no sure count of leads. For the unfiltered run it is checked
        // against 120 below.
        const auto count = CoreJSON::decode<LeadExportResult>(run.out).leadCount;
        EXPECT_EQ(run.out, CoreJSON::string(LeadExportResult{LeadExportFormat::csv, count,
                                                             "text/csv", csv.out}) +
                               "\n");
        if (filter.empty()) {
            EXPECT_EQ(count, 120);
            // Keeps the sample above 65,536 bytes, so that the comparison goes on covering long
            // output if the seed changes. The filler letters of the 120 leads alone make 120 * 300
            // + 14,280 = 50,280 bytes.
            EXPECT_GT(csv.out.size(), std::size_t{1} << 16);
        }
    }

    // The digest: the writer's own text of the record it holds, and its count in the text form.
    for (const Words& window :
         {Words{}, Words{"--since-hours", "1e9"}, Words{"--since-hours", "0"}}) {
        Words words{"leads", "inbox", "--mode", "digest"};
        words.insert(words.end(), window.begin(), window.end());
        // The text and JSON forms are separate runs at slightly different times, so they are
        // compared by their count and not by their time.
        const auto text = runQuarryctl(env, words);
        words.push_back("--json");
        const auto run = runQuarryctl(env, words);
        SCOPED_TRACE(commandLabel(words));
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        const auto digest = CoreJSON::decode<LeadDigestResult>(run.out);
        EXPECT_EQ(run.out, CoreJSON::string(digest) + "\n");
        // The total must be the sum over the sections, so a post that two monitors caught counts
        // once in each.
        std::int64_t lines = 0;
        for (const auto& section : digest.sections)
            lines += static_cast<std::int64_t>(section.leads.size());
        EXPECT_EQ(digest.totalLeads, lines);
        EXPECT_EQ(text.out, "digest: " + std::to_string(lines) + " strong matches\n");
        if (window.empty()) {
            ASSERT_EQ(digest.sections.size(), 2u);
            // m1 has 240 posts, of which 27 have a k that divides by 9 and are weak: 213 remain.
            // m2 has 80 posts with the same 27 weak ones: 53 remain. The digest thus counts 266
            // caught posts, starred or not.
            EXPECT_EQ(lines, 213 + 53);
        }
    }

    // An empty store's digest.
    TemporaryHome empty;
    const auto none =
        runQuarryctl(empty.programEnvironment(), {"leads", "inbox", "--mode", "digest", "--json"});
    // The time of generation cannot be known beforehand, so it is taken from the output. The other
    // fields are fixed: success, no window start, no sections and a total of 0.
    const auto digest = CoreJSON::decode<LeadDigestResult>(none.out);
    EXPECT_EQ(none.out,
              CoreJSON::string(LeadDigestResult{true, digest.generatedAt, std::nullopt, {}, 0}) +
                  "\n");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
