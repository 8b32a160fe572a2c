/*
 * Checks the JSON rules of the records that describe how a tool is found, probed and set up.
 * Decoding is strict about required keys and case names but ignores unknown keys, and encoding
 * leaves out absent optionals. Invocation and status are both variants: the first is chosen by
 * which key is present, the second by its kind field. A probe record nests both, so its exact text
 * depends on the rules tested before it.
 */
#include <gtest/gtest.h>

#include "QuarryCore/Driver/SetupBlock.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

const Timestamp kAt = Timestamp::fromSeconds(1767225600);

// Returns the decode error's text, or "decoded" on success, so a comparison with "decoded" tells
// whether the input was refused. Other exception types pass through and fail the test.
template <class T> std::string decodeError(const std::string& text) {
    try {
        CoreJSON::decode<T>(text);
    } catch (const json::DecodeError& e) {
        return e.what();
    }
    return "decoded";
}

// Only recognised case keys are counted: "other" does not matter, while two cases at once or none
// give the same error.
TEST(ToolInvocation, ReadsExactlyOneCaseKey) {
    EXPECT_EQ(CoreJSON::decode<ToolInvocation>(R"({"direct": {"path": "/bin/grok"}, "other": 1})"),
              ToolInvocation::direct("/bin/grok"));
    EXPECT_EQ(CoreJSON::decode<ToolInvocation>(R"({"loginShell": {"commandName": "grok"}})"),
              ToolInvocation::loginShell("grok"));
    for (const char* text : {R"({"direct": {"path": "/a"}, "shim": {"path": "/b"}})", "{}"})
        EXPECT_NE(
            decodeError<ToolInvocation>(text).find("Invalid number of keys found, expected one."),
            std::string::npos)
            << text;
    // Each case has its own payload key, and a shim needs path rather than commandName.
    EXPECT_NE(decodeError<ToolInvocation>(R"({"shim": {"commandName": "grok"}})"), "decoded");
    // A login shell knows just a command name, so there is no path to report.
    EXPECT_EQ(ToolInvocation::loginShell("grok").resolvedPath(), std::nullopt);
    EXPECT_EQ(ToolInvocation::shim("/opt/g").resolvedPath(), "/opt/g");
    // Output is indented by two spaces and slashes are escaped as \/, so tests on the exact text
    // must spell them that way.
    EXPECT_EQ(CoreJSON::encode(ToolInvocation::shim("/opt/g")),
              "{\n  \"shim\": {\n    \"path\": \"\\/opt\\/g\"\n  }\n}");
}

TEST(ModelSetupStatus, ReadsOnlyThePayloadOfItsKind) {
    EXPECT_NE(decodeError<ModelSetupStatus>(R"({"kind": "ready"})"), "decoded");
    EXPECT_NE(decodeError<ModelSetupStatus>(R"({"kind": "not_installed"})"), "decoded");
    EXPECT_NE(decodeError<ModelSetupStatus>(R"({"version": "1"})"), "decoded");
    // The version beside notInstalled is dropped on reading and so does not reappear when the
    // value is written again.
    const auto extra =
        CoreJSON::decode<ModelSetupStatus>(R"({"kind": "notInstalled", "version": "1"})");
    EXPECT_EQ(extra, ModelSetupStatus::notInstalled());
    EXPECT_EQ(CoreJSON::encode(extra), "{\n  \"kind\": \"notInstalled\"\n}");

    const auto ready = CoreJSON::decode<ModelSetupStatus>(R"({"kind": "ready", "version": "1"})");
    const auto unprobed =
        CoreJSON::decode<ModelSetupStatus>(R"({"kind": "installedNotProbed", "version": "1"})");
    // Equality includes the kind: the same version "1" does not make an unprobed install equal to
    // a ready one.
    EXPECT_FALSE(ready == unprobed);
    EXPECT_TRUE(ready.isReady());
    EXPECT_FALSE(unprobed.isReady());
    EXPECT_EQ(unprobed.kind(), ModelSetupStatusKind::installedNotProbed);
    EXPECT_EQ(enumFromRaw<ModelSetupStatusKind>("shimmedNeedsConfirm"),
              ModelSetupStatusKind::shimmedNeedsConfirm);
    // Fails when a kind is added or removed, a prompt to revisit code that switches on it.
    EXPECT_EQ(allCases<ModelSetupStatusKind>().size(), 6u);
}

TEST(SetupRecords, RequiredAndOptionalKeys) {
    // Null counts as absent for an optional key; bins and knownPaths must be present, even if
    // empty.
    const auto setup =
        CoreJSON::decode<SetupBlock>(R"({"bins": [], "knownPaths": [], "installHint": null})");
    EXPECT_EQ(setup, (SetupBlock{{}, {}, {}, {}, {}, {}}));
    EXPECT_EQ(CoreJSON::encode(setup), "{\n  \"bins\": [],\n  \"knownPaths\": []\n}");
    EXPECT_NE(decodeError<SetupBlock>(R"({"bins": ["grok"]})"), "decoded");
    EXPECT_NE(decodeError<SetupBlock>(R"({"knownPaths": []})"), "decoded");
    // rawCommandV may be empty but not missing, as the next check shows.
    EXPECT_EQ(CoreJSON::decode<ToolResolution>(
                  R"({"invocation": {"loginShell": {"commandName": "grok"}}, "rawCommandV": "",
                      "isAmbiguous": true})")
                  .rawCommandV,
              "");
    EXPECT_NE(
        decodeError<ToolResolution>(
            R"({"invocation": {"loginShell": {"commandName": "grok"}}, "isAmbiguous": true})"),
        "decoded");
}

TEST(ToolProbeRecord, JSONForm) {
    // Without invocation and version, neither key is written.
    const ToolProbeRecord missing{"grok", ModelSetupStatus::notInstalled(), {}, {}, kAt};
    EXPECT_EQ(CoreJSON::encode(missing),
              "{\n  \"driverId\": \"grok\",\n  \"lastProbeAt\": \"2026-01-01T00:00:00Z\",\n"
              "  \"status\": {\n    \"kind\": \"notInstalled\"\n  }\n}");
    // The version appears twice in the output, once inside the status and once on the record
    // itself.
    const ToolProbeRecord found{"grok", ModelSetupStatus::ready("1.2"),
                                ToolInvocation::direct("/usr/bin/grok"), "1.2", kAt};
    EXPECT_EQ(
        CoreJSON::encode(found),
        "{\n  \"driverId\": \"grok\",\n  \"invocation\": {\n    \"direct\": {\n"
        "      \"path\": \"\\/usr\\/bin\\/grok\"\n    }\n  },\n"
        "  \"lastProbeAt\": \"2026-01-01T00:00:00Z\",\n  \"status\": {\n"
        "    \"kind\": \"ready\",\n    \"version\": \"1.2\"\n  },\n  \"version\": \"1.2\"\n}");
    EXPECT_EQ(found.id(), "grok");
    // The probe time takes part in equality, so the same finding one second later is a different
    // record.
    auto later = found;
    later.lastProbeAt = kAt.addingSeconds(1);
    EXPECT_FALSE(later == found);
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
