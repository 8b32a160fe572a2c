/*
 * Checks the JSON form of the lead, account, contact, reply and voice records from several sides.
 * One table sends samples there and back, a second feeds altered texts to the decoder and states
 * whether each must be accepted. Plain tests then look at field-by-field equality, at which keys
 * are written and at the raw strings of the enumerations. The samples come largely from the
 * leadsamples helpers, so a change there can move results in several tests at once. Both tables
 * hold closures, which lets records of unrelated types share one parameterised test.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/Contact/Contact.h"
#include "QuarryCore/Contact/ContactHistoryResult.h"
#include "QuarryCore/Contact/LeadReplySummary.h"
#include "QuarryCore/Contact/ReplyGuardrail.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Lead/LeadAccount.h"
#include "QuarryCore/Lead/LeadAccountGetResult.h"
#include "QuarryCore/Lead/LeadAccountListFilter.h"
#include "QuarryCore/Lead/LeadAccountListResult.h"
#include "QuarryCore/Lead/LeadAccountMutationResult.h"
#include "QuarryCore/Lead/LeadExportRequest.h"
#include "QuarryCore/Lead/LeadExportResult.h"
#include "QuarryCore/Lead/LeadGetResult.h"
#include "QuarryCore/Lead/LeadInboxFilter.h"
#include "QuarryCore/Lead/LeadInboxListResult.h"
#include "QuarryCore/Lead/LeadMutationResult.h"
#include "QuarryCore/Lead/LeadReplyRecordResult.h"
#include "QuarryCore/Reply/ContactUndoResult.h"
#include "QuarryCore/Reply/ReplyCommitRequest.h"
#include "QuarryCore/Reply/ReplyCommitResult.h"
#include "QuarryCore/Reply/ReplyDraft.h"
#include "QuarryCore/Reply/ReplyDraftGeneration.h"
#include "QuarryCore/Reply/ReplyDraftGenerationRequest.h"
#include "QuarryCore/Reply/ReplyDraftGenerationResult.h"
#include "QuarryCore/Reply/ReplyDraftRequest.h"
#include "QuarryCore/Reply/ReplyDraftResult.h"
#include "QuarryCore/Voice/IdentityResult.h"
#include "QuarryCore/Voice/UserIdentity.h"
#include "QuarryCore/Voice/VoiceBootstrapGeneration.h"
#include "QuarryCore/Voice/VoiceBootstrapRequest.h"
#include "QuarryCore/Voice/VoiceBootstrapResult.h"
#include "QuarryCore/Voice/VoiceProfile.h"
#include "QuarryCore/Voice/VoiceProfileResult.h"
#include "QuarryCore/Voice/VoiceUpdateRequest.h"
#include "tests/QuarryCore/Records/LeadSamples.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using quarry::testing::expectRoundTrip;
using quarry::testing::topLevelKeys;
using Keys = std::vector<std::string>;
using namespace leadsamples;

// ---- the round-trip table -------------------------------------------------------------------

struct RoundTripCase {
    // Serves as the failure label and as the name of the generated test. Googletest therefore
    // needs it to be unique within the table and made of letters and digits, without spaces or
    // hyphens.
    std::string name;
    // Hides the type of the record: the closure knows its own T, so the table can hold a lead next
    // to a voice profile.
    std::function<void(const std::string&)> check;
};

// Googletest finds this function through the namespace of its argument, so it has to stay beside
// RoundTripCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

// T follows from the argument, so a row has to spell out the record type and cannot pass bare
// braces. The value is moved into the closure, which owns it and stays usable after roundTripCases
// has returned. Since std::function copies its target, T must be copyable.
template <class T> RoundTripCase sample(std::string name, T value) {
    return {std::move(name), [value = std::move(value)](const std::string& label) {
                expectRoundTrip(value, label);
            }};
}

// Builds the table when googletest registers the parameterised tests, before any of them runs, so
// an exception from a sample builder would stop the registration and not just one case. Minimal
// rows leave optional parts absent and lists empty where the record allows it, Full rows fill
// them, and Failed rows carry an error. Most values go by position, so a field inserted into a
// record shifts the ones after it. An absent list inside an optional differs from an empty one,
// which is why the full VoiceUpdateRequest names its vector type explicitly.
std::vector<RoundTripCase> roundTripCases() {
    return {
        sample("HarvestedLeadMinimal", minimalLead()),
        sample("HarvestedLeadFull", fullLead()),
        sample("LeadAccountMinimal", minimalAccount()),
        sample("LeadAccountFull", fullAccount()),
        sample("LeadAccountStarredPostMinimal",
               LeadAccountStarredPost{minimalLead(), std::nullopt, emptySummary(), {}}),
        sample("LeadAccountStarredPostFull", fullStarredPost()),
        sample("LeadAccountCaughtPostMinimal", LeadAccountCaughtPost{minimalCaughtPost(), {}}),
        sample("LeadAccountCaughtPostFull",
               LeadAccountCaughtPost{fullCaughtPost(), {"Pain", "Hiring"}}),
        sample("LeadGetResultMinimal", LeadGetResult{minimalLead(),
                                                     minimalAccount(),
                                                     minimalPost(),
                                                     std::nullopt,
                                                     {},
                                                     {},
                                                     {},
                                                     emptySummary(),
                                                     {}}),
        sample("LeadGetResultFull",
               LeadGetResult{fullLead(),
                             fullAccount(),
                             fullPost(),
                             fullCaughtPost(),
                             {fullStarredPost()},
                             {LeadAccountCaughtPost{minimalCaughtPost(), {"Pain"}}},
                             {minimalContact(), fullContact()},
                             fullSummary(),
                             {{"m1", "Pain"}, {"m2", "Hiring"}}}),
        sample("LeadAccountGetResultMinimal",
               LeadAccountGetResult{minimalAccount(), {}, {}, {}, {}, emptySummary(), {}}),
        sample("LeadAccountGetResultFull",
               LeadAccountGetResult{
                   fullAccount(),
                   {fullStarredPost()},
                   {LeadAccountStarredPost{archivedLead(), std::nullopt, emptySummary(), {}}},
                   {LeadAccountCaughtPost{fullCaughtPost(), {"Pain"}}},
                   {fullContact()},
                   fullSummary(),
                   {{"m1", "Pain"}}}),
        sample("LeadMutationResultMinimal", LeadMutationResult{true, {}, {}, {}, std::nullopt}),
        sample("LeadMutationResultFull",
               LeadMutationResult{false, {archivedLead()}, {fullAccount()}, {"1900"}, fullError()}),
        sample("LeadAccountMutationResultMinimal",
               LeadAccountMutationResult{false, std::nullopt, std::nullopt}),
        sample("LeadAccountMutationResultFull",
               LeadAccountMutationResult{true, fullAccount(), std::nullopt}),
        sample("LeadAccountMutationResultFailed",
               LeadAccountMutationResult{false, std::nullopt, fullError()}),
        sample("LeadReplyRecordResultMinimal", LeadReplyRecordResult{false}),
        sample("LeadReplyRecordResultFull",
               LeadReplyRecordResult{true, fullContact(), fullLead(), fullAccount(), fullSummary(),
                                     std::nullopt}),
        sample("LeadAccountListFilterMinimal", minimalAccountFilter()),
        sample("LeadAccountListFilterFull",
               LeadAccountListFilter{"hot-lead", false, LeadReplyFilter::replied,
                                     LeadAccountSort::lastReplied, 20, "40"}),
        sample("LeadAccountListRowMinimal",
               LeadAccountListRow{minimalAccount(), emptySummary(), 0, 0}),
        sample("LeadAccountListRowFull", LeadAccountListRow{fullAccount(), fullSummary(), 2, 1}),
        sample("LeadAccountListResultMinimal", LeadAccountListResult{{}, std::nullopt}),
        sample(
            "LeadAccountListResultFull",
            LeadAccountListResult{{LeadAccountListRow{fullAccount(), fullSummary(), 2, 1}}, "50"}),
        sample("LeadInboxFilterMinimal", minimalInboxFilter()),
        sample("LeadInboxFilterFull", fullInboxFilter()),
        sample("LeadInboxRowMinimal", minimalRow()),
        sample("LeadInboxRowFull", fullRow()),
        sample("NamedFilter", LeadInboxAvailableFilters::NamedFilter{"m1", "Pain"}),
        sample("LeadInboxAvailableFiltersMinimal", LeadInboxAvailableFilters{}),
        sample("LeadInboxAvailableFiltersFull",
               LeadInboxAvailableFilters{
                   {{"m1", "Pain"}, {"gone", "gone"}}, {"b2b", "hot-lead"}, {"vip"}}),
        sample("LeadInboxCountsMinimal", LeadInboxCounts{0, 0, 0, 0, 0}),
        sample("LeadInboxCountsFull", LeadInboxCounts{3, 1, 1, 2, 3}),
        sample("LeadInboxListResultMinimal",
               LeadInboxListResult{{}, {}, LeadInboxCounts{0, 0, 0, 0, 0}, std::nullopt}),
        sample("LeadInboxListResultFull",
               LeadInboxListResult{{minimalRow(), fullRow()},
                                   {{{"m1", "Pain"}}, {"hot-lead"}, {"vip"}},
                                   LeadInboxCounts{2, 0, 1, 1, 2},
                                   "2"}),
        sample("UserIdentityMinimal", UserIdentity{"", std::nullopt, false}),
        sample("UserIdentityFull", UserIdentity{"founder", "The Founder", true}),
        sample("VoiceProfileMinimal", VoiceProfile{"", "", {}, "", t0, 0, VoiceSource::learned}),
        sample("VoiceProfileFull", fullProfile()),
        sample("IdentityResult", IdentityResult{UserIdentity{"founder", std::nullopt, false}}),
        sample("VoiceProfileResultMinimal", VoiceProfileResult{}),
        sample("VoiceProfileResultFull",
               VoiceProfileResult{UserIdentity{"founder", "F", false}, fullProfile()}),
        sample("VoiceBootstrapGenerationMinimal", VoiceBootstrapGeneration{"", "", {}}),
        sample("VoiceBootstrapGenerationFull",
               VoiceBootstrapGeneration{"Plain and brief.",
                                        "A CRM for agencies.",
                                        {"Try the export first.", "We had that too."}}),
        sample("VoiceBootstrapRequestMinimal",
               VoiceBootstrapRequest{"founder", std::nullopt, "grok-build", false}),
        sample("VoiceBootstrapRequestFull",
               VoiceBootstrapRequest{"@Founder", "I sell a CRM", "grok-4", true}),
        sample("VoiceBootstrapResultMinimal", VoiceBootstrapResult{false}),
        sample("VoiceBootstrapResultFull",
               VoiceBootstrapResult{true, UserIdentity{"founder", std::nullopt, false},
                                    fullProfile(), VoiceBootstrapGeneration{"v", "o", {"a"}},
                                    "{\"voice\":\"v\"}", std::nullopt}),
        sample("VoiceBootstrapResultFailed",
               VoiceBootstrapResult{false, UserIdentity{"founder", std::nullopt, false},
                                    std::nullopt, std::nullopt, "no json here", fullError()}),
        sample("VoiceUpdateRequestMinimal", VoiceUpdateRequest{}),
        sample("VoiceUpdateRequestFull",
               VoiceUpdateRequest{"Warmer.", "A CRM.", std::vector<std::string>{}}),
        sample("ReplyDraftRequestMinimal", minimalDraftRequest()),
        sample("ReplyDraftRequestFull",
               ReplyDraftRequest{"1900", OutreachMove::quote, ReplyAngle::softMention, "shorter",
                                 "old text", "grok-build", true}),
        sample("ReplyDraftGenerationRequestMinimal",
               ReplyDraftGenerationRequest{minimalCaughtPost(),
                                           minimalAccount(),
                                           {},
                                           fullProfile(),
                                           ContactHistoryResult{"acme", {}, std::nullopt, 0},
                                           std::nullopt,
                                           std::nullopt,
                                           std::nullopt,
                                           std::nullopt,
                                           "grok-build",
                                           false}),
        sample("ReplyDraftGenerationRequestFull",
               ReplyDraftGenerationRequest{fullCaughtPost(),
                                           fullAccount(),
                                           {minimalCaughtPost(), fullCaughtPost()},
                                           fullProfile(),
                                           fullHistory(),
                                           OutreachMove::reply,
                                           ReplyAngle::question,
                                           "ask",
                                           "draft",
                                           "grok-build",
                                           true}),
        sample("ReplyDraftGenerationMinimal", ReplyDraftGeneration{}),
        sample("ReplyDraftGenerationFull", fullGeneration()),
        sample("ReplyDraftGenerationResultMinimal", ReplyDraftGenerationResult{false}),
        sample("ReplyDraftGenerationResultFull",
               ReplyDraftGenerationResult{true, fullGeneration(), "{...}", std::nullopt}),
        sample("ReplyDraftMinimal", ReplyDraft{}),
        sample("ReplyDraftFull", ReplyDraft{"1900", OutreachMove::reply, OutreachMove::quote,
                                            "They asked.", ReplyAngle::experience, "Same here."}),
        sample("ReplyDraftResultMinimal", ReplyDraftResult{false}),
        sample("ReplyDraftResultFull",
               ReplyDraftResult{true,
                                ReplyDraft{"1900", OutreachMove::reply, OutreachMove::reply, "r",
                                           ReplyAngle::helpful, "t"},
                                fullCaughtPost(), fullAccount(), fullHistory(), std::nullopt}),
        sample("ReplyCommitRequest",
               ReplyCommitRequest{"1900", "  Thanks!\n", OutreachMove::quote}),
        sample("ReplyCommitResultMinimal", ReplyCommitResult{false}),
        sample("ReplyCommitResultFull",
               ReplyCommitResult{true, fullContact(), fullLead(), fullAccount(), fullSummary(),
                                 "https://x.com/acme/status/1900", "Thanks!", std::nullopt}),
        sample("ContactUndoResultMinimal", ContactUndoResult{false}),
        sample("ContactUndoResultFull",
               ContactUndoResult{true, minimalContact(), fullLead(), fullAccount(), emptySummary(),
                                 std::nullopt}),
        sample("ContactMinimal", minimalContact()),
        sample("ContactFull", fullContact()),
        sample("ContactHistoryResultMinimal", ContactHistoryResult{"", {}, std::nullopt, 0}),
        sample("ContactHistoryResultFull", fullHistory()),
        sample("ReplyGuardrail", guardrail()),
        sample("LeadReplySummaryMinimal", emptySummary()),
        sample("LeadReplySummaryFull", fullSummary()),
        sample("LeadExportRequestMinimal",
               LeadExportRequest{minimalInboxFilter(), LeadExportFormat::csv}),
        sample("LeadExportRequestFull",
               LeadExportRequest{fullInboxFilter(), LeadExportFormat::csv}),
        sample("LeadExportResultMinimal", LeadExportResult{LeadExportFormat::csv, 0, "", ""}),
        sample("LeadExportResultFull",
               LeadExportResult{LeadExportFormat::csv, 1, "text/csv", "lead_id\n\"a,b\"\n"}),
    };
}

// Adds nothing to the base class but a suite name and the parameter type; the cases share no state
// and can run in any order.
class LeadRecordsRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(LeadRecordsRoundTrip, SurvivesTheSharedJSONForm) {
    // The name goes along as the label, so a message from inside the shared check still tells
    // which record it was about.
    GetParam().check(GetParam().name);
}

// The last argument replaces googletest's running numbers with the case name. A row can then be
// picked by filter, for example with *SurvivesTheSharedJSONForm/ContactFull, and keeps its name
// when rows are added before it.
INSTANTIATE_TEST_SUITE_P(Records, LeadRecordsRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return info.param.name; });

// ---- field-by-field equality ----------------------------------------------------------------

TEST(LeadRecordsEquality, EveryFieldTakesPart) {
    // Needs at least two tags in fullLead, and the first two must differ, or the swap would change
    // nothing and the check would fail. The order of tags is thus part of equality.
    HarvestedLead reordered = fullLead();
    std::swap(reordered.tags[0], reordered.tags[1]);
    EXPECT_NE(reordered, fullLead());
    HarvestedLead touched = fullLead();
    // One second is a step that the JSON form can hold, since times with a fraction are refused on
    // decoding.
    touched.updatedAt = touched.updatedAt + std::chrono::seconds(1);
    EXPECT_NE(touched, fullLead());

    LeadAccount account = fullAccount();
    // The ids are the same and only their order changes, so equality may not treat the list as a
    // set. The sample must not read the same in both directions.
    std::reverse(account.caughtPostIds.begin(), account.caughtPostIds.end());
    EXPECT_NE(account, fullAccount());

    // The identity alone never decides equality.
    LeadAccount renamed = fullAccount();
    renamed.displayName = "Someone else";
    // Secures the premise of the next check: with the id unchanged, the inequality can come only
    // from the display name.
    EXPECT_EQ(renamed.id, fullAccount().id);
    EXPECT_NE(renamed, fullAccount());
}

// ---- strict decoding ------------------------------------------------------------------------

// The JSON text of a sample with one top-level key removed (or set to null).
template <class T>
std::string without(const T& value, const std::string& key, bool asNull = false) {
    // Going through the encoder means that only the chosen key separates the text from what the
    // record itself would give. Erasing a key that is not there does nothing, so the key named
    // should be one that the sample really writes.
    auto v = CoreJSON::toValue(value);
    // A null and a missing key are separate inputs. An optional field such as archivedAt accepts
    // null, while a required one such as confirmed refuses both.
    if (asNull)
        v.as_object()[key] = nullptr;
    else
        v.as_object().erase(key);
    return CoreJSON::write(v);
}

// The new value is JSON text, so a string needs quotes of its own: "3" puts in a number, and
// "\"Handle\"" a string. Text that does not parse throws here, while the table is being built, and
// not inside a test. A key that the record does not write is added, which the test of the active
// key relies on.
template <class T> std::string withValue(const T& value, const std::string& key, const char* json) {
    auto v = CoreJSON::toValue(value);
    v.as_object()[key] = boost::json::parse(json);
    return CoreJSON::write(v);
}

// Pairs one input text, hidden in a closure, with the answer the decoder must give for it.
struct DecodeCase {
    std::string name;
    // The text is prepared when the table is built, but decoding waits until the call, so it runs
    // inside the test that reports on it.
    std::function<bool()> decodes;
    // Rows that expect true act as controls. Age "24h" is accepted by the same route by which
    // "24H" is refused, so the refusal comes from the spelling and not from the way the text was
    // altered.
    bool expected;
};

// Prints the case by its name, since the closure inside has no readable form.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

// T cannot be deduced from a string, so each row names the record it decodes. The closure keeps
// its own copy of the text, because the argument is gone by the time it runs. Only success or
// failure is passed on; the reason for a refusal is dropped.
template <class T> std::function<bool()> decodes(std::string text) {
    return [text] { return CoreJSON::tryDecode<T>(text).has_value(); };
}

// The rows pin down the decoder's rules. A required key may not be missing, even where an empty
// list or false would be an obvious default. Types are not converted, so notes given as 3 fail,
// and so does a string where styleAnchors needs a list. Enumeration values must match their raw
// text exactly, in case and punctuation: "soft-mention" and "softMention" are both refused.
// Unknown keys are ignored, as the extra tone shows. Each altered text differs from its sample in
// one key, so a row tests one rule.
std::vector<DecodeCase> decodeCases() {
    return {
        // Leads have no defaults: the lists and times must be there.
        {"LeadWithoutTags", decodes<HarvestedLead>(without(fullLead(), "tags")), false},
        {"LeadWithoutMonitorIds", decodes<HarvestedLead>(without(fullLead(), "monitorIds")), false},
        {"LeadWithoutStarredAt", decodes<HarvestedLead>(without(fullLead(), "starredAt")), false},
        {"LeadWithNullArchivedAt",
         decodes<HarvestedLead>(without(archivedLead(), "archivedAt", true)), true},
        {"LeadWithTagsNotStrings", decodes<HarvestedLead>(withValue(fullLead(), "tags", "[1]")),
         false},
        {"LeadWithFractionalTimestamp",
         decodes<HarvestedLead>(withValue(fullLead(), "createdAt", "\"2025-03-01T09:30:00.5Z\"")),
         false},
        {"AccountWithoutPriorHandles", decodes<LeadAccount>(without(fullAccount(), "priorHandles")),
         false},
        {"AccountWithoutArchivedLeadIds",
         decodes<LeadAccount>(without(fullAccount(), "archivedLeadIds")), false},
        {"AccountWithNotesAsNumber", decodes<LeadAccount>(withValue(fullAccount(), "notes", "3")),
         false},
        {"LeadGetResultWithoutMonitorNames",
         decodes<LeadGetResult>(without(LeadGetResult{minimalLead(),
                                                      minimalAccount(),
                                                      minimalPost(),
                                                      std::nullopt,
                                                      {},
                                                      {},
                                                      {},
                                                      emptySummary(),
                                                      {}},
                                        "monitorNames")),
         false},
        {"MutationResultWithoutArchivedLeadIds",
         decodes<LeadMutationResult>(
             without(LeadMutationResult{true, {}, {}, {}, std::nullopt}, "archivedLeadIds")),
         false},
        {"AccountFilterWithoutLimit",
         decodes<LeadAccountListFilter>(without(minimalAccountFilter(), "limit")), false},
        {"AccountFilterSortInCapitals",
         decodes<LeadAccountListFilter>(withValue(minimalAccountFilter(), "sort", "\"Handle\"")),
         false},
        {"InboxFilterWithoutLimit",
         decodes<LeadInboxFilter>(without(minimalInboxFilter(), "limit")), false},
        {"InboxFilterWithoutSort", decodes<LeadInboxFilter>(without(minimalInboxFilter(), "sort")),
         false},
        {"InboxFilterAgeByCaseName",
         decodes<LeadInboxFilter>(withValue(minimalInboxFilter(), "age", "\"last24h\"")), false},
        {"InboxFilterAgeInCapitals",
         decodes<LeadInboxFilter>(withValue(minimalInboxFilter(), "age", "\"24H\"")), false},
        {"InboxFilterAge24h",
         decodes<LeadInboxFilter>(withValue(minimalInboxFilter(), "age", "\"24h\"")), true},
        {"InboxListWithoutCounts",
         decodes<LeadInboxListResult>(without(
             LeadInboxListResult{{}, {}, LeadInboxCounts{0, 0, 0, 0, 0}, std::nullopt}, "counts")),
         false},
        {"ProfileWithoutVersion", decodes<VoiceProfile>(without(fullProfile(), "version")), false},
        {"ProfileWithoutSource", decodes<VoiceProfile>(without(fullProfile(), "source")), false},
        {"ProfileSourceLearned",
         decodes<VoiceProfile>(withValue(fullProfile(), "source", "\"learned\"")), true},
        {"ProfileSourceCapitalised",
         decodes<VoiceProfile>(withValue(fullProfile(), "source", "\"Learned\"")), false},
        {"IdentityResultWithoutIdentity", decodes<IdentityResult>("{}"), false},
        {"GenerationWithoutAnchors",
         decodes<VoiceBootstrapGeneration>(R"({"voice":"v","offer":"o"})"), false},
        {"GenerationWithAnchorAsString",
         decodes<VoiceBootstrapGeneration>(R"({"voice":"v","offer":"o","styleAnchors":"a"})"),
         false},
        {"GenerationWithExtraKeys",
         decodes<VoiceBootstrapGeneration>(
             R"({"voice":"v","offer":"o","styleAnchors":[],"tone":"x"})"),
         true},
        {"DraftRequestWithoutFresh",
         decodes<ReplyDraftRequest>(without(minimalDraftRequest(), "fresh")), false},
        {"DraftRequestWithoutModel",
         decodes<ReplyDraftRequest>(without(minimalDraftRequest(), "model")), false},
        {"AngleSoftMentionWithHyphen",
         decodes<ReplyDraftRequest>(withValue(minimalDraftRequest(), "angle", "\"soft-mention\"")),
         false},
        {"AngleSoftMentionCamelCase",
         decodes<ReplyDraftRequest>(withValue(minimalDraftRequest(), "angle", "\"softMention\"")),
         false},
        {"GenerationWithoutMoveReason",
         decodes<ReplyDraftGeneration>(without(fullGeneration(), "moveReason")), false},
        {"CommitWithoutMove", decodes<ReplyCommitRequest>(R"({"postId":"1","finalText":"t"})"),
         false},
        {"CommitMoveCapitalised",
         decodes<ReplyCommitRequest>(R"({"postId":"1","finalText":"t","move":"Quote"})"), false},
        {"CommitMoveQuote",
         decodes<ReplyCommitRequest>(R"({"postId":"1","finalText":"t","move":"quote"})"), true},
        {"ContactWithoutConfirmed", decodes<Contact>(without(fullContact(), "confirmed")), false},
        {"ContactWithNullConfirmed", decodes<Contact>(without(fullContact(), "confirmed", true)),
         false},
        {"ContactSourceWithUnderscore",
         decodes<Contact>(withValue(fullContact(), "source", "\"copy_reply\"")), false},
        {"ContactSourceCapitalised",
         decodes<Contact>(withValue(fullContact(), "source", "\"CopyReply\"")), false},
        {"ContactMoveCapitalised", decodes<Contact>(withValue(fullContact(), "move", "\"Reply\"")),
         false},
        {"ContactSourceEmpty", decodes<Contact>(withValue(fullContact(), "source", "\"\"")), false},
        {"HistoryWithoutCount", decodes<ContactHistoryResult>(without(fullHistory(), "count")),
         false},
        {"SummaryWithoutPostReplyCount",
         decodes<LeadReplySummary>(without(fullSummary(), "postReplyCount")), false},
        {"ExportRequestWithoutFormat",
         decodes<LeadExportRequest>(
             without(LeadExportRequest{minimalInboxFilter(), LeadExportFormat::csv}, "format")),
         false},
        {"ExportRequestFormatInCapitals",
         decodes<LeadExportRequest>(withValue(
             LeadExportRequest{minimalInboxFilter(), LeadExportFormat::csv}, "format", "\"CSV\"")),
         false},
    };
}

// A second fixture is needed because TestWithParam is tied to one parameter type.
class LeadRecordsDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LeadRecordsDecode, IsStrict) {
    // Compares with the expected outcome and does not simply demand failure, so accepting and
    // refusing rows can share this test.
    EXPECT_EQ(GetParam().decodes(), GetParam().expected);
}

// Names have to be unique only within this table, as the suite name separates them from the
// round-trip cases.
INSTANTIATE_TEST_SUITE_P(Records, LeadRecordsDecode, ::testing::ValuesIn(decodeCases()),
                         [](const auto& info) { return info.param.name; });

// ---- what is written ------------------------------------------------------------------------

TEST(LeadRecordsEncode, AbsentOptionalsAreOmittedAndListsAlwaysWritten) {
    // The comparison is sensitive to order, and the expected keys are listed alphabetically, not
    // in the order of declaration. A new required field has to be put in at its alphabetical
    // place. An absent optional such as archivedAt must leave no key at all, not even one with
    // null.
    EXPECT_EQ(topLevelKeys(minimalLead()),
              (Keys{"accountId", "createdAt", "id", "monitorIds", "postId", "sourcePost",
                    "starredAt", "tags", "updatedAt"}));
    EXPECT_EQ(topLevelKeys(minimalAccount()),
              (Keys{"archivedLeadIds", "caughtPostIds", "handle", "id", "matchedMonitorIds",
                    "priorHandles", "starredPostIds", "tags"}));
    // The enumerated choices and the limit are written even in the smallest filter. The decoder
    // depends on it: it refuses an inbox filter without sort or limit, so leaving one out would
    // make the filter unreadable.
    EXPECT_EQ(topLevelKeys(minimalInboxFilter()), (Keys{"age", "limit", "reply", "sort", "state"}));
    EXPECT_EQ(topLevelKeys(minimalAccountFilter()), (Keys{"limit", "reply", "sort"}));
    EXPECT_EQ(topLevelKeys(emptySummary()),
              (Keys{"accountContactCount", "postReplied", "postReplyCount"}));
    // The empty braces leave the contact, lead, account and summary absent, so a failed result
    // shrinks to its error and the success flag.
    EXPECT_EQ(topLevelKeys(LeadReplyRecordResult{false, {}, {}, {}, {}, fullError()}),
              (Keys{"error", "success"}));
    // The same holds for the longer commit result, whose address and final text are absent as
    // well.
    EXPECT_EQ(topLevelKeys(ReplyCommitResult{false, {}, {}, {}, {}, {}, {}, fullError()}),
              (Keys{"error", "success"}));
    // With every part optional and none set, the text is a bare pair of braces. For an update
    // request this matters, because a list that is present but empty is another value and has to
    // be written.
    EXPECT_EQ(CoreJSON::encode(VoiceProfileResult{}), "{}");
    EXPECT_EQ(CoreJSON::encode(VoiceUpdateRequest{}), "{}");

    // The three absent values before the time leave no keys, while confirmed is a required flag
    // and is written. It is also a key that the decoder insists on.
    Contact manual{"c2",         "acme", "1900", ContactSource::manual, std::nullopt, std::nullopt,
                   std::nullopt, t0,     true};
    EXPECT_EQ(topLevelKeys(manual),
              (Keys{"accountId", "at", "confirmed", "id", "postId", "source"}));

    const std::string empty = CoreJSON::encode(ContactHistoryResult{"acme", {}, std::nullopt, 0});
    // The search text contains the space that the encoder puts after a colon, so a change in
    // layout would fail here just like a missing list.
    EXPECT_NE(empty.find("\"contacts\": []"), std::string::npos) << empty;
    EXPECT_EQ(empty.find("lastContactedAt"), std::string::npos) << empty;
}

TEST(LeadRecordsEncode, ComputedAndDecodedValuesStayAsTheyAre) {
    // `active` is derived: never written, and an `active` key in the input has no effect.
    EXPECT_EQ(CoreJSON::encode(minimalLead()).find("\"active\""), std::string::npos);
    // The text claims that the lead is active although it was made from an archived one. The claim
    // is ignored as an unknown key, and active() answers from the lead's own state.
    auto lead = CoreJSON::decode<HarvestedLead>(withValue(archivedLead(), "active", "true"));
    EXPECT_FALSE(lead.active());
    // The control for the check above: a lead that is not archived must still report itself as
    // active after the round trip.
    EXPECT_TRUE(CoreJSON::decode<HarvestedLead>(CoreJSON::encode(minimalLead())).active());

    // Decoders never apply the normalising factories.
    LeadAccount at = minimalAccount();
    // Set directly, so the at sign is in the record before it is encoded. Decoding must hand it
    // back as it was, unlike XPost, whose decoder strips at signs.
    at.handle = "@Acme";
    EXPECT_EQ(CoreJSON::decode<LeadAccount>(CoreJSON::encode(at)).handle, "@Acme");
    auto identity = CoreJSON::decode<UserIdentity>(R"({"handle":"@Founder","verified":false})");
    EXPECT_EQ(identity.handle, "@Founder");
    EXPECT_FALSE(identity.displayName.has_value());
    // A null display name and the missing one above must both end as absent, so the two spellings
    // cannot be told apart after decoding.
    auto nullName =
        CoreJSON::decode<UserIdentity>(R"({"handle":"f","displayName":null,"verified":true})");
    EXPECT_FALSE(nullName.displayName.has_value());
    // Neither the at sign nor the capitals may change, so code that needs a cleaned handle cannot
    // count on decoding to provide one.
    auto request = CoreJSON::decode<VoiceBootstrapRequest>(
        R"({"handle":"@SomeOne","model":"grok-build","fresh":false})");
    EXPECT_EQ(request.handle, "@SomeOne");

    // Only the form with an underscore is accepted for this angle, as the decode table shows for
    // the other two spellings. Encoding has to give back that same form, or the record could not
    // read its own output.
    auto decoded = CoreJSON::decode<ReplyDraftRequest>(
        withValue(minimalDraftRequest(), "angle", "\"soft_mention\""));
    EXPECT_EQ(decoded.angle, ReplyAngle::softMention);
    EXPECT_NE(CoreJSON::encode(decoded).find("\"soft_mention\""), std::string::npos);
}

TEST(LeadRecordsEncode, ManualReplyAndUndoShareOneJSONForm) {
    // The two types differ in name but are given the same values in the same order. Comparing
    // whole texts means that a key added to or renamed in just one of them makes the test fail.
    LeadReplyRecordResult recorded{true,          fullContact(), fullLead(),
                                   fullAccount(), fullSummary(), std::nullopt};
    ContactUndoResult undone{true,          fullContact(), fullLead(),
                             fullAccount(), fullSummary(), std::nullopt};
    EXPECT_EQ(CoreJSON::encode(recorded), CoreJSON::encode(undone));
}

TEST(LeadRecordsEncode, ExportContentIsOneEscapedString) {
    // The content holds real line breaks here. In the JSON text each becomes a backslash followed
    // by n, so an export of several lines stays inside one string.
    LeadExportResult result{LeadExportFormat::csv, 1, "text/csv", "lead_id\n1\n"};
    const std::string text = CoreJSON::encode(result);
    // In a raw string literal \n is two characters, which is just what the encoded text must
    // contain at this point.
    EXPECT_NE(text.find(R"("content": "lead_id\n1\n")"), std::string::npos) << text;
    // The encoder writes a slash with a backslash before it. JSON allows this and a decoder reads
    // it as a plain slash, but a search in the raw text has to expect the longer form.
    EXPECT_NE(text.find(R"("contentType": "text\/csv")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("format": "csv")"), std::string::npos) << text;
}

// ---- enumerations ---------------------------------------------------------------------------

template <class E> Keys raws() {
    // Collects the raw strings in the order that allCases gives, so the comparisons below cover
    // order as well as spelling. A value added to an enumeration makes its list longer and fails
    // the test until the expected list is extended.
    Keys out;
    for (E e : allCases<E>()) out.emplace_back(rawValue(e));
    return out;
}

TEST(LeadRecordsEnums, RawStringsInDeclarationOrder) {
    // These strings are what the JSON holds. Decoding matches them exactly, so after a change of
    // spelling, text written with the old one would be refused.
    EXPECT_EQ(raws<LeadInboxState>(), (Keys{"active", "archived", "all"}));
    EXPECT_EQ(raws<LeadReplyFilter>(), (Keys{"all", "unreplied", "replied"}));
    // The raw text cannot be derived from the name of the case: the decode table refuses "last24h"
    // and accepts "24h".
    EXPECT_EQ(raws<LeadAgeWindow>(), (Keys{"24h", "7d", "30d", "any"}));
    EXPECT_EQ(raws<LeadInboxSort>(), (Keys{"newest_post", "newest_starred", "oldest_post", "views",
                                           "replies", "likes", "reposts"}));
    EXPECT_EQ(raws<LeadAccountSort>(),
              (Keys{"last_seen", "last_starred", "last_replied", "handle"}));
    EXPECT_EQ(raws<VoiceSource>(), (Keys{"bootstrapped", "edited", "learned"}));
    EXPECT_EQ(raws<ReplyAngle>(),
              (Keys{"helpful", "experience", "soft_mention", "question", "expand"}));
    EXPECT_EQ(raws<OutreachMove>(), (Keys{"reply", "quote"}));
    // This enumeration uses camel case, while the sort orders and reply angles use underscores.
    // The styles have to stay as they are, since "copy_reply" is refused on decoding.
    EXPECT_EQ(raws<ContactSource>(), (Keys{"copyReply", "manual"}));
    EXPECT_EQ(raws<LeadExportFormat>(), (Keys{"csv"}));
    // The lookup respects case and gives an empty optional for an unknown string. It does not fall
    // back to a default value, which is what lets the decoder refuse such input.
    EXPECT_FALSE(enumFromRaw<LeadAccountSort>("Last_Seen").has_value());
    EXPECT_FALSE(enumFromRaw<LeadExportFormat>("CSV").has_value());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
