/*
 * Stores the owed leads and the current run of failures as one JSON file under the root, which is
 * the only state the methods share. Each mutating method passes a lambda to `change`, which
 * decodes the file afresh, applies the lambda and hands back new text only if the state differs. A
 * send sits between two such changes: `take` writes a lease on the leads it returns, and `settle`
 * later removes them or lifts the lease. The failure fields follow their own path, set by failed
 * sends, cleared by delivered ones and marked as told by `claimFailureNotice`.
 */
#include "QuarryEngine/Mail/LeadMailOutbox.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/LockedFileUpdate.h"
#include "QuarryEngine/Platform/QYLog.h"

namespace quarry {

namespace {

constexpr std::chrono::seconds lockTimeout{10};
constexpr const char* logCategory = "mail";

LeadMailOutboxState readState(const std::filesystem::path& file) {
    const auto read = Files::read(file);
    if (!read.ok()) return {};
    return CoreJSON::tryDecode<LeadMailOutboxState>(read.bytes).value_or(LeadMailOutboxState{});
}

// The monitor is not compared, so a post caught by two monitors is owed once, under the name that
// came first.
bool sameLead(const OwedLeadMail& a, const OwedLeadMail& b) {
    return a.lead.postId == b.lead.postId;
}

// The run of failures is over: the next failure is told again.
void clearFailure(LeadMailOutboxState& state) {
    state.lastFailure.reset();
    state.lastFailureAt.reset();
    state.failureNoticedAt.reset();
}

} // namespace

LeadMailOutbox::LeadMailOutbox(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path LeadMailOutbox::file() const {
    return root_ / "Settings" / "mail-outbox.json";
}

LeadMailOutboxState LeadMailOutbox::state() const {
    return readState(file());
}

// Content that does not decode counts as an empty state, so the next change that alters anything
// replaces it. The lambda must work from the state it is given, not from an earlier `state()`,
// which other passes may have outdated.
template <class Change> bool LeadMailOutbox::change(Change&& change) const {
    // Leads are not secrets, but the outbox is nobody else's business either.
    const auto written = LockedFileUpdate::apply(
        file(),
        [&](const FileReadResult& current) -> std::optional<std::string> {
            LeadMailOutboxState state;
            if (current.ok())
                state = CoreJSON::tryDecode<LeadMailOutboxState>(current.bytes)
                            .value_or(LeadMailOutboxState{});
            const auto before = state;
            change(state);
            if (state == before) return std::nullopt;
            return CoreJSON::string(state);
        },
        Files::secretMode, lockTimeout);
    if (!written.ok()) {
        QYLog::shared().log(logCategory, "mail outbox not changed: " + written.error().message);
        return false;
    }
    return true;
}

bool LeadMailOutbox::owe(const std::string& monitorName, const std::vector<LeadDigestLead>& leads,
                         const std::string& failure, Timestamp now) const {
    // A lead already owed keeps its first `owedSince`, so repeated failures do not extend its
    // three days.
    return change([&](LeadMailOutboxState& state) {
        for (const auto& lead : leads) {
            const OwedLeadMail item{monitorName, lead, now.truncatedToSecond(), std::nullopt};
            if (std::none_of(state.owed.begin(), state.owed.end(),
                             [&](const auto& held) { return sameLead(held, item); }))
                state.owed.push_back(item);
        }
        // The newest are kept: an old lead matters less than the ones the user can still catch.
        if (state.owed.size() > maxOwed) {
            std::stable_sort(
                state.owed.begin(), state.owed.end(),
                [](const auto& a, const auto& b) { return a.owedSince < b.owedSince; });
            // With 198 leads held and 5 new ones, 203 are sorted oldest first and the first 3 go.
            const auto dropped = state.owed.size() - maxOwed;
            state.owed.erase(state.owed.begin(), state.owed.begin() + dropped);
            QYLog::shared().log(logCategory, "mail outbox full: " + std::to_string(dropped) +
                                                 " oldest owed leads dropped");
        }
        state.lastFailure = failure;
        state.lastFailureAt = now.truncatedToSecond();
    });
}

std::vector<OwedLeadMail> LeadMailOutbox::take(Timestamp now) const {
    std::vector<OwedLeadMail> taken;
    const bool ok = change([&](LeadMailOutboxState& state) {
        taken.clear();
        std::size_t expired = 0;
        std::erase_if(state.owed, [&](const OwedLeadMail& item) {
            // A lead exactly 259200 seconds old is still kept.
            const bool old = now.secondsSince(item.owedSince) > maxAgeSeconds;
            expired += old;
            return old;
        });
        if (expired > 0)
            QYLog::shared().log(logCategory, "mail outbox: gave up on " + std::to_string(expired) +
                                                 " leads owed for more than 3 days");
        for (auto& item : state.owed) {
            // A lease ends at its own moment: leads taken at 12:00:00 are skipped at 12:09:59 and
            // free again at 12:10:00.
            if (item.sendingUntil && *item.sendingUntil > now) continue;
            item.sendingUntil = now.addingSeconds(sendLeaseSeconds).truncatedToSecond();
            taken.push_back(item);
        }
    });
    // Without a stored lease another pass could take the same leads, so none are handed out to
    // send.
    if (!ok) return {};
    return taken;
}

void LeadMailOutbox::settle(const std::vector<OwedLeadMail>& taken, bool delivered,
                            const std::optional<std::string>& failure, Timestamp now) const {
    // Matched by post id, not by position, because other passes may have added or removed leads
    // during the send.
    std::set<std::string> ids;
    for (const auto& item : taken) ids.insert(item.lead.postId);
    change([&](LeadMailOutboxState& state) {
        if (delivered) {
            std::erase_if(state.owed,
                          [&](const OwedLeadMail& item) { return ids.count(item.lead.postId); });
            clearFailure(state);
            return;
        }
        // `owedSince` stays as it was, so the age bound keeps running across retries.
        for (auto& item : state.owed)
            if (ids.count(item.lead.postId)) item.sendingUntil.reset();
        if (failure) {
            state.lastFailure = *failure;
            state.lastFailureAt = now.truncatedToSecond();
        }
    });
}

void LeadMailOutbox::delivered() const {
    // Read without a change first, so that an ordinary delivery with no failure on record ends
    // here.
    if (!state().lastFailure) return;
    change([](LeadMailOutboxState& state) {
        // Leads still owed (another pass sends them) keep the failure shown until they go.
        if (state.owed.empty()) clearFailure(state);
    });
}

void LeadMailOutbox::failed(const std::string& failure, Timestamp now) const {
    // `failureNoticedAt` is left alone, so a further failure in the same run is not told again.
    change([&](LeadMailOutboxState& state) {
        state.lastFailure = failure;
        state.lastFailureAt = now.truncatedToSecond();
    });
}

std::optional<LeadMailOutboxState> LeadMailOutbox::claimFailureNotice(Timestamp now) const {
    if (const auto seen = state(); !seen.lastFailure || seen.failureNoticedAt) return std::nullopt;
    std::optional<LeadMailOutboxState> claimed;
    // Claimed under the file's lock: of two passes that fail together, one tells.
    const bool stored = change([&](LeadMailOutboxState& state) {
        claimed.reset();
        // Checked again because another pass may have claimed the notice, or cleared the failure,
        // since the first look.
        if (!state.lastFailure || state.failureNoticedAt) return;
        state.failureNoticedAt = now.truncatedToSecond();
        claimed = state;
    });
    // The mark did not reach the file, so the notice stays open for a later call.
    if (!stored) return std::nullopt;
    return claimed;
}

} // namespace quarry
