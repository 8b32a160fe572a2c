/*
 * Pins the rules that judge a monitor before it is created, drafted or kept, and what is made of
 * their findings. Requests go through the validators of AgentWorkflowSurface, which return
 * findings in a fixed rule order along with a valid flag and a count of blocking ones.
 * AgentValidationIntegration then turns such a result either into a single error or into a list of
 * checks. Most tests start from a request that draws no findings and spoil chosen fields, so that
 * an unexpected code points at the field just changed.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Workflow/AgentValidationIntegration.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

using Codes = std::vector<std::string>;

MonitorFilters english() {
    return {"en", TweetType::original};
}

// Must stay free of findings, or the expected lists below would all gain a code. That rests on a
// set language, operators without "account" or "category", and notify true on a schedule that is
// not manual; e-mail delivery can stay unset because it only matters when notify is false.
MonitorCreateRequest cleanRequest() {
    return {.name = "Pain finder",
            .find = "people fed up with spreadsheets",
            .filters = english(),
            .operators = "spreadsheet hate lang:en",
            .schedule = {MonitorScheduleKind::daily, "UTC"},
            .notify = true};
}

// Keeps the order of the findings, so comparing the lists checks rule order as well as content.
Codes codes(const MonitorValidateResult& r) {
    Codes out;
    for (const auto& f : r.findings) out.push_back(f.code);
    return out;
}

// Whether the template exists is told to the validator by its caller and not looked up by it. The
// default has no effect on requests that name no template.
MonitorValidateResult create(MonitorCreateRequest r, bool templateExists = true) {
    return AgentWorkflowSurface::validateCreateRequest(r, templateExists);
}

TEST(MonitorValidation, CleanRequestIsValidWithNoFindings) {
    auto r = create(cleanRequest());
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.blockingIssuesCount, 0);
    EXPECT_TRUE(r.findings.empty());
    EXPECT_EQ(r.sourceVersionId, "contract:1.0.0");
    EXPECT_FALSE(AgentValidationIntegration::blockingError(r).has_value());
}

TEST(MonitorValidation, EachRuleFiresOnItsOwnCondition) {
    struct Case {
        std::string label;
        // Edits a fresh clean request, so cases cannot influence one another.
        std::function<void(MonitorCreateRequest&)> change;
        // Matters only when a templateId is set: the case that names no template passes false and
        // still draws no finding.
        bool templateExists;
        // The full list, not just one code that must be present, so a rule firing by accident
        // fails the case. Blank text includes line breaks and the no-break space. Placeholders are
        // found as lower-case substrings: "@myaccountant" contains "account" and is caught, while
        // "Account Category" is not.
        Codes expected;
    } cases[] = {
        {"find of spaces and a line break",
         [](auto& r) { r.find = "  \n\t "; },
         true,
         {"MONITOR_FIND_REQUIRED"}},
        {"find with a no-break space only",
         [](auto& r) { r.find = "\u00a0"; },
         true,
         {"MONITOR_FIND_REQUIRED"}},
        {"blank name", [](auto& r) { r.name = " "; }, true, {"MONITOR_NAME_REQUIRED"}},
        {"unknown template",
         [](auto& r) { r.templateId = "nope"; },
         false,
         {"MONITOR_TEMPLATE_NOT_FOUND"}},
        {"known template", [](auto& r) { r.templateId = "pain-finder"; }, true, {}},
        {"no template named", [](auto&) {}, false, {}},
        {"no language",
         [](auto& r) { r.filters.language.reset(); },
         true,
         {"MONITOR_LANGUAGE_FILTER_MISSING"}},
        {"language of spaces",
         [](auto& r) { r.filters.language = "   "; },
         true,
         {"MONITOR_LANGUAGE_FILTER_MISSING"}},
        {"another language", [](auto& r) { r.filters.language = "de"; }, true, {}},
        {"placeholder account",
         [](auto& r) { r.operators = "from:account"; },
         true,
         {"MONITOR_OPERATORS_PLACEHOLDER"}},
        {"placeholder inside a handle",
         [](auto& r) { r.operators = "@myaccountant"; },
         true,
         {"MONITOR_OPERATORS_PLACEHOLDER"}},
        {"placeholder category",
         [](auto& r) { r.operators = "best category tools"; },
         true,
         {"MONITOR_OPERATORS_PLACEHOLDER"}},
        {"capitalised words are not placeholders",
         [](auto& r) { r.operators = "Account Category"; },
         true,
         {}},
        {"notify false, no e-mail delivery",
         [](auto& r) { r.notify = false; },
         true,
         {"MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE"}},
        {"notify false, digest",
         [](auto& r) {
             // A digest draws the same finding as no delivery at all; only an explicit off
             // satisfies the rule.
             r.notify = false;
             r.emailDelivery = MonitorEmailDelivery::digest;
         },
         true,
         {"MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE"}},
        {"notify false, e-mail off",
         [](auto& r) {
             r.notify = false;
             r.emailDelivery = MonitorEmailDelivery::off;
         },
         true,
         {}},
        {"manual with notify",
         [](auto& r) { r.schedule.kind = MonitorScheduleKind::manual; },
         true,
         {"MONITOR_MANUAL_WITH_NOTIFY"}},
        {"manual without notify",
         [](auto& r) {
             // All three settings are needed for silence. With notify left true the manual rule
             // would fire, and with delivery unset the e-mail rule would fire instead.
             r.schedule.kind = MonitorScheduleKind::manual;
             r.notify = false;
             r.emailDelivery = MonitorEmailDelivery::off;
         },
         true,
         {}},
    };
    for (auto& c : cases) {
        auto request = cleanRequest();
        c.change(request);
        EXPECT_EQ(codes(create(request, c.templateExists)), c.expected) << c.label;
    }
}

TEST(MonitorValidation, FindingsComeInRuleOrderAndOnlyBlockingOnesInvalidate) {
    auto request = cleanRequest();
    request.find = "";
    request.name = "\n";
    // An empty id still counts as naming a template, unlike an absent one, so the lookup result of
    // false is reported. The message then ends in an empty name.
    request.templateId = "";
    request.filters.language.reset();
    request.operators = "category";
    request.notify = false;
    auto r = create(request, false);
    EXPECT_EQ(codes(r),
              (Codes{"MONITOR_FIND_REQUIRED", "MONITOR_NAME_REQUIRED", "MONITOR_TEMPLATE_NOT_FOUND",
                     "MONITOR_LANGUAGE_FILTER_MISSING", "MONITOR_OPERATORS_PLACEHOLDER",
                     "MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE"}));
    EXPECT_FALSE(r.valid);
    // Find, name and template block; the language, placeholder and e-mail findings are in the list
    // but do not count.
    EXPECT_EQ(r.blockingIssuesCount, 3);
    EXPECT_EQ(r.findings[2].message, "Template not found: .");

    auto manual = cleanRequest();
    manual.schedule.kind = MonitorScheduleKind::manual;
    manual.filters.language.reset();
    auto advisory = create(manual);
    EXPECT_TRUE(advisory.valid);
    EXPECT_EQ(advisory.blockingIssuesCount, 0);
    // The manual schedule rule comes after the language rule and is only informational, so the
    // last finding has the mildest severity seen here.
    EXPECT_EQ(advisory.findings.back().severity, AgentIssueSeverity::info);
}

TEST(MonitorValidation, FindingsCarryTheirExactTextsAndActions) {
    auto request = cleanRequest();
    request.find = "";
    request.filters.language.reset();
    request.notify = false;
    request.templateId = "x";
    // Pinned as JSON, so that every message, reason and argument is checked at once.
    auto json = CoreJSON::toValue(create(request, false).findings);
    auto expected = boost::json::parse(R"([
      {"code":"MONITOR_FIND_REQUIRED","severity":"blocking","message":"find is required.",
       "suggestedActions":[{"tool":"help","args":{"topic":"schemas_errors"},
                            "reason":"Review monitor field requirements."}]},
      {"code":"MONITOR_TEMPLATE_NOT_FOUND","severity":"blocking","message":"Template not found: x.",
       "suggestedActions":[{"tool":"monitor_draft","reason":"List valid template IDs."}]},
      {"code":"MONITOR_LANGUAGE_FILTER_MISSING","severity":"advisory",
       "message":"No language filter is set; default en is recommended for lead capture.",
       "suggestedActions":[{"tool":"monitor_create",
                            "reason":"Set filters.language to en on create or PATCH update."}]},
      {"code":"MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE","severity":"advisory",
       "message":"notify=false but email delivery is not off.",
       "suggestedActions":[{"tool":"monitor_create","args":{"emailDelivery":"off"},
                            "reason":"Turn email delivery off when notify is false."}]}
    ])");
    // Boost.JSON compares objects without regard to key order, but a key too many still fails. So
    // an action without arguments must leave out "args" and not write it as null or empty.
    EXPECT_EQ(json, expected) << CoreJSON::write(json);

    // Covers the three rules the JSON above leaves out. The manual rule needs notify true and the
    // e-mail rule needs it false, so one request could never draw both.
    auto more = cleanRequest();
    more.name = "";
    more.operators = "account";
    more.schedule.kind = MonitorScheduleKind::manual;
    auto rest = create(more).findings;
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].message, "name is required.");
    // The name rule offers no action, which is why the error built from it further down has no
    // agentAction.
    EXPECT_TRUE(rest[0].suggestedActions.empty());
    EXPECT_EQ(rest[1].message,
              "Operators still contain placeholder tokens that must be replaced before running.");
    EXPECT_EQ(rest[2].message,
              "Manual schedule with notify=true will only alert after explicit runs.");
}

TEST(MonitorValidation, DraftRequestIsCheckedOnlyForWhatItHas) {
    // Notify and schedule are not given, so neither the e-mail nor the manual rule can fire, and a
    // draft has no name to complain about. The missing language is still reported.
    MonitorDraftRequest bare{"", MonitorDraftBreadth::balanced};
    EXPECT_EQ(codes(AgentWorkflowSurface::validateDraftRequest(bare)),
              (Codes{"MONITOR_FIND_REQUIRED", "MONITOR_LANGUAGE_FILTER_MISSING"}));

    // No e-mail delivery field: notify false always draws rule 6.
    MonitorDraftRequest quiet{"founders hiring", MonitorDraftBreadth::tight, english(),
                              MonitorSchedule{MonitorScheduleKind::manual, "UTC"}, false};
    EXPECT_EQ(codes(AgentWorkflowSurface::validateDraftRequest(quiet)),
              (Codes{"MONITOR_EMAIL_OFF_WHEN_NOTIFY_FALSE"}));
    // Flipping notify swaps one finding for the other, as the schedule is still manual.
    quiet.notify = true;
    EXPECT_EQ(codes(AgentWorkflowSurface::validateDraftRequest(quiet)),
              (Codes{"MONITOR_MANUAL_WITH_NOTIFY"}));
    // Without a schedule there is nothing to call manual, so notify true alone is fine.
    quiet.schedule.reset();
    EXPECT_TRUE(AgentWorkflowSurface::validateDraftRequest(quiet).findings.empty());
}

TEST(MonitorValidation, StoredMonitorIsNeverCheckedForATemplate) {
    Monitor m{.id = "m1",
              .name = "",
              .find = "f",
              .filters = english(),
              .operators = "category",
              .schedule = {MonitorScheduleKind::hourly, "UTC"},
              .notify = true,
              .live = true,
              .revision = 1};
    // The missing name blocks and the placeholder only advises. Naming the monitor therefore makes
    // it valid below, although the placeholder finding remains.
    EXPECT_EQ(codes(AgentWorkflowSurface::validateMonitor(m)),
              (Codes{"MONITOR_NAME_REQUIRED", "MONITOR_OPERATORS_PLACEHOLDER"}));
    m.name = "n";
    auto advisoryOnly = AgentWorkflowSurface::validateMonitor(m);
    EXPECT_TRUE(advisoryOnly.valid);
    EXPECT_FALSE(AgentValidationIntegration::blockingError(advisoryOnly).has_value());
}

TEST(MonitorValidation, BlockingErrorIsTheFirstBlockingFindingBuiltDirectly) {
    auto request = cleanRequest();
    request.find = " ";
    request.name = "";
    request.templateId = "x";
    auto error = AgentValidationIntegration::blockingError(create(request, false));
    EXPECT_EQ(error, (ErrorEnvelope{"MONITOR_FIND_REQUIRED", "find is required.",
                                    "Review monitor field requirements.", std::nullopt, false,
                                    false, "topic://schemas_errors", std::nullopt}));

    auto nameOnly = cleanRequest();
    nameOnly.name = "";
    auto nameError = AgentValidationIntegration::blockingError(create(nameOnly));
    ASSERT_TRUE(nameError);
    EXPECT_EQ(nameError->code, "MONITOR_NAME_REQUIRED");
    EXPECT_FALSE(nameError->agentAction.has_value());
}

TEST(MonitorValidation, BlockingErrorTrustsValidAndNeedsABlockingFinding) {
    MonitorValidationFinding advisory{"MONITOR_X", AgentIssueSeverity::advisory, "m", {}};
    MonitorValidationFinding blocking{"MONITOR_Y", AgentIssueSeverity::blocking, "b", {}};
    const std::string version = "contract:1.0.0";
    // The count claims one blocking issue but the list has none, so no error results: the findings
    // decide, not the count.
    EXPECT_FALSE(AgentValidationIntegration::blockingError({false, 1, {advisory}, version}));
    // A result marked valid gives no error even when a blocking finding is in it; the flag is
    // consulted as well as the list.
    EXPECT_FALSE(AgentValidationIntegration::blockingError({true, 1, {blocking}, version}));
    // The advisory finding comes first and must be passed over, so taking the front of the list
    // would give the wrong code.
    auto e = AgentValidationIntegration::blockingError({false, 1, {advisory, blocking}, ""});
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, "MONITOR_Y");
}

TEST(MonitorValidation, ChecksFailForBlockingAndWarnOtherwise) {
    auto request = cleanRequest();
    request.find = "";
    request.filters.language.reset();
    // One check comes out per finding, in the same order: the empty find blocks and gives failed,
    // the missing language only advises and gives warning. Severity and suggested actions are
    // carried over.
    auto checks = AgentValidationIntegration::validationChecks(create(request));
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].status, AgentCheckStatus::failed);
    EXPECT_EQ(checks[0].severity, AgentIssueSeverity::blocking);
    EXPECT_EQ(checks[0].suggestedActions.size(), 1u);
    EXPECT_FALSE(checks[0].fingerprint.has_value());
    EXPECT_EQ(checks[1].status, AgentCheckStatus::warning);
    EXPECT_EQ(checks[1].code, "MONITOR_LANGUAGE_FILTER_MISSING");
    // A clean request yields no checks at all, not one that says passed, so callers must read an
    // empty list as success.
    EXPECT_TRUE(AgentValidationIntegration::validationChecks(create(cleanRequest())).empty());
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
