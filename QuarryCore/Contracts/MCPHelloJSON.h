/*
 * Gathers what an agent needs at first contact into one value: versions, readiness, tools, routing
 * advice and help. The small structs are the parts of MCPHelloJSON, and each has its own QY_RECORD
 * line so that the nested values can be handled like the outer one. ToolRef serves both the flat
 * tool list and the lists inside the groups. Nothing here fills or checks the values; that is left
 * to whoever builds the document.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QuarryCore/Contracts/AgentNextAction.h"
#include "QuarryCore/Contracts/CapabilityMap.h"
#include "QuarryCore/Help/HelpTopicRef.h"
#include "QuarryCore/JSON/Record.h"
#include "QuarryCore/Judge/JudgeBackendStatus.h"

namespace quarry {

// Short state words about Grok, monitors and storage (plain strings, not an enumeration).
struct ReadySummary {
    std::string grokInstallStatus;
    std::string grokAuthStatus;
    std::int64_t monitorCount = 0;
    // Starts false, so a summary that was never filled in does not claim writable storage.
    bool storageWritable = false;
    bool operator==(const ReadySummary&) const = default;
};
QY_RECORD(ReadySummary, grokInstallStatus, grokAuthStatus, monitorCount, storageWritable)

struct ToolRef {
    std::string name;
    std::string schemaRef;
    bool operator==(const ToolRef&) const = default;
};
QY_RECORD(ToolRef, name, schemaRef)

struct ToolGroupRef {
    std::string id;
    std::string title;
    std::string summary;
    // Holds its own copies of the references, so a change to the flat list in MCPHelloJSON does
    // not reach the groups.
    std::vector<ToolRef> tools;
    bool operator==(const ToolGroupRef&) const = default;
};
QY_RECORD(ToolGroupRef, id, title, summary, tools)

struct DecisionTreeEntry {
    std::string ifUserAsks;
    std::string call;
    bool operator==(const DecisionTreeEntry&) const = default;
};
QY_RECORD(DecisionTreeEntry, ifUserAsks, call)

// The hello document: the first thing an outside agent reads.
struct MCPHelloJSON {
    std::int64_t schemaVersion = 1;
    std::string contractVersion;
    std::string binaryVersion;
    std::string name;
    std::string mode;
    std::string warmGrok;
    // False until set, so a half-built document reports that searching is not possible. Nothing in
    // the type ties this flag to blockedReason; the builder must keep the two in agreement.
    bool canRunMonitorSearch = false;
    std::optional<std::string> blockedReason;
    std::optional<AgentNextAction> nextAction;
    CapabilityMap capabilities;
    ReadySummary readySummary;
    std::vector<ToolRef> tools;
    std::vector<ToolGroupRef> toolGroups;
    std::string routingLaw;
    std::vector<HelpTopicRef> helpTopics;
    std::vector<DecisionTreeEntry> decisionTree;
    // The relevance judge a monitor run uses now.
    std::optional<JudgeBackendStatus> judgeBackend;
    // Compares member by member, so every nested type needs its own equality. Order counts in the
    // vectors: the same tools listed in another order make two documents unequal.
    bool operator==(const MCPHelloJSON&) const = default;
};
// A member added to the struct must be added to this list as well, or the record code will not
// know of it.
QY_RECORD(MCPHelloJSON, schemaVersion, contractVersion, binaryVersion, name, mode, warmGrok,
          canRunMonitorSearch, blockedReason, nextAction, capabilities, readySummary, tools,
          toolGroups, routingLaw, helpTopics, decisionTree, judgeBackend)

} // namespace quarry
