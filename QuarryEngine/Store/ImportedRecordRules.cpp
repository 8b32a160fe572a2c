/*
 * Refuses records from an exchange file that break the id rules, and tells which of two records
 * under one key is newer. The refusal overloads test the key first, then the ids the record
 * carries, and return the first problem as text. That text is a subject joined to the phrase from
 * idRefusal, as in "its key holds a slash", so those phrases have to start with a verb. The
 * isNewer overloads share no state with them and compare strictly: of two records with equal
 * stamps, neither is newer.
 */
#include "QuarryEngine/Store/ImportedRecordRules.h"

#include <tuple>

#include "QuarryCore/Text/Text.h"
#include "QuarryCore/Workflow/AgentWorkflowSurface.h"

namespace quarry::ImportedRecordRules {

namespace {

// An id equal to its key has passed idRefusal with it, so it needs no test of its own.
std::optional<std::string> keyRefusal(const std::string& key, const std::string& id) {
    if (auto bad = idRefusal(key)) return "its key " + *bad;
    if (id != key) return std::string("its id differs from its key");
    return std::nullopt;
}

// An empty list passes. A list holding "a/b" gives "a monitor id holds a slash" when `what` is "a
// monitor id".
std::optional<std::string> idsRefusal(const std::vector<std::string>& ids, const char* what) {
    for (const auto& id : ids)
        if (auto bad = idRefusal(id)) return std::string(what) + " " + *bad;
    return std::nullopt;
}

} // namespace

std::optional<std::string> idRefusal(std::string_view id) {
    if (id.empty()) return std::string("is empty");
    // Counted in bytes, not characters: 512 bytes pass, while 200 characters of three bytes each
    // (600 bytes) are refused.
    if (id.size() > idMaxBytes) return "is longer than " + std::to_string(idMaxBytes) + " bytes";
    // Tested before the calls below that read the id as text.
    if (!Text::isValidUTF8(id)) return std::string("is not UTF-8 text");
    // A NUL, line break or escape would cut or forge a line of every listing.
    if (Text::hasControlCharacters(id, false))
        return std::string("holds a control character or line break");
    if (Text::trimWhitespaceAndNewlines(id) != id)
        return std::string("begins or ends with white space");
    // Ids name files and paths in places: none may climb out of its folder.
    if (id.find_first_of("/\\") != std::string_view::npos) return std::string("holds a slash");
    // Whole names alone are refused: "a..b" passes, since without a slash it cannot lead out of a
    // folder.
    if (id == "." || id == "..") return std::string("is a dot path");
    return std::nullopt;
}

std::optional<std::string> refusal(const std::string& key, const Monitor& record) {
    if (auto bad = keyRefusal(key, record.id)) return bad;
    // Findings below blocking severity are passed over, but any finding about the name's text
    // further down refuses the monitor whatever its severity.
    const MonitorValidateResult checked = AgentWorkflowSurface::validateMonitor(record);
    for (const auto& finding : checked.findings)
        if (finding.severity == AgentIssueSeverity::blocking)
            return finding.code + ": " + finding.message;
    if (auto finding = AgentWorkflowSurface::nameTextFinding(record.name))
        return finding->code + ": " + finding->message;
    return std::nullopt;
}

std::optional<std::string> refusal(const std::string& key, const MonitorRun& record) {
    if (auto bad = keyRefusal(key, record.id)) return bad;
    if (auto bad = idRefusal(record.monitorId)) return "its monitor id " + *bad;
    return std::nullopt;
}

std::optional<std::string> refusal(const std::string& key, const CaughtPost& record) {
    if (auto bad = keyRefusal(key, record.id)) return bad;
    return idsRefusal(record.monitorIds, "a monitor id");
}

std::optional<std::string> refusal(const std::string& key, const HarvestedLead& record) {
    if (auto bad = keyRefusal(key, record.id)) return bad;
    if (auto bad = idRefusal(record.postId)) return "its post id " + *bad;
    if (auto bad = idRefusal(record.accountId)) return "its account id " + *bad;
    return idsRefusal(record.monitorIds, "a monitor id");
}

std::optional<std::string> refusal(const std::string& key, const AccountOverlay&) {
    if (auto bad = idRefusal(key)) return "its key " + *bad;
    return std::nullopt;
}

// The key is not compared with the monitor id, so the two may differ.
std::optional<std::string> refusal(const std::string& key,
                                   const MonitorClientMutationRecord& record) {
    if (auto bad = idRefusal(key)) return "its key " + *bad;
    if (auto bad = idRefusal(record.monitorId)) return "its monitor id " + *bad;
    return std::nullopt;
}

// The revision decides first: 5 beats 4 whatever the times say, and updatedAt counts between equal
// revisions.
bool isNewer(const Monitor& incoming, const Monitor& held) {
    return std::tie(incoming.revision, incoming.updatedAt) >
           std::tie(held.revision, held.updatedAt);
}

// The start time matters just when both finish times are equal.
bool isNewer(const MonitorRun& incoming, const MonitorRun& held) {
    return std::tie(incoming.finishedAt, incoming.startedAt) >
           std::tie(held.finishedAt, held.startedAt);
}

bool isNewer(const CaughtPost& incoming, const CaughtPost& held) {
    return incoming.lastCaughtAt > held.lastCaughtAt;
}

bool isNewer(const HarvestedLead& incoming, const HarvestedLead& held) {
    return incoming.updatedAt > held.updatedAt;
}

bool isNewer(const AccountOverlay&, const AccountOverlay&) {
    return false;
}

bool isNewer(const MonitorClientMutationRecord& incoming, const MonitorClientMutationRecord& held) {
    return incoming.recordedAt > held.recordedAt;
}

} // namespace quarry::ImportedRecordRules
