// The monitor operation records (runs, schedules, the launch agent, templates, create, draft,
// update, batch create, operator suggestions, validation) survive the shared JSON form: a minimal
// sample (required fields only) and a full one (every optional field set) per record. Special
// rules (decoder defaults, factories, exact raw strings) have their own tests below.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Agent/AgentMonitorSummaryRow.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Monitor/MonitorClientMutationRecord.h"
#include "QuarryCore/Monitor/MonitorCreateManyRequest.h"
#include "QuarryCore/Monitor/MonitorCreateManyResult.h"
#include "QuarryCore/Monitor/MonitorCreateRequest.h"
#include "QuarryCore/Monitor/MonitorDeleteResult.h"
#include "QuarryCore/Monitor/MonitorDraft.h"
#include "QuarryCore/Monitor/MonitorDraftRequest.h"
#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorDraftSource.h"
#include "QuarryCore/Monitor/MonitorGetResult.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentRequest.h"
#include "QuarryCore/Monitor/MonitorLaunchAgentResult.h"
#include "QuarryCore/Monitor/MonitorListResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestRequest.h"
#include "QuarryCore/Monitor/MonitorOperatorSuggestResult.h"
#include "QuarryCore/Monitor/MonitorScheduleRequest.h"
#include "QuarryCore/Monitor/MonitorScheduleResult.h"
#include "QuarryCore/Monitor/MonitorTemplate.h"
#include "QuarryCore/Monitor/MonitorTemplateListResult.h"
#include "QuarryCore/Monitor/MonitorUpdateRequest.h"
#include "QuarryCore/Monitor/MonitorValidateResult.h"
#include "QuarryCore/Monitor/ScheduledMonitor.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryCore/Run/MonitorRunListResult.h"
#include "QuarryCore/Run/MonitorRunRequest.h"
#include "QuarryCore/Run/MonitorRunResult.h"
#include "QuarryCore/Run/MonitorRunStatus.h"
#include "QuarryCore/Run/MonitorRunSummary.h"
#include "tests/support/RoundTrip.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::monitorrunrecordtests {
namespace {
namespace QUARRY_UNIT {

using quarry::testing::expectRoundTrip;
using quarry::testing::expectWritesEveryKey;
using quarry::testing::topLevelKeys;
using Keys = std::vector<std::string>;

// Builds fixed sample records with small helpers, then checks how they encode to JSON, decode back
// and derive fields from one another. The samples nest: a full run holds error envelopes and a
// receipt, a run result holds that run, and a scheduled run holds that result, so changing one
// value reaches many tests. A table wraps samples of different types in closures with one
// signature, and a parameterised test runs them by name. Other tests use handwritten JSON to
// separate what factories correct from what decoders accept. Sample times are offsets from one
// fixed instant, which the handwritten timestamps share.
Timestamp at(std::int64_t seconds) {
    return Timestamp::fromSeconds(1740821400 + seconds);
}

// ---- samples --------------------------------------------------------------------------------

MonitorSchedule manualSchedule() {
    // The fields after the time zone are left to their defaults, so this sample shows what a
    // schedule looks like when the caller gives a kind and a zone and nothing else.
    return {MonitorScheduleKind::manual, "UTC"};
}
MonitorSchedule fullSchedule() {
    // The values are positional, so they follow the declaration order of the schedule's fields. A
    // field inserted in the middle of that type would shift the values after it, and some shifts
    // would still compile.
    return {MonitorScheduleKind::everyThreeHours, "Europe/Berlin", 9, 30, true, 3600, 10800};
}
MonitorFilters bareFilters() {
    // Only the tweet type is named here. The list of excluded words stays empty, which the
    // template override test relies on when it checks that the template's own words are gone.
    return {.tweetType = TweetType::original};
}
MonitorFilters fullFilters() {
    // The excluded words must be non-empty, because the override test proves replacement by seeing
    // them vanish. The slash in the second word is a character that JSON permits both bare and
    // escaped, so it has to come back as the same text either way.
    return {"en", TweetType::withReplies, 3, 1, 2, 500, {"hiring", "a/b"}};
}

ErrorEnvelope envelope() {
    // The optional texts are filled in here. Together with the bare envelope this gives an error
    // list one entry of each form, so a codec that mishandles absent texts inside a list shows up
    // in the full run.
    return {"MONITOR_NOT_FOUND",
            "Monitor not found: m1",
            "Call monitor_get.",
            "quarryctl monitor list --json",
            false,
            true,
            "topic://lead_workflows",
            "trace-1"};
}
ErrorEnvelope bareEnvelope() {
    // The four absent texts are spelled out as nullopt because the two flags sit between them in
    // the positional order. Leaving one out would move the flags onto text fields.
    return {"STORAGE_WRITE_FAILED", "disk full", std::nullopt, std::nullopt, true, false,
            std::nullopt,           std::nullopt};
}

Monitor bareMonitor() {
    // Designated initialisers skip the optional fields, which therefore keep their defaults. The
    // order of the names must still follow the declaration order, since C++20 refuses them
    // otherwise.
    return {.id = "monitor-a",
            .name = "A",
            .find = "founders hiring",
            .filters = bareFilters(),
            .schedule = manualSchedule(),
            .notify = false,
            .live = true,
            .createdAt = at(0),
            .updatedAt = at(10),
            .revision = 1};
}
Monitor fullMonitor() {
    // Starting from the bare monitor keeps the required values in one place: name, find text, live
    // flag and both timestamps are inherited from it. A change to the bare sample therefore
    // changes this one too.
    Monitor m = bareMonitor();
    m.id = "monitor-b";
    m.filters = fullFilters();
    m.operators = "\"need a crm\" -is:retweet";
    m.schedule = fullSchedule();
    m.emailDelivery = MonitorEmailDelivery::instant;
    m.revision = 4;
    // The id is held as text. A number of this size is above 2^53, so a reader that went through a
    // double would lose its last digits.
    m.lastHarvestedId = "1890000000000001234";
    m.lastHarvestedAt = at(90);
    // The element type is written out because the field is set by assignment and the slice itself
    // is given as a bare list of values. The outer braces are the list and the inner ones its
    // single slice.
    m.pendingHarvestSlices = std::vector<HarvestSlice>{{"1", "9", at(20), 2}};
    m.zeroStrongRunStreak = 3;
    m.breadth = MonitorDraftBreadth::broad;
    return m;
}

MonitorCreateRequest bareCreateRequest() {
    // The id, template id, operators, email delivery, breadth and mutation id stay absent. The
    // strict-key tests count on that: five keys are expected from this sample, and adding an
    // optional value here would break them.
    return {.name = "Pain finder",
            .find = "people fed up with spreadsheets",
            .filters = bareFilters(),
            .schedule = manualSchedule(),
            .notify = true};
}
MonitorCreateRequest fullCreateRequest() {
    // The order is id, template id, name, find, filters, operators, schedule, notify, email
    // delivery, breadth and client mutation id. The first three are plain texts next to each
    // other, so swapping them compiles without complaint.
    return {"monitor-pain",
            "pain-finder",
            "Pain finder",
            "people fed up with spreadsheets",
            fullFilters(),
            "spreadsheet (hate OR tired) lang:en",
            fullSchedule(),
            false,
            MonitorEmailDelivery::off,
            MonitorDraftBreadth::tight,
            "mut-1"};
}

MonitorTemplate bareTemplate() {
    // Operators are absent rather than empty. The conversion test uses this to show that a
    // template without operators yields a request without them.
    return {"pain-finder",    "Pain finder", "people venting", bareFilters(), std::nullopt,
            manualSchedule(), true};
}
MonitorTemplate fullTemplate() {
    // The id of this template, account-watch, is what the conversion tests expect to find later as
    // the template id of the created request.
    return {"account-watch",
            "Account watch",
            "mentions of an account",
            fullFilters(),
            "@account -from:account",
            fullSchedule(),
            false};
}

MonitorDraft bareDraft() {
    // Operators are a plain text here, not an optional one, so a draft without a query holds the
    // empty text. The final braces are an empty warning list, which still has to appear in the
    // JSON.
    return {"Designers",
            "founders hiring designers",
            bareFilters(),
            "",
            manualSchedule(),
            false,
            MonitorDraftBreadth::balanced,
            {}};
}
MonitorDraft fullDraft() {
    // The warning is made of two adjacent literals that the language joins into one list entry. A
    // comma between them would turn it into two warnings. The conversion test needs a draft with a
    // warning so that dropping it means something.
    return {"CRM hunt",
            "people asking for a CRM",
            fullFilters(),
            "\"need a crm\"",
            fullSchedule(),
            true,
            MonitorDraftBreadth::broad,
            {"Removed min_views because X does not support it; minViews stays a post-fetch "
             "filter."}};
}

MonitorMutationResult bareMutation() {
    return {.monitor = bareMonitor(), .persisted = false, .idempotentReplay = false};
}
MonitorMutationResult fullMutation() {
    // This result is both persisted and carries an error. The combination tests the shape of the
    // record and not a plausible outcome, because the codec stores the fields independently and
    // checks no agreement between them.
    return {fullMonitor(),       true,  envelope(), "pain-finder",
            fullCreateRequest(), false, "mut-1",    true};
}

TweetData barePost() {
    return {.postId = "1890000000000000001",
            .url = "",
            .handle = "ann",
            .verified = false,
            .text = "anyone know a good CRM?"};
}
TweetData fullPost() {
    // The id and reply fields are long digit strings for the same reason as in the monitor sample.
    // This post has no table row of its own and is covered through the caught post, the run
    // request and the run result that contain it.
    return {"1890000000000000002",
            "https://x.com/bob/status/1890000000000000002",
            "42",
            "bob",
            "Bob",
            1200,
            true,
            "we need a CRM",
            at(-600),
            1,
            2,
            3,
            400,
            5,
            {},
            "1890000000000000001",
            "1890000000000000001",
            "ann"};
}

CaughtPost caughtPost() {
    // The post is embedded whole, so a round trip of a run result also covers a post nested two
    // levels down. Its id repeats that of the embedded post and has to be changed together with
    // it.
    return {"1890000000000000002",
            fullPost(),
            {"monitor-a"},
            {"crm"},
            MatchStrength::strong,
            "asks for a CRM",
            "we need a CRM",
            at(0),
            at(60),
            false,
            true,
            false};
}

HarvestRunReceipt receipt() {
    // Most of the counts differ from one another so that two swapped fields would be likely to
    // show as an inequality after a round trip. The receipt is used both by the full run and by
    // the full run request.
    return {true, 3, 1, 2, 5, 4, 2, 30, 6, 7, "solo", false, true};
}

MonitorRun bareRun() {
    // The three counters are set to zero explicitly and are written as zeros, not left out. A
    // missing finish time, duration and sample count, by contrast, leave no key behind.
    return {.id = "run-1",
            .monitorId = "monitor-a",
            .startedAt = at(0),
            .status = MonitorRunStatus::failed,
            .effectiveQuery = "",
            .postsReturned = 0,
            .newPosts = 0,
            .duplicatesSkipped = 0};
}
MonitorRun fullRun() {
    // The duration of 42.25 differs on purpose from the 42 seconds between start and finish, so a
    // value recomputed from the two times would be noticed. The fraction is exact in binary, which
    // lets the tests compare it with plain equality. The two errors matter as well: the summary
    // test adds a third and expects a count of three.
    return {"run-2",
            "monitor-b",
            at(0),
            at(42),
            MonitorRunStatus::succeeded,
            "\"need a crm\" lang:en",
            42.25,
            17,
            9,
            3,
            2,
            {envelope(), bareEnvelope()},
            receipt(),
            4,
            20};
}

MonitorRunSummary bareSummary() {
    // A summary holds the number of errors where the run holds the errors themselves. That number
    // has no default when decoding, so it is given here even though it is zero.
    return {.id = "run-1",
            .monitorId = "monitor-a",
            .status = MonitorRunStatus::running,
            .startedAt = at(0),
            .postsReturned = 0,
            .newPosts = 0,
            .duplicatesSkipped = 0,
            .errorCount = 0,
            .effectiveQuery = ""};
}

RunActivityEvent activity() {
    // The progress is present both as words and as a pair of numbers, 2 and 4. The pair is nested
    // in an optional field, so it exercises an absent-or-object value inside a list element.
    return {1,        at(5), ActivityKind::legProgress, "search", "head",
            "2 of 4", "crm", EventProgress{2, 4}};
}

MonitorRunResult bareRunResult() {
    // The list fields are left empty. They are still expected in the output, while the absent
    // error is not; a later test pins both.
    return {.success = true, .run = bareRun()};
}
MonitorRunResult fullRunResult() {
    // The harvested posts pair a full post with a bare one, so optional post fields are seen both
    // present and absent within a single list. The success flag is false although the contained
    // run succeeded, which the record permits.
    return {false,        fullRun(), {caughtPost()}, {caughtPost()}, {fullPost(), barePost()},
            {activity()}, envelope()};
}

MonitorNotificationDecision quietDecision() {
    // A decision not to notify still names the reason, here that there were no new posts. It is
    // shared by the scheduled run and by the schedule result.
    return {false, "monitor-a", {}, MonitorNotificationSuppression::noNewPosts, std::nullopt};
}

MonitorValidateResult validation() {
    // The two findings cover both forms: the first has a suggested action with its own argument
    // map, the second an empty action list. The order matters, because the table takes the first
    // one as its full finding.
    return {false,
            1,
            {{"MONITOR_FIND_REQUIRED",
              AgentIssueSeverity::blocking,
              "find is required.",
              {SuggestedAction{"help",
                               std::map<std::string, AgentJSONValue>{{"topic", "schemas_errors"}},
                               "Review monitor field requirements."}}},
             {"MONITOR_MANUAL_WITH_NOTIFY", AgentIssueSeverity::info, "m", {}}},
            "contract:1.0.0"};
}

MonitorLaunchAgentStatus launchAgentStatus() {
    // The program arguments are a list and the environment is a map, so the first must keep its
    // order while the second goes out as a JSON object. The strict-key test clears the map and
    // expects an empty object. Note the hyphen in fire-due: the command line spells the action
    // differently from the JSON text fire_due.
    return {"com.quarry.monitor-runner",
            "/home/u/Library/LaunchAgents/com.quarry.monitor-runner.plist",
            true,
            300,
            true,
            {"/usr/bin/quarryctl", "monitor", "schedule", "fire-due", "--json", "--model",
             "grok-build", "--stagger-seconds", "30"},
            {{"QUARRY_HOME", "/home/u/.local/share/Quarry"}},
            "/logs/com.quarry.monitor-runner.out.log",
            "/logs/com.quarry.monitor-runner.err.log"};
}

// ---- the round-trip table -------------------------------------------------------------------

struct RoundTripCase {
    // Serves both as the suffix of the test's name and as the label for failures. GoogleTest needs
    // such suffixes to be unique within the suite and made of letters, digits and underscores.
    std::string name;
    // Hides the record's type, so that rows for different records fit in one vector. The sample
    // lives inside the closure, and std::function needs that closure to be copyable, so the record
    // must be copyable too.
    std::function<void(const std::string&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failing row would be shown as a dump of its bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

// The value is moved into the closure, so a row owns its sample and does not depend on a temporary
// that ends with the table's expression. The suffix keeps the name apart from the full row of the
// same record: MonitorRun becomes MonitorRunMinimal.
template <class T> RoundTripCase minimal(std::string name, T value) {
    return {name + "Minimal", [value = std::move(value)](const std::string& label) {
                expectRoundTrip(value, label);
            }};
}

// Adds a second check to the round trip. A field that both the encoder and the decoder forget
// would still compare equal if the sample left it at its default, so samples passed here should
// have their optional fields filled in.
template <class T> RoundTripCase full(std::string name, T value) {
    return {name + "Full", [value = std::move(value)](const std::string& label) {
                expectRoundTrip(value, label);
                expectWritesEveryKey(value, label);
            }};
}

// A new record needs its rows added by hand. Three records have a full row without a minimal one:
// the client mutation record, the operator suggestion request and the scheduled run. Some samples
// come from make functions and others from braces; the factories also fill derived fields, such as
// a get result's found flag, so those rows start from consistent values.
std::vector<RoundTripCase> roundTripCases() {
    return {
        minimal("MonitorListResult", MonitorListResult{{}}),
        full("MonitorListResult", MonitorListResult{{bareMonitor(), fullMonitor()}}),
        minimal("MonitorDeleteResult", MonitorDeleteResult{false}),
        full("MonitorDeleteResult", MonitorDeleteResult{true, fullMonitor(), bareEnvelope()}),
        minimal("MonitorScheduleRequest",
                MonitorScheduleRequest{MonitorScheduleAction::list, "", false, 0}),
        full("MonitorScheduleRequest",
             MonitorScheduleRequest{MonitorScheduleAction::fireDue, "grok-build", true, 12.5}),
        minimal("ScheduledMonitor",
                ScheduledMonitor{"m1", "A", manualSchedule(), std::nullopt, std::nullopt, false}),
        full("ScheduledMonitor",
             ScheduledMonitor{"m2", "B", fullSchedule(), at(3600), at(-60), true}),
        minimal("MonitorLaunchAgentRequest",
                MonitorLaunchAgentRequest{MonitorLaunchAgentAction::render, "l", 60, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, "m", false, 0}),
        full("MonitorLaunchAgentRequest",
             MonitorLaunchAgentRequest{MonitorLaunchAgentAction::repair,
                                       "com.quarry.monitor-runner", 300, "/usr/bin/quarryctl",
                                       "/q/home", "/h/Library/LaunchAgents", "/q/home/Logs",
                                       "grok-build", true, 30}),
        minimal("MonitorLaunchAgentStatus",
                MonitorLaunchAgentStatus{"l", "p", false, 0, false, {}, {}, "", ""}),
        full("MonitorLaunchAgentStatus", launchAgentStatus()),
        minimal("MonitorLaunchAgentResult",
                MonitorLaunchAgentResult{true, MonitorLaunchAgentAction::status,
                                         launchAgentStatus(), std::nullopt, "installed",
                                         std::nullopt}),
        full("MonitorLaunchAgentResult",
             MonitorLaunchAgentResult{false, MonitorLaunchAgentAction::install, launchAgentStatus(),
                                      "<?xml version=\"1.0\"?><plist/>", "could not write",
                                      bareEnvelope()}),
        minimal("MonitorTemplate", bareTemplate()),
        full("MonitorTemplate", fullTemplate()),
        minimal("MonitorTemplateCreateOverrides", MonitorTemplateCreateOverrides{}),
        full("MonitorTemplateCreateOverrides",
             MonitorTemplateCreateOverrides{"m-9", "", "f", fullFilters(), "", fullSchedule(),
                                            false, MonitorEmailDelivery::digest}),
        minimal("MonitorTemplateListResult", MonitorTemplateListResult{{}}),
        full("MonitorTemplateListResult",
             MonitorTemplateListResult{{bareTemplate(), fullTemplate()}}),
        minimal("MonitorCreateRequest", bareCreateRequest()),
        full("MonitorCreateRequest", fullCreateRequest()),
        minimal("MonitorDraftRequest", MonitorDraftRequest{"", MonitorDraftBreadth::tight}),
        full("MonitorDraftRequest",
             MonitorDraftRequest{"founders hiring", MonitorDraftBreadth::broad, fullFilters(),
                                 fullSchedule(), false}),
        minimal("MonitorDraft", bareDraft()),
        full("MonitorDraft", fullDraft()),
        minimal("MonitorUpdateRequest", MonitorUpdateRequest{.id = "m1", .clearOperators = false}),
        full("MonitorUpdateRequest",
             MonitorUpdateRequest{"m1", "", "f", fullFilters(), "q", true, false, fullSchedule(),
                                  false, MonitorEmailDelivery::off, MonitorDraftBreadth::tight,
                                  "mut-2", 7}),
        minimal("MonitorMutationResult", bareMutation()),
        full("MonitorMutationResult", fullMutation()),
        full("MonitorClientMutationRecord",
             MonitorClientMutationRecord{"monitor-a", "create|a|b", at(0)}),
        minimal("MonitorCreateManyRequest", MonitorCreateManyRequest{{}, false}),
        full("MonitorCreateManyRequest",
             MonitorCreateManyRequest{{bareCreateRequest(), fullCreateRequest()}, true}),
        full("MonitorOperatorSuggestRequest",
             MonitorOperatorSuggestRequest{"people asking for a CRM", fullFilters(), "grok-build",
                                           true}),
        minimal("MonitorRun", bareRun()),
        full("MonitorRun", fullRun()),
        minimal("MonitorRunSummary", bareSummary()),
        full("MonitorRunSummary", MonitorRunSummary::make(fullRun())),
        minimal("MonitorRunRequest", MonitorRunRequest{"monitor-a", "grok-build", false, false}),
        full("MonitorRunRequest",
             MonitorRunRequest{"monitor-a", "grok-build", true, true,
                               std::vector<TweetData>{barePost(), fullPost()}, receipt()}),
        minimal("MonitorRunResult", bareRunResult()),
        full("MonitorRunResult", fullRunResult()),
        minimal("MonitorRunListResult", MonitorRunListResult{{}}),
        full("MonitorRunListResult", MonitorRunListResult{{fullRun(), bareRun()}}),
        minimal("MonitorGetResult", MonitorGetResult::make(std::nullopt, 0, 0, 0, std::nullopt)),
        full("MonitorGetResult",
             MonitorGetResult::make(fullMonitor(), 5, 40, 3, MonitorRunSummary::make(fullRun()))),
        full("ScheduledMonitorRun",
             ScheduledMonitorRun{"monitor-b", at(30), fullRunResult(), quietDecision()}),
        minimal("MonitorScheduleResult",
                MonitorScheduleResult{
                    true, MonitorScheduleAction::list, {}, {}, {}, {}, "scheduled monitors: 0"}),
        full("MonitorScheduleResult",
             MonitorScheduleResult{
                 true,
                 MonitorScheduleAction::fireDue,
                 {ScheduledMonitor{"monitor-b", "B", fullSchedule(), at(3600), at(30), false}},
                 {ScheduledMonitorRun{"monitor-b", at(30), bareRunResult(), quietDecision()}},
                 {quietDecision()},
                 {MonitorFailureNotificationDecision{false, std::nullopt,
                                                     MonitorNotificationSuppression::grokPaused}},
                 "fired 1 monitor"}),
        minimal("MonitorDraftResult", MonitorDraftResult::make(false, std::nullopt, std::nullopt,
                                                               MonitorDraftSource::deterministic)),
        full("MonitorDraftResult",
             MonitorDraftResult::make(true, fullDraft(), std::nullopt, MonitorDraftSource::groq,
                                      "{\"name\":\"CRM hunt\"}", bareEnvelope(), validation())),
        minimal("MonitorCreateManyItemResult", MonitorCreateManyItemResult{0, false}),
        full("MonitorCreateManyItemResult",
             MonitorCreateManyItemResult{2, true, fullMutation(), validation(), envelope()}),
        minimal("MonitorCreateManyResult", MonitorCreateManyResult::make(false, {})),
        full("MonitorCreateManyResult",
             MonitorCreateManyResult::make(
                 true, {MonitorCreateManyItemResult{0, true, bareMutation()},
                        MonitorCreateManyItemResult{1, false, std::nullopt, validation(),
                                                    bareEnvelope()}})),
        minimal("MonitorOperatorSuggestResult", MonitorOperatorSuggestResult{false}),
        full("MonitorOperatorSuggestResult",
             MonitorOperatorSuggestResult{true, "crm (need OR want) lang:en", "raw answer",
                                          bareEnvelope(), validation()}),
        minimal("MonitorValidationFinding",
                MonitorValidationFinding{"MONITOR_X", AgentIssueSeverity::advisory, "m", {}}),
        full("MonitorValidationFinding", validation().findings.front()),
        minimal("MonitorValidateResult", MonitorValidateResult{true, 0, {}, "contract:1.0.0"}),
        full("MonitorValidateResult", validation()),
        minimal("AgentMonitorSummaryRow", AgentMonitorSummaryRow{"", "", false, "", 0, 0}),
        full("AgentMonitorSummaryRow",
             AgentMonitorSummaryRow{"m1", "Pain finder", true, "every_3_hours", 4, 12}),
    };
}

// The fixture has no state of its own. It exists to give the suite its parameter type, and the
// work is done by the closure in each row.
class MonitorRunRecordsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Passing the name as the label ties a failure inside the shared helpers back to its row, since
// those helpers know the value but not which table entry it came from.
TEST_P(MonitorRunRecordsRoundTrip, SurvivesTheSharedJSONForm) {
    GetParam().check(GetParam().name);
}

// The lambda replaces GoogleTest's default numbering with the row's name, so a test can be
// filtered as Records/MonitorRunRecordsRoundTrip.SurvivesTheSharedJSONForm/MonitorRunFull and
// keeps that name when rows are inserted above it.
INSTANTIATE_TEST_SUITE_P(Records, MonitorRunRecordsRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return info.param.name; });

// ---- enumerations ---------------------------------------------------------------------------

template <class E> std::vector<std::string> raws() {
    std::vector<std::string> out;
    // The raw values are copied into strings in the order allCases gives them, so the comparison
    // with an expected list covers spelling, order and number of cases at once.
    for (E e : allCases<E>()) out.emplace_back(rawValue(e));
    return out;
}

// Adding, renaming or reordering an enumerator fails here. The raw texts are what stored JSON
// contains, so a rename breaks the reading of existing data even when the C++ code still compiles.
TEST(MonitorRunRecordsEnums, RawStringsInDeclarationOrder) {
    EXPECT_EQ(raws<MonitorRunStatus>(),
              (Keys{"queued", "running", "succeeded", "failed", "partial"}));
    EXPECT_EQ(raws<MonitorScheduleAction>(), (Keys{"list", "fire_due"}));
    // The first text belongs to the enumerator named render. The C++ name and the stored text
    // differ on purpose of this check, so neither can be worked out from the other.
    EXPECT_EQ(raws<MonitorLaunchAgentAction>(),
              (Keys{"print", "status", "install", "uninstall", "repair"}));
    EXPECT_EQ(raws<MonitorDraftSource>(), (Keys{"groq", "deterministic"}));
}

TEST(MonitorRunRecordsEnums, DecodeOnlyTheExactRawStrings) {
    struct Case {
        std::string json;
        bool ok;
    };
    // The tag is passed for its type alone; its value is not used. A generic lambda cannot take an
    // explicit template argument as conveniently, so decltype recovers the enumeration from the
    // argument.
    auto check = [](auto tag, std::vector<Case> cases) {
        using E = decltype(tag);
        for (const auto& c : cases)
            EXPECT_EQ(CoreJSON::tryDecode<E>(c.json).has_value(), c.ok) << c.json;
    };
    // The accepted text has an underscore. The C++ name, the command-line spelling with a hyphen
    // and a capitalised form are refused, so no normalising of case or separators takes place.
    check(MonitorScheduleAction{}, {{"\"fire_due\"", true},
                                    {"\"fireDue\"", false},
                                    {"\"fire-due\"", false},
                                    {"\"List\"", false}});
    // The enumerator's own name, render, is not a valid text for it.
    check(MonitorLaunchAgentAction{}, {{"\"print\"", true}, {"\"render\"", false}});
    check(MonitorRunStatus{}, {{"\"partial\"", true}, {"\"Failed\"", false}, {"\"done\"", false}});
    // The last text is one letter away from the accepted one. It must not decode as a near match
    // or fall back to another source.
    check(MonitorDraftSource{}, {{"\"groq\"", true}, {"\"Groq\"", false}, {"\"grok\"", false}});
    EXPECT_EQ(CoreJSON::decode<MonitorScheduleAction>("\"fire_due\""),
              MonitorScheduleAction::fireDue);
    // The encoded form of a bare enumeration is a quoted JSON string, so the quotes belong to the
    // expected text.
    EXPECT_EQ(CoreJSON::encode(MonitorLaunchAgentAction::render), "\"print\"");
}

// ---- constructors that normalise ------------------------------------------------------------

TEST(MonitorRunRecordsFactories, ScheduleRequestRaisesABadStaggerToZero) {
    // NaN needs its own row because comparisons with it are false: a check written as "less than
    // zero" would let it through. It would also fail the equality below if kept, since NaN does
    // not equal itself.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double given, held;
    } cases[] = {{-5, 0}, {12.5, 12.5}, {0, 0}, {nan, 0}};
    // The factory maps -5 and NaN to 0 and leaves 12.5 and 0 alone, so the fraction is kept and
    // zero itself counts as valid.
    for (const auto& c : cases)
        EXPECT_EQ(MonitorScheduleRequest::make(MonitorScheduleAction::fireDue, "m", true, c.given)
                      .staggerSeconds,
                  c.held)
            << c.given;
}

TEST(MonitorRunRecordsFactories, LaunchAgentRequestRaisesIntervalAndStagger) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The rows sit around the lower limit of 60: 59 and -4 rise to 60, while 60 and 61 stay. The
    // stagger column varies independently, with -1 and NaN becoming 0 and 30 kept, so one row can
    // test two rules.
    struct Case {
        std::int64_t interval, heldInterval;
        double stagger, heldStagger;
    } cases[] = {{59, 60, 30, 30}, {60, 60, -1, 0}, {61, 61, nan, 0}, {-4, 60, 0, 0}};
    for (const auto& c : cases) {
        auto r = MonitorLaunchAgentRequest::make(MonitorLaunchAgentAction::install, "l", c.interval,
                                                 std::nullopt, std::nullopt, std::nullopt,
                                                 std::nullopt, "m", true, c.stagger);
        // The label is the given value, not the held one, because the held value is already in the
        // failure message and the given one identifies the row.
        EXPECT_EQ(r.intervalSeconds, c.heldInterval) << c.interval;
        EXPECT_EQ(r.staggerSeconds, c.heldStagger) << c.stagger;
    }
}

// The limits belong to the factories and not to the JSON form. Code that decodes a request
// therefore may see an interval of 10 or a negative stagger, and must not assume that the
// factory's limits hold.
TEST(MonitorRunRecordsFactories, DecodersKeepUnclampedValues) {
    auto schedule = CoreJSON::decode<MonitorScheduleRequest>(
        R"({"action":"fire_due","model":"m","fresh":true,"staggerSeconds":-5})");
    EXPECT_EQ(schedule.staggerSeconds, -5);
    auto agent = CoreJSON::decode<MonitorLaunchAgentRequest>(
        R"({"action":"print","label":"l","intervalSeconds":10,"model":"m","fresh":false,)"
        R"("staggerSeconds":-1})");
    EXPECT_EQ(agent.intervalSeconds, 10);
    EXPECT_EQ(agent.staggerSeconds, -1);
    // Decoding also has to map the text print back to the enumerator render, the reverse of the
    // encoding checked with the enumerations.
    EXPECT_EQ(agent.action, MonitorLaunchAgentAction::render);
}

// ---- conversions to a create request --------------------------------------------------------

TEST(MonitorRunRecordsConversions, TemplateWithoutOverridesKeepsItsOwnFields) {
    auto t = fullTemplate();
    // The empty braces stand for overrides with nothing set, which makes the template supply the
    // values.
    auto r = t.createRequest({});
    // The template's id moves into the template id of the request and the request's own id stays
    // absent. Email delivery, breadth and client mutation id have no source in the template, so
    // they remain absent too.
    EXPECT_EQ(
        r, (MonitorCreateRequest{std::nullopt, t.id, t.name, t.find, t.filters, t.operators,
                                 t.schedule, t.notify, std::nullopt, std::nullopt, std::nullopt}));
    // An absent operator text must stay absent through the conversion. Turning it into an empty
    // text would be a different request, as the test on absent and empty texts shows.
    EXPECT_FALSE(bareTemplate().createRequest({}).operators.has_value());
}

TEST(MonitorRunRecordsConversions, TemplateOverridesReplaceWholeValues) {
    // The two empty texts are the name and the operators. They separate a test for presence from a
    // test for emptiness: a conversion that skipped empty overrides would bring back the
    // template's name and query.
    MonitorTemplateCreateOverrides o{"m-7",        "",
                                     "other find", bareFilters(),
                                     "",           manualSchedule(),
                                     false,        MonitorEmailDelivery::instant};
    auto r = fullTemplate().createRequest(o);
    EXPECT_EQ(r.id, "m-7");
    // Overriding the request's id does not touch its link to the template, which still comes from
    // the template itself.
    EXPECT_EQ(r.templateId, "account-watch");
    EXPECT_EQ(r.name, ""); // a present empty text wins
    EXPECT_EQ(r.find, "other find");
    EXPECT_TRUE(r.filters.excludeWords.empty()); // the template's words do not survive
    EXPECT_EQ(r.operators, "");
    EXPECT_EQ(r.schedule, manualSchedule());
    EXPECT_FALSE(r.notify);
    EXPECT_EQ(r.emailDelivery, MonitorEmailDelivery::instant);
    // Neither the template nor the overrides fill breadth or the client mutation id, even with the
    // other values overridden. A caller who needs them has to set them on the returned request.
    EXPECT_FALSE(r.breadth.has_value());
    EXPECT_FALSE(r.clientMutationId.has_value());
}

TEST(MonitorRunRecordsConversions, DraftBecomesACreateRequestWithoutItsWarnings) {
    auto d = fullDraft();
    // The two nullopt values after the id and after the notify flag are the template id and the
    // email delivery, which a draft does not know. Breadth is carried over, unlike in the template
    // conversion. The warnings have no field to go to.
    EXPECT_EQ(d.createRequest("m-1"),
              (MonitorCreateRequest{"m-1", std::nullopt, d.name, d.find, d.filters, d.operators,
                                    d.schedule, d.notify, std::nullopt, d.breadth, std::nullopt}));
    // Called without an argument, the id is absent rather than empty. The contrast with templates
    // lies in the operators: a draft holds a plain text, so its empty query arrives as a present
    // empty value.
    auto r = bareDraft().createRequest();
    EXPECT_FALSE(r.id.has_value());
    EXPECT_EQ(r.operators, ""); // present even when empty
    EXPECT_EQ(r.breadth, MonitorDraftBreadth::balanced);
}

// ---- strict keys and exact shapes -----------------------------------------------------------

TEST(MonitorRunRecordsStrict, RequiredKeysCannotBeLeftOut) {
    // These fragments are valid on their own and are spliced into several cases, so that a refusal
    // comes from the one key the case leaves out or changes. The case with the lower-case breadth
    // is the proof: with the same fragments it decodes.
    const std::string filters = R"("filters":{"tweetType":"all","excludeWords":[]})";
    const std::string schedule = R"("schedule":{"kind":"manual","timezoneIdentifier":"UTC"})";
    struct Case {
        std::string label;
        // A closure is used because the cases decode into different types. They return a bool
        // through the double negation, since an optional does not convert to one implicitly.
        std::function<bool()> decodes;
        bool expected;
    } cases[] = {
        {"create request without notify",
         [&] {
             return !!CoreJSON::tryDecode<MonitorCreateRequest>(R"({"name":"n","find":"f",)" +
                                                                filters + "," + schedule + "}");
         },
         false},
        {"create request with breadth Balanced",
         [&] {
             // This text differs from the accepted case below in one capital letter. An optional
             // field may be missing, but a wrong value in it refuses the whole request and is not
             // treated as absent.
             return !!CoreJSON::tryDecode<MonitorCreateRequest>(
                 R"({"name":"n","find":"f","notify":true,"breadth":"Balanced",)" + filters + "," +
                 schedule + "}");
         },
         false},
        {"create request with breadth balanced",
         [&] {
             return !!CoreJSON::tryDecode<MonitorCreateRequest>(
                 R"({"name":"n","find":"f","notify":true,"breadth":"balanced",)" + filters + "," +
                 schedule + "}");
         },
         true},
        {"template list without templates",
         [] { return !!CoreJSON::tryDecode<MonitorTemplateListResult>("{}"); }, false},
        {"template list with no templates",
         [] { return !!CoreJSON::tryDecode<MonitorTemplateListResult>(R"({"templates":[]})"); },
         true},
        {"empty overrides",
         [] { return !!CoreJSON::tryDecode<MonitorTemplateCreateOverrides>("{}"); }, true},
        {"draft request without breadth",
         [] { return !!CoreJSON::tryDecode<MonitorDraftRequest>(R"({"find":"f"})"); }, false},
        {"draft without warnings",
         [&] {
             // The warning list is required even when there is nothing to warn about. A writer
             // must send an empty list.
             return !!CoreJSON::tryDecode<MonitorDraft>(
                 R"({"name":"n","find":"f","operators":"","notify":true,"breadth":"broad",)" +
                 filters + "," + schedule + "}");
         },
         false},
        {"update request without clearOperators",
         [] { return !!CoreJSON::tryDecode<MonitorUpdateRequest>(R"({"id":"m1"})"); }, false},
        {"create-many request without dryRun",
         [] { return !!CoreJSON::tryDecode<MonitorCreateManyRequest>(R"({"monitors":[]})"); },
         false},
        {"create-many request with a monitor without notify",
         [&] {
             // The missing key is inside the nested monitor. One bad element refuses the entire
             // batch, so no shortened list is returned.
             return !!CoreJSON::tryDecode<MonitorCreateManyRequest>(
                 R"({"dryRun":false,"monitors":[{"name":"n","find":"f",)" + filters + "," +
                 schedule + "}]}");
         },
         false},
        {"operator request without fresh",
         [&] {
             return !!CoreJSON::tryDecode<MonitorOperatorSuggestRequest>(
                 R"({"find":"f","model":"m",)" + filters + "}");
         },
         false},
        {"operator request without filters",
         [] {
             return !!CoreJSON::tryDecode<MonitorOperatorSuggestRequest>(
                 R"({"find":"f","model":"m","fresh":true})");
         },
         false},
        {"launch agent request without model",
         [] {
             // This case and the next remove model and fresh separately. Leaving both out of a
             // single text would not show that each is required by itself.
             return !!CoreJSON::tryDecode<MonitorLaunchAgentRequest>(
                 R"({"action":"status","label":"l","intervalSeconds":300,"fresh":true,)"
                 R"("staggerSeconds":30})");
         },
         false},
        {"launch agent request without fresh",
         [] {
             return !!CoreJSON::tryDecode<MonitorLaunchAgentRequest>(
                 R"({"action":"status","label":"l","intervalSeconds":300,"model":"m",)"
                 R"("staggerSeconds":30})");
         },
         false},
        {"client mutation record with a fractional time",
         [] {
             // Apart from the half second, this is the same timestamp form as in the run tests,
             // where it decodes. Fractions are refused, not rounded or cut off.
             return !!CoreJSON::tryDecode<MonitorClientMutationRecord>(
                 R"({"monitorId":"m","requestFingerprint":"f",)"
                 R"("recordedAt":"2025-03-01T09:30:00.5Z"})");
         },
         false},
        {"client mutation record with a numeric time",
         [] {
             // The number is the same instant that the sample times start from, so the refusal
             // concerns the JSON type and not the value.
             return !!CoreJSON::tryDecode<MonitorClientMutationRecord>(
                 R"({"monitorId":"m","requestFingerprint":"f","recordedAt":1740821400})");
         },
         false},
        {"summary row without recentRunCount",
         [] {
             return !!CoreJSON::tryDecode<AgentMonitorSummaryRow>(
                 R"({"id":"a","name":"n","live":true,"scheduleKind":"manual","unseenCount":1})");
         },
         false},
        {"delete result without deleted",
         [] { return !!CoreJSON::tryDecode<MonitorDeleteResult>("{}"); }, false},
        {"list result without monitors",
         [] { return !!CoreJSON::tryDecode<MonitorListResult>("{}"); }, false},
    };
    // The closures run here, while the filter and schedule fragments they capture by reference are
    // still alive. Storing the cases beyond this function would leave those references dangling.
    for (const auto& c : cases) EXPECT_EQ(c.decodes(), c.expected) << c.label;
}

TEST(MonitorRunRecordsStrict, UpdateRequestWithOnlyItsRequiredKeysSetsNothing) {
    // The clear flag is required although it is false. Everything else is absent, which for an
    // update means that no new value was given.
    auto r = CoreJSON::decode<MonitorUpdateRequest>(R"({"id":"m1","clearOperators":false})");
    EXPECT_EQ(r, (MonitorUpdateRequest{.id = "m1", .clearOperators = false}));
    // A flag set to false is a value and gets a key, while an unset flag does not. Testing its
    // truth instead of its presence would lose the request to switch a monitor off.
    r.live = false;
    // The expected names are in alphabetical order and not in field order, here and in the other
    // key checks.
    EXPECT_EQ(topLevelKeys(r), (Keys{"clearOperators", "id", "live"}));
}

TEST(MonitorRunRecordsStrict, MinimalRecordsWriteOnlyTheirRequiredKeys) {
    EXPECT_EQ(topLevelKeys(bareCreateRequest()),
              (Keys{"filters", "find", "name", "notify", "schedule"}));
    EXPECT_EQ(topLevelKeys(MonitorDeleteResult{false}), (Keys{"deleted"}));
    // With nothing set, the overrides encode as an object without keys, which matches the empty
    // object accepted by the decoder.
    EXPECT_EQ(topLevelKeys(MonitorTemplateCreateOverrides{}), Keys{});
    EXPECT_EQ(topLevelKeys(bareMutation()), (Keys{"idempotentReplay", "monitor", "persisted"}));
    // The two empty braces are optional times. They leave no keys, whereas the false due flag is
    // written.
    EXPECT_EQ(topLevelKeys(ScheduledMonitor{"m", "n", manualSchedule(), {}, {}, false}),
              (Keys{"due", "monitorId", "monitorName", "schedule"}));
    // An empty list is written out, because the decoder refuses a list result without its key. The
    // space after the colon is part of the encoder's text layout, so a change of layout fails here
    // too.
    EXPECT_NE(CoreJSON::encode(MonitorListResult{}).find("\"monitors\": []"), std::string::npos);
    auto status = launchAgentStatus();
    // Emptying the map must give an empty object. An empty array or a missing key would be a
    // different shape for readers.
    status.environment.clear();
    EXPECT_NE(CoreJSON::encode(status).find("\"environment\": {}"), std::string::npos);
}

TEST(MonitorRunRecordsStrict, AbsentAndEmptyTextsDiffer) {
    auto withEmpty = bareCreateRequest();
    // An optional holding an empty text and an optional holding nothing compare unequal, so
    // comparing records is able to reveal a codec that mixes up the two.
    withEmpty.templateId = "";
    EXPECT_NE(withEmpty, bareCreateRequest());
    auto r = bareCreateRequest();
    r.id = "";
    r.clientMutationId = "";
    r.operators = "";
    // Reading the text back shows that the difference survives both directions. An encoder that
    // dropped empty texts would return nullopt in these three fields.
    auto back = CoreJSON::decode<MonitorCreateRequest>(CoreJSON::encode(r));
    EXPECT_EQ(back.id, "");
    EXPECT_EQ(back.clientMutationId, "");
    EXPECT_EQ(back.operators, "");
}

// ---- decoder defaults: a run's counters and errors, a get result's found and counts ---------

const std::string runKeys = R"("id":"r","monitorId":"m","startedAt":"2025-03-01T09:30:00Z",)"
                            R"("status":"succeeded","effectiveQuery":"q")";

TEST(MonitorRunRecordsDefaults, RunWithoutCountersLoadsWithZerosAndNoErrors) {
    // The first pass leaves the counter keys out and the second writes them as null; both must
    // load alike. The fragment begins with a comma because it is appended to the shared keys. Both
    // entries are wrapped as std::string so that the braced list has one element type.
    for (const std::string& extra :
         {std::string(), std::string(R"(,"postsReturned":null,"newPosts":null,)"
                                     R"("duplicatesSkipped":null,"errors":null,)"
                                     R"("postsSampled":null)")}) {
        auto run = CoreJSON::decode<MonitorRun>("{" + runKeys + extra + "}");
        EXPECT_EQ(run.postsReturned, 0);
        EXPECT_EQ(run.newPosts, 0);
        EXPECT_EQ(run.duplicatesSkipped, 0);
        EXPECT_TRUE(run.errors.empty());
        // The sample count has no default and stays absent, which keeps "not recorded" distinct
        // from a count of zero.
        EXPECT_FALSE(run.postsSampled.has_value());
        // Writing the run again adds the three zero counters and the empty error list, but not the
        // sample count. The output is therefore fuller than the input was.
        EXPECT_EQ(topLevelKeys(run),
                  (Keys{"duplicatesSkipped", "effectiveQuery", "errors", "id", "monitorId",
                        "newPosts", "postsReturned", "startedAt", "status"}));
        // The defaults also have to hold for derived data: the summary gets its zero count from
        // the error list that the decoder filled in as empty.
        auto summary = MonitorRunSummary::make(run);
        EXPECT_EQ(summary.postsReturned, 0);
        EXPECT_EQ(summary.errorCount, 0);
    }
}

// The defaults cover missing and null values, not wrong types. A count written as text or errors
// given as an object refuses the run, and so does a missing identity, query or known status.
TEST(MonitorRunRecordsDefaults, RunStaysStrictOutsideItsDefaults) {
    struct Case {
        std::string label, json;
    } cases[] = {
        {"postsReturned as text", "{" + runKeys + R"(,"postsReturned":"3"})"},
        {"errors not a list", "{" + runKeys + R"(,"errors":{}})"},
        {"postsSampled as text", "{" + runKeys + R"(,"postsSampled":"3"})"},
        {"no effectiveQuery",
         R"({"id":"r","monitorId":"m","startedAt":"2025-03-01T09:30:00Z","status":"failed"})"},
        {"unknown status",
         R"({"id":"r","monitorId":"m","startedAt":"2025-03-01T09:30:00Z","status":"done",)"
         R"("effectiveQuery":""})"},
        {"no id", R"({"monitorId":"m","startedAt":"2025-03-01T09:30:00Z","status":"failed",)"
                  R"("effectiveQuery":""})"},
    };
    for (const auto& c : cases) EXPECT_FALSE(CoreJSON::tryDecode<MonitorRun>(c.json)) << c.label;
}

TEST(MonitorRunRecordsDefaults, RunsDifferingInOneErrorAreNotEqual) {
    auto a = fullRun();
    auto b = fullRun();
    // The second error is the bare one; its code and flags stay the same. Both runs still have two
    // errors, so an equality that compared list lengths would miss the change.
    b.errors[1].message = "disk still full";
    EXPECT_NE(a, b);
    // The same five keys in another order must give an equal run, since JSON gives no meaning to
    // the order of object keys.
    EXPECT_EQ(CoreJSON::decode<MonitorRun>(R"({"status":"succeeded","effectiveQuery":"q",)"
                                           R"("startedAt":"2025-03-01T09:30:00Z","id":"r",)"
                                           R"("monitorId":"m"})"),
              CoreJSON::decode<MonitorRun>("{" + runKeys + "}"));
}

TEST(MonitorRunRecordsDefaults, SummaryHasNoDefaults) {
    // This is a complete summary except for the error count. Adding that key makes it decode and
    // leaving it out does not, so the count is shown to be the deciding key.
    const std::string base = R"("id":"r","monitorId":"m","status":"failed",)"
                             R"("startedAt":"2025-03-01T09:30:00Z","effectiveQuery":"",)"
                             R"("postsReturned":0,"newPosts":0,"duplicatesSkipped":0)";
    EXPECT_TRUE(CoreJSON::tryDecode<MonitorRunSummary>("{" + base + R"(,"errorCount":0})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorRunSummary>("{" + base + "}"));
    // A missing counter that a full run would read as zero is an error in a summary. The two
    // records share field names but not their leniency.
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorRunSummary>(
        R"({"id":"r","monitorId":"m","status":"failed","startedAt":"2025-03-01T09:30:00Z",)"
        R"("effectiveQuery":"","newPosts":0,"duplicatesSkipped":0,"errorCount":0})"));
}

TEST(MonitorRunRecordsDefaults, GetResultFillsFoundAndCounts) {
    // An empty object is a valid get result: nothing found and zero counts. Encoding it then
    // writes the found flag and the three counts, while the monitor and the last run stay out.
    auto empty = CoreJSON::decode<MonitorGetResult>("{}");
    EXPECT_EQ(empty, (MonitorGetResult{std::nullopt, false, 0, 0, 0, std::nullopt}));
    EXPECT_EQ(topLevelKeys(empty),
              (Keys{"caughtPostCount", "found", "recentRunCount", "unseenCount"}));

    // The monitor is inserted as encoded JSON rather than typed by hand, so this text follows
    // changes to the monitor's fields.
    const std::string monitor = "\"monitor\":" + CoreJSON::encode(bareMonitor());
    // With no found key, the decoder takes the flag from the presence of the monitor.
    auto onlyMonitor = CoreJSON::decode<MonitorGetResult>("{" + monitor + "}");
    EXPECT_TRUE(onlyMonitor.found);
    EXPECT_EQ(onlyMonitor.monitor, bareMonitor());
    EXPECT_EQ(onlyMonitor.unseenCount, 0);

    // A written flag wins over the derived one in both directions: false with a monitor present,
    // and true with none. After decoding, callers must not infer one from the other.
    EXPECT_FALSE(CoreJSON::decode<MonitorGetResult>("{" + monitor + R"(,"found":false})").found);
    EXPECT_TRUE(CoreJSON::decode<MonitorGetResult>(R"({"found":true})").found);
    // Null counts as missing for the monitor, the flag, a count and the summary, and the omitted
    // counts get the same zeros. The result therefore equals the one from an empty object.
    auto nulls = CoreJSON::decode<MonitorGetResult>(
        R"({"monitor":null,"found":null,"recentRunCount":null,"lastRunSummary":null})");
    EXPECT_EQ(nulls, empty);

    // Leniency ends at wrong types. A count as text, a number for the flag, and a nested monitor
    // or summary that lacks required keys refuse the result instead of falling back to defaults.
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorGetResult>(R"({"recentRunCount":"3"})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorGetResult>(R"({"found":1})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorGetResult>(R"({"monitor":{"id":"m"}})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorGetResult>(R"({"lastRunSummary":{}})"));
}

TEST(MonitorRunRecordsDefaults, GetResultFactoryDerivesFound) {
    // The counts and the last run are filled in although there is no monitor. They must not
    // influence the flag, which follows the monitor alone; the next check has a monitor with zero
    // counts and expects true.
    EXPECT_FALSE(MonitorGetResult::make(std::nullopt, 3, 4, 5, bareSummary()).found);
    EXPECT_TRUE(MonitorGetResult::make(bareMonitor(), 0, 0, 0, std::nullopt).found);
}

// ---- derived fields -------------------------------------------------------------------------

TEST(MonitorRunRecordsFactories, SummaryCopiesTheRunAndCountsItsErrors) {
    auto run = fullRun();
    // Clearing the finish time and the sample count shows that the summary copies their absence
    // and does not invent a zero or a time.
    run.finishedAt.reset();
    run.postsSampled.reset();
    run.durationSeconds = 7; // the run's own value, not the time between start and finish
    // The full run starts with two errors, so the summary must count three.
    run.errors.push_back(bareEnvelope());
    auto s = MonitorRunSummary::make(run);
    // In the expected values, 9, 3 and 2 are the returned, new and skipped posts copied from the
    // run, and the following 3 is the number of errors. The sample count sits before them and is
    // absent.
    EXPECT_EQ(s, (MonitorRunSummary{run.id, run.monitorId, run.status, run.startedAt, std::nullopt,
                                    7.0, std::nullopt, 9, 3, 2, 3, run.effectiveQuery}));
    // With the duration removed as well, no optional value is left. The nine remaining keys are
    // the required ones, including the error count.
    s.durationSeconds.reset();
    EXPECT_EQ(topLevelKeys(s).size(), 9u);
}

TEST(MonitorRunRecordsFactories, DraftResultDerivesItsCreateRequestOnlyWhenMissing) {
    // No create request is passed, so the factory converts the draft itself. The result equals the
    // draft's own conversion without an id, including its empty operator text.
    auto derived = MonitorDraftResult::make(true, bareDraft(), std::nullopt,
                                            MonitorDraftSource::deterministic);
    EXPECT_EQ(derived.createRequest, bareDraft().createRequest());
    EXPECT_EQ(derived.createRequest->operators, "");

    // The passed request describes something other than the draft. It must come back unchanged, so
    // the factory neither merges the two nor checks that they agree.
    auto given = fullCreateRequest();
    EXPECT_EQ(
        MonitorDraftResult::make(true, bareDraft(), given, MonitorDraftSource::groq).createRequest,
        given);

    // Without a draft there is nothing to convert, and the request stays absent. The three
    // remaining keys show that draft, request and the other optional parts are left out of a
    // failed result.
    auto failed =
        MonitorDraftResult::make(false, std::nullopt, std::nullopt,
                                 MonitorDraftSource::deterministic, std::nullopt, envelope());
    EXPECT_FALSE(failed.createRequest.has_value());
    EXPECT_EQ(topLevelKeys(failed), (Keys{"error", "source", "success"}));

    // Decoding derives nothing.
    auto text = CoreJSON::encode(derived);
    // The key is removed from real encoded output, so the text is otherwise exactly what the
    // encoder writes and still contains the draft.
    auto value = boost::json::parse(text);
    value.as_object().erase("createRequest");
    auto decoded = CoreJSON::fromValue<MonitorDraftResult>(value);
    EXPECT_TRUE(decoded.draft.has_value());
    EXPECT_FALSE(decoded.createRequest.has_value());
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorDraftResult>(R"({"success":true,"source":"Groq"})"));
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorDraftResult>(R"({"success":true})"));
}

TEST(MonitorRunRecordsFactories, CreateManyResultTalliesItsItems) {
    // Items are built with an index and a flag alone. The tallies depend on that flag, so the
    // details of a success or a failure can stay absent.
    auto item = [](std::int64_t i, bool ok) { return MonitorCreateManyItemResult{i, ok}; };
    // Two flags are true and one is false, giving 2 and 1. The counts differ, so swapped tallies
    // would be noticed.
    auto r = MonitorCreateManyResult::make(false, {item(0, true), item(1, false), item(2, true)});
    EXPECT_EQ(r.successCount, 2);
    EXPECT_EQ(r.failureCount, 1);
    auto none = MonitorCreateManyResult::make(true, {});
    EXPECT_EQ(none.successCount, 0);
    EXPECT_EQ(none.failureCount, 0);
    EXPECT_NE(CoreJSON::encode(none).find("\"items\": []"), std::string::npos);
    EXPECT_EQ(topLevelKeys(item(1, false)), (Keys{"index", "ok"}));

    // Stored tallies are kept even when they disagree with the items.
    auto stored = CoreJSON::decode<MonitorCreateManyResult>(
        R"({"dryRun":false,"items":[{"index":0,"ok":true}],"successCount":0,"failureCount":5})");
    EXPECT_EQ(stored.successCount, 0);
    EXPECT_EQ(stored.failureCount, 5);
    // A missing tally refuses the result, even for an empty item list from which it could be
    // computed. The factory counts and the decoder does not.
    EXPECT_FALSE(CoreJSON::tryDecode<MonitorCreateManyResult>(
        R"({"dryRun":false,"items":[],"successCount":0})"));
}

// ---- run, schedule and suggestion results ---------------------------------------------------

TEST(MonitorRunRecordsStrict, RunRequestNeedsModelFreshAndForce) {
    const std::string all = R"("monitorId":"m","model":"grok-build","fresh":true,"force":false)";
    auto r = CoreJSON::decode<MonitorRunRequest>("{" + all + "}");
    // Both shared harvest fields are optional. Being absent differs from an empty list of posts,
    // so a reader can tell that no posts were handed over.
    EXPECT_FALSE(r.harvestedPosts.has_value());
    EXPECT_FALSE(r.sharedHarvestReceipt.has_value());
    EXPECT_EQ(topLevelKeys(r), (Keys{"force", "fresh", "model", "monitorId"}));
    // The text is parsed again in each round, so exactly one key is missing at a time. Removing
    // keys from one shared value would leave the later rounds unable to show which key was needed.
    for (const std::string drop : {"model", "fresh", "force"}) {
        auto value = boost::json::parse("{" + all + "}");
        value.as_object().erase(drop);
        // fromValue reports a missing key by throwing, whereas tryDecode in the other tests
        // returns an empty optional. Callers must choose the one whose failure they handle.
        EXPECT_THROW(CoreJSON::fromValue<MonitorRunRequest>(value), json::DecodeError) << drop;
    }
}

TEST(MonitorRunRecordsStrict, ResultsWriteEmptyListsAndLeaveOutAbsentError) {
    EXPECT_EQ(topLevelKeys(bareRunResult()),
              (Keys{"activity", "harvestedPosts", "newPosts", "posts", "run", "success"}));
    // The whole text is compared, which fixes the layout: two spaces of indentation, a space after
    // the colon, an empty list on one line and no newline at the end.
    EXPECT_EQ(CoreJSON::encode(MonitorRunListResult{}), "{\n  \"runs\": []\n}");
    EXPECT_EQ(topLevelKeys(MonitorOperatorSuggestResult{false}), (Keys{"success"}));
    // A failed suggestion may still carry a query next to its error. Readers therefore must check
    // the success flag and not the presence of operators.
    auto fallback = MonitorOperatorSuggestResult{false, "crm lang:en", std::nullopt, envelope()};
    EXPECT_EQ(topLevelKeys(fallback), (Keys{"error", "operators", "success"}));
}

TEST(MonitorRunRecordsStrict, ScheduledRunIsIdentifiedByItsRun) {
    ScheduledMonitorRun run{"monitor-b", at(30), fullRunResult(), quietDecision()};
    // The id is taken from the run inside the result, run-2, and not from the monitor. Two runs of
    // one monitor can thus be told apart. It is computed on demand and does not appear among the
    // keys below.
    EXPECT_EQ(run.id(), "run-2");
    EXPECT_EQ(topLevelKeys(run), (Keys{"monitorId", "notification", "result", "scheduledAt"}));
}

TEST(MonitorRunRecordsStrict, ScheduleResultNeedsEveryList) {
    MonitorScheduleResult list{true, MonitorScheduleAction::list, {}, {}, {},
                               {},   "scheduled monitors: 0"};
    auto value = CoreJSON::toValue(list);
    // The four lists are empty in this result, and each must still be present as an array. The at
    // call throws when a key is missing, so an omitted list fails here as well.
    for (const char* key : {"schedules", "runs", "notifications", "failureNotifications"})
        EXPECT_EQ(value.at(key), boost::json::array()) << key;
    // Removing one of the empty lists makes decoding throw. An absent list is not read as an empty
    // one, unlike the error list of a run.
    value.as_object().erase("failureNotifications");
    EXPECT_THROW(CoreJSON::fromValue<MonitorScheduleResult>(value), json::DecodeError);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::monitorrunrecordtests
