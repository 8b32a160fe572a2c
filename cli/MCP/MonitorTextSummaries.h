#pragma once

#include <optional>
#include <string>

#include "QuarryCore/Monitor/MonitorDraftResult.h"
#include "QuarryCore/Monitor/MonitorFeedResult.h"
#include "QuarryCore/Monitor/MonitorGetResult.h"
#include "QuarryCore/Monitor/MonitorListResult.h"
#include "QuarryCore/Monitor/MonitorMutationResult.h"
#include "QuarryCore/Monitor/MonitorTemplateListResult.h"
#include "QuarryCore/Monitor/MonitorUnseenCountsResult.h"
#include "QuarryCore/Run/MonitorRunListResult.h"

namespace quarry {

// The command line's terse wording, or the MCP host's capitalised one.
enum class MonitorTextSummaryStyle { commandLine, mcpHost };

// One line of key=value text beside every monitor result, carrying the ids an agent needs for
// its next call. Pure: no store, no clock.
namespace MonitorTextSummaries {

std::string list(const MonitorListResult& result, MonitorTextSummaryStyle style);
std::string templateList(const MonitorTemplateListResult& result, MonitorTextSummaryStyle style);
std::string draft(const MonitorDraftResult& result, MonitorTextSummaryStyle style);
std::string mutation(const MonitorMutationResult& result, const std::string& verb,
                     MonitorTextSummaryStyle style);
std::string get(const MonitorGetResult& result, const std::string& fallbackId,
                MonitorTextSummaryStyle style);
std::string runList(const MonitorRunListResult& result, const std::optional<std::string>& monitorId,
                    MonitorTextSummaryStyle style);
std::string feed(const MonitorFeedResult& result, const std::optional<std::string>& monitorId,
                 MonitorTextSummaryStyle style);
std::string unseenCounts(const MonitorUnseenCountsResult& result, MonitorTextSummaryStyle style);

} // namespace MonitorTextSummaries

} // namespace quarry
