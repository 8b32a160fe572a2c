#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Judge/JudgeBackendStatus.h"
#include "QuarryCore/Setup/ToolProbeRecord.h"
#include "QuarryCore/Status/StorageSafetyProbe.h"

namespace quarry {

// Whether the judge a run uses now can judge.
struct JudgeReadiness {
    JudgeBackendStatus status;
    // Why it cannot; absent when nothing is missing.
    std::optional<std::string> problem;
    // A real judging call was made and answered.
    bool called = false;
    bool operator==(const JudgeReadiness&) const = default;
};

// The facts one doctor report is built from; gathered by the caller, never stored.
struct DoctorInput {
    // The latest probe of the Grok CLI.
    ToolProbeRecord grokProbe;
    // Live monitors.
    std::int64_t monitorCount = 0;
    bool storageWritable = false;
    // The caller asked for the full doctor, whose probe includes the signed-in smoke test.
    bool fullProbe = false;
    // The stored operators of each live monitor that has them, one entry per monitor.
    std::vector<std::string> activeMonitorOperators;
    bool xApiKeyPresent = false;
    bool xApiKeyVerified = false;
    // "disabled", "fallback" or "always".
    std::string xApiMode = "disabled";
    // Absent: the six storage-safety checks are not reported.
    std::optional<StorageSafetyProbe> storageSafety;
    // The files beside the monitor store (Settings/identity.json, Settings/voice.json,
    // Contacts/contacts.json) that are present but cannot be read; each gets a failed check.
    std::vector<std::string> unreadableFiles;
    // Absent: no judge_ready check.
    std::optional<JudgeReadiness> judge;
    bool operator==(const DoctorInput&) const = default;
};

} // namespace quarry
