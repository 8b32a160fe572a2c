/*
 * Tests the error catalogue and the two records built from it. An envelope for a known code takes
 * its message, advice and flags from the catalogue row, while one for an unknown code has little
 * more than the code and a message. The rows are checked one by one for unique codes and
 * consistent fields and then against fixed totals, so adding or changing a row can mean updating
 * those numbers. Explain results are made from the same rows, and both must survive a round trip
 * through JSON.
 */
#include <set>

#include <gtest/gtest.h>

#include "QuarryCore/Contracts/ContractRegistry.h"
#include "QuarryCore/Contracts/ErrorExplainResult.h"
#include "QuarryCore/Error/ErrorEnvelope.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "tests/support/RoundTrip.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

TEST(ErrorEnvelope, FromCatalogFillsAdviceFromTheRow) {
    auto e = ErrorEnvelope::fromCatalog("MONITOR_NOT_FOUND");
    EXPECT_EQ(e.message, "Monitor not found.");
    EXPECT_EQ(e.agentAction,
              "Call monitor_get without id to list monitors, then retry with a valid id.");
    EXPECT_FALSE(e.fixCommand);
    EXPECT_EQ(e.helpRef, "topic://agent_workflows");
    EXPECT_FALSE(e.requiresManual);
    EXPECT_FALSE(e.retryable);
    EXPECT_FALSE(e.traceId);

    // A message passed in replaces only the text of the row. The fix command and the retry flag
    // still come from the catalogue.
    auto own = ErrorEnvelope::fromCatalog("STORAGE_LOCK_FAILED", "lock busy");
    EXPECT_EQ(own.message, "lock busy");
    EXPECT_EQ(own.fixCommand, "quarryctl doctor --json");
    EXPECT_TRUE(own.retryable);
    EXPECT_EQ(
        ErrorEnvelope::fromCatalog("STORAGE_LOCK_FAILED").message,
        "The monitor store write lock could not be acquired, so the write was not attempted.");
}

TEST(ErrorEnvelope, UnknownCodesKeepOnlyTheirMessage) {
    struct Case {
        std::string code;
        std::optional<std::string> message;
        std::string expectedMessage;
    };
    // Codes are matched exactly, so lower case or a trailing space makes one unknown. Without a
    // message the code itself takes that place, and an empty code therefore gives an empty
    // message.
    const Case cases[] = {
        {"NOT_A_CODE", std::nullopt, "NOT_A_CODE"},
        {"monitor_not_found", std::nullopt, "monitor_not_found"},
        {"MONITOR_NOT_FOUND ", "mine", "mine"},
        {"", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        auto e = ErrorEnvelope::fromCatalog(c.code, c.message);
        EXPECT_EQ(e, (ErrorEnvelope{c.code, c.expectedMessage, std::nullopt, std::nullopt, false,
                                    false, std::nullopt, std::nullopt}));
        // Absent optionals are left out of the JSON, but both flags are written even when they are
        // false.
        EXPECT_EQ(testing::topLevelKeys(e),
                  (std::vector<std::string>{"code", "message", "requiresManual", "retryable"}));
    }
}

TEST(ErrorEnvelope, DecodedTraceIdIsWrittenBack) {
    const char* text =
        R"({"code":"X","message":"m","requiresManual":false,"retryable":true,"traceId":"t-1"})";
    auto e = CoreJSON::decode<ErrorEnvelope>(text);
    EXPECT_EQ(e.traceId, "t-1");
    testing::expectRoundTrip(e, "with trace id");
    // requiresManual is missing from this text. It does not default to false, so decoding gives no
    // value.
    EXPECT_FALSE(
        CoreJSON::tryDecode<ErrorEnvelope>(R"({"code":"X","message":"m","retryable":true})"));
}

TEST(ErrorCatalog, RowsAndTheirRelations) {
    const auto& rows = ContractRegistry::errors();
    // The size is asserted first because front and back must not be called on an empty list.
    ASSERT_EQ(rows.size(), 82u);
    EXPECT_EQ(rows.front().code, "CLI_USAGE_ERROR");
    EXPECT_EQ(rows.back().code, "CONTRACT_EXPORT_DRIFT");
    std::set<std::string> codes, manual;
    int retryable = 0, fix = 0, help = 0;
    for (const auto& r : rows) {
        // The second member of insert's result is false when the code is already in the set, which
        // makes this the check for duplicates.
        EXPECT_TRUE(codes.insert(r.code).second) << r.code;
        // The two flags exclude each other, but a row may have neither, as MONITOR_NOT_FOUND does.
        EXPECT_FALSE(r.requiresManual && r.retryable) << r.code;
        EXPECT_EQ(r.messageTemplate.find('{'), std::string::npos) << r.code;
        if (r.requiresManual) manual.insert(r.code);
        retryable += r.retryable;
        fix += r.fixCommand.has_value();
        if (r.helpRef) {
            ++help;
            EXPECT_EQ(r.helpRef->rfind("topic://", 0), 0u) << r.code;
        }
        // GROK_AUTH_REQUIRED is the one exception to the quarryctl prefix: its fix command is
        // grok, as checked below.
        if (r.fixCommand && r.code != "GROK_AUTH_REQUIRED") {
            EXPECT_EQ(r.fixCommand->rfind("quarryctl ", 0), 0u) << r.code;
        }
    }
    // The set is compared by its codes and not by its size, so swapping one code for another is
    // noticed too.
    EXPECT_EQ(manual,
              (std::set<std::string>{
                  "CLI_USAGE_ERROR", "STORAGE_NEEDS_RECOVERY", "GROK_NOT_INSTALLED",
                  "GROK_SHIM_NEEDS_CONFIRM", "GROK_AUTH_REQUIRED", "GROK_QUOTA_EXCEEDED",
                  "IDENTITY_FILE_UNREADABLE", "VOICE_FILE_UNREADABLE", "CONTACTS_FILE_UNREADABLE",
                  "CLI_NOT_CONFIRMED", "JUDGE_NOT_CONFIGURED", "JUDGE_BAD_URL", "X_API_KEY_MISSING",
                  "X_API_AUTH_FAILED", "X_API_BILLING_REQUIRED", "MAIL_NOT_SET_UP",
                  "MAIL_TEST_FAILED", "WEBHOOK_TEST_FAILED"}));
    EXPECT_EQ(retryable, 42);
    EXPECT_EQ(fix, 26);
    EXPECT_EQ(help, 44);

    auto usage = ContractRegistry::error("CLI_USAGE_ERROR");
    EXPECT_FALSE(usage->fixCommand);
    EXPECT_FALSE(usage->helpRef);
    EXPECT_EQ(ContractRegistry::error("X_SEARCH_ERROR")->fixCommand, "quarryctl doctor --full");
    EXPECT_EQ(ContractRegistry::error("GROK_AUTH_REQUIRED")->fixCommand, "grok");
    for (const char* code : {"GROK_CANCELLED", "X_SEARCH_ERROR", "X_SEARCH_PARSE_FAILED"})
        EXPECT_FALSE(ContractRegistry::error(code)->helpRef) << code;
    EXPECT_NE(ContractRegistry::error("GROK_QUOTA_EXCEEDED")
                  ->agentAction.find("open Grok \u2192 Settings \u2192 Usage"),
              std::string::npos);
    const std::string install = ContractRegistry::error("GROK_NOT_INSTALLED")->agentAction;
    EXPECT_EQ(install.rfind("Quarry needs the local Grok Build CLI. Route the user to setup: have "
                            "them install it with `curl -fsSL https://",
                            0),
              0u);
    EXPECT_NE(install.find(" | bash` (or paste the setup_grok agent prompt), then sign in by "
                           "running `grok`. Do not fabricate a path or auto-run the installer "
                           "without the user's consent."),
              std::string::npos);
}

TEST(ErrorExplainResult, CopiesTheRowAndStampsTheContractVersion) {
    for (const auto& row : ContractRegistry::errors()) {
        auto r = ErrorExplainResult::make(row);
        EXPECT_EQ(r.contractVersion, "1.0.0");
        EXPECT_EQ(r.code, row.code);
        EXPECT_EQ(r.fixCommand, row.fixCommand);
        testing::expectRoundTrip(r, row.code);
        testing::expectRoundTrip(row, row.code);
    }
    // This row has neither a fix command nor a help reference, so its JSON shows the keys that
    // remain when both are absent.
    auto keys = testing::topLevelKeys(
        ErrorExplainResult::make(*ContractRegistry::error("CLI_USAGE_ERROR")));
    EXPECT_EQ(keys, (std::vector<std::string>{"agentAction", "code", "contractVersion",
                                              "messageTemplate", "requiresManual", "retryable"}));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
