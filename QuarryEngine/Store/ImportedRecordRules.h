#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "QuarryCore/Lead/HarvestedLead.h"
#include "QuarryCore/Monitor/Monitor.h"
#include "QuarryCore/Monitor/MonitorClientMutationRecord.h"
#include "QuarryCore/Post/CaughtPost.h"
#include "QuarryCore/Run/MonitorRun.h"
#include "QuarryEngine/Store/AccountOverlay.h"

// What a record read from outside (an exchange file) must be before the store takes it in, and
// which of two records under one key is the newer. Pure: no state, no input or output.
namespace quarry::ImportedRecordRules {

// The most monitors one store holds: each is listed, scheduled and run, and a store of many
// more answers nothing in time.
inline constexpr std::size_t monitorLimit = 1000;
// The longest id a record may have, in bytes.
inline constexpr std::size_t idMaxBytes = 512;

// Why `id` cannot name a record (empty, too long, not UTF-8, a control character or line break,
// white space at either end, a slash or backslash, a dot or two alone); none when it can.
std::optional<std::string> idRefusal(std::string_view id);

// Why a record stored under `key` may not be taken in; none when it may. Each names its id as
// its key does, has ids of the grammar above, and a monitor passes the checks a create passes.
std::optional<std::string> refusal(const std::string& key, const Monitor& record);
std::optional<std::string> refusal(const std::string& key, const MonitorRun& record);
std::optional<std::string> refusal(const std::string& key, const CaughtPost& record);
std::optional<std::string> refusal(const std::string& key, const HarvestedLead& record);
std::optional<std::string> refusal(const std::string& key, const AccountOverlay& record);
std::optional<std::string> refusal(const std::string& key,
                                   const MonitorClientMutationRecord& record);

// Whether `incoming` is strictly newer than `held`, by the revision and change time the record
// keeps; a record that keeps none is never newer, so an import never reverts what the store
// holds.
bool isNewer(const Monitor& incoming, const Monitor& held);
bool isNewer(const MonitorRun& incoming, const MonitorRun& held);
bool isNewer(const CaughtPost& incoming, const CaughtPost& held);
bool isNewer(const HarvestedLead& incoming, const HarvestedLead& held);
bool isNewer(const AccountOverlay& incoming, const AccountOverlay& held);
bool isNewer(const MonitorClientMutationRecord& incoming, const MonitorClientMutationRecord& held);

} // namespace quarry::ImportedRecordRules
