/*
 * Changes leads, showing most changes at once and writing them to the store afterwards. An action
 * is a bundle of lead ids, an optional edit to a row, whether the leads leave the list, the write
 * and the words for its failure. runAction applies the edit to the cached rows and sends the write
 * to a worker; finishAction then takes in the fresh rows and list, or puts back what was shown
 * before. Both work on the same rows, list count and selection, so the earlier state must be
 * copied before anything is edited. The tag methods at the end start from a listed row and go
 * through the same path.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <QtCore/QPointer>

#include "Quarry/Inbox/LeadDetailTexts.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Inbox/LeadTagRules.h"
#include "Quarry/Inbox/NoteEditorModel.h"
#include "Quarry/Models/Published.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Drafting/ReplyDrafter.h"

// The inbox's actions: archive and its undo, tags, notes, replies, and opening a post.
namespace quarry {

namespace {

// An empty text becomes no note at all, so clearing the editor and saving passes nullopt to the
// store instead of an empty string.
std::optional<std::string> noteFrom(const QString& s) {
    if (s.isEmpty()) return std::nullopt;
    return s.toStdString();
}

// These texts up to replyFailed have no full stop because finishAction adds ": " and the error's
// message after them.
constexpr const char* archiveFailed = "The leads were not archived";
constexpr const char* unarchiveFailed = "The leads were not brought back";
constexpr const char* tagsFailed = "The tags were not saved";
constexpr const char* noteFailed = "The note was not saved";
constexpr const char* replyFailed = "The reply was not recorded";
constexpr const char* leadPostNotOpened = "The post was not opened in the browser";
// Used only when a write reports failure without an error of its own.
constexpr const char* notSaved = "The store did not take the change.";

std::optional<ErrorEnvelope> failureOf(bool success, const std::optional<ErrorEnvelope>& error) {
    // An error counts even beside a success flag, and a failure without one is given one here.
    // Callers can therefore test the error alone.
    if (error) return error;
    if (success) return std::nullopt;
    return ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED", notSaved);
}

} // namespace

// What an action's write came to, and the list and touched rows after it; filled on the worker.
struct LeadInboxViewModel::LeadWrite {
    // Unset means the store took the write; only then are the list and rows below filled.
    std::optional<ErrorEnvelope> error;
    // The ids the store reports as archived. Only archive() fills this, and a non-empty list is
    // what raises the Undo toast.
    std::vector<std::string> archivedLeadIds;
    std::optional<Listed> listed;
    std::vector<LeadInboxRow> rows;
};

void LeadInboxViewModel::runAction(LeadAction action) {
    // Taken before any edit below, since finishAction restores from it when the write is refused.
    Shown shown{{}, rows_->ids(), selectedLeadId_, selection_, listed_};
    std::set<std::string> accounts;
    for (const auto& id : action.leadIds)
        if (const auto* row = rows_->cached(id)) {
            // A lead that is not cached has no row to edit or restore, but it is still written and
            // fetched again afterwards.
            shown.rows.push_back(*row);
            accounts.insert(row->lead.accountId);
        }
    // The touched leads, and the cached leads of their accounts, whose rows the write may move
    // (an account's tags, its last contact).
    std::set<std::string> refetched(action.leadIds.begin(), action.leadIds.end());
    // Merging sets means a lead that is both touched and a neighbour by account is fetched once.
    refetched.merge(rows_->cachedIdsTouching({}, {}, accounts));
    // Each hold is matched by a release of the same ids in finishAction, cached or not.
    for (const auto& id : action.leadIds) rows_->hold(id);
    if (action.show)
        for (const auto& before : shown.rows) {
            // The edit is made on a copy, so `shown` keeps the row as it was.
            auto row = before;
            action.show(row);
            rows_->put(std::move(row));
        }
    if (action.leaves) {
        auto ids = rows_->ids();
        std::erase_if(ids, [&](const std::string& id) {
            return std::ranges::find(action.leadIds, id) != action.leadIds.end();
        });
        // Counts the ids that were really in the list. Archiving 3 leads of which 2 are listed
        // takes a count of 120 to 118, not 117.
        const auto left = static_cast<std::int64_t>(rows_->ids().size() - ids.size());
        rows_->setIds(std::move(ids), rows_->hasMore());
        // An unknown count stays unknown, and a known one does not fall below 0.
        if (listed_) listed_ = std::max<std::int64_t>(0, *listed_ - left);
        pruneSelection();
        Q_EMIT snapshotChanged();
    }
    // Lowered again at the top of finishAction, whether the write succeeded or not.
    ++pendingWrites_;
    // Kept so that finishAction can tell whether the filters changed while the write ran.
    const auto filter = currentFilter();
    // Copied out because `action` is moved into the second lambda of the same call, and the order
    // in which the arguments are built is not fixed.
    auto write = action.write;
    // The worker uses only what it captures by value and never reads the view model. `now` is read
    // once here, so the write, the list and the rows share one time.
    AsyncBridge::runWeak(
        this,
        [backend = backend_, write = std::move(write), filter, listedRows = rowsToRead(),
         now = clock_->now(),
         refetched = std::vector<std::string>(refetched.begin(), refetched.end())] {
            auto result = write(backend, now);
            // Read here, off the main thread: the listed rows and counts the write moved, and
            // the touched rows.
            if (!result.error) {
                result.listed = listFrom(backend, filter, listedRows, now);
                result.rows = backend.leads().leadInboxRows(refetched, now);
            }
            return result;
        },
        [this, action = std::move(action), shown = std::move(shown), filter](LeadWrite result) {
            finishAction(action, shown, filter, result);
        });
}

void LeadInboxViewModel::finishAction(const LeadAction& action, const Shown& shown,
                                      const LeadInboxFilter& filter, LeadWrite& result) {
    --pendingWrites_;
    // Done before the outcome is looked at, so a refused write lets go of its rows too.
    for (const auto& id : action.leadIds) rows_->release(id);
    if (result.error) {
        // Undoes the edit made by runAction; rows of an action without one are put back unchanged.
        for (const auto& row : shown.rows) rows_->put(row);
        // The list as it stood, unless a load under other filters has replaced it since.
        if (filter == currentFilter()) {
            rows_->setIds(shown.ids);
            listed_ = shown.listed;
        }
        // The selected lead and the checked ones are restored whatever the filters, then pruned,
        // before the change is announced.
        setSelectedLeadId(shown.selectedLeadId);
        setSelection(shown.selection);
        pruneSelection();
        Q_EMIT snapshotChanged();
        setActionError(action.failed + ": " + result.error->message);
        return;
    }
    // A write that succeeds also clears the message left by an earlier failure.
    setActionError(std::nullopt);
    // The pane prefers a detail's account and reply to the row's, so a detail kept from before the
    // write would go on showing the old ones.
    for (const auto& id : action.leadIds) forgetDetail(id);
    if (!result.archivedLeadIds.empty())
        setUndo(UndoToast{result.archivedLeadIds, undoLabelFor(result.archivedLeadIds.size())});
    // Goes before the filtering of the list below, which counts these rows as cached and so keeps
    // them over the list's copies.
    rows_->putFetched(std::move(result.rows));
    // A list made under other filters is not this screen's any more: their own load follows.
    if (result.listed && filter == currentFilter()) {
        // Of the listed rows only those not cached are taken: the touched ones came above.
        std::erase_if(result.listed->rows, [&](const LeadInboxRow& row) {
            return rows_->cached(row.lead.id) != nullptr;
        });
        setList(std::move(*result.listed));
    }
    // Sent on success only, once the rows and any usable list are in place.
    Q_EMIT storeWritten();
}

void LeadInboxViewModel::setActionError(std::optional<std::string> message) {
    publish(this, actionError_, std::move(message), &LeadInboxViewModel::actionErrorChanged);
}

void LeadInboxViewModel::dismissActionError() {
    setActionError(std::nullopt);
}

QString LeadInboxViewModel::actionErrorText() const {
    return optionalText(actionError_);
}

void LeadInboxViewModel::archive(const std::vector<std::string>& ids,
                                 const std::optional<std::string>& note) {
    // `at` is only what the row shows until the write is done; the store is given the time
    // runAction read. The leads leave the list only where active leads are shown.
    runAction({ids, [at = clock_->now()](LeadInboxRow& row) { row.lead.archivedAt = at; },
               state_ == LeadInboxState::active,
               [ids, note](const QuarryBackend& backend, Timestamp now) {
                   auto r = backend.leads().leadArchive(ids, std::nullopt, note, now);
                   return LeadWrite{failureOf(r.success, r.error), std::move(r.archivedLeadIds)};
               },
               archiveFailed});
    // Unchecked at once; a refused write checks them again.
    auto next = selection_;
    // Must follow runAction, which copies the selection while these ids are still in it;
    // unchecking first would leave a refused write nothing to check again.
    for (const auto& id : ids) next.erase(id);
    setSelection(std::move(next));
}

void LeadInboxViewModel::archiveSelection() {
    // Passes a copy of the ids, as archive() replaces selection_ while still reading them.
    archive({selection_.begin(), selection_.end()}, std::nullopt);
}

void LeadInboxViewModel::archiveLead(const QString& leadId) {
    archive({leadId.toStdString()}, std::nullopt);
}

void LeadInboxViewModel::undoArchive() {
    if (!undo_) return;
    // Copied before the next line clears the toast that holds them. With it cleared, a second call
    // returns above instead of writing twice.
    const auto ids = undo_->leadIds;
    setUndo(std::nullopt);
    // The leads come back with the list made after the write.
    runAction({ids,
               {},
               false,
               [ids](const QuarryBackend& backend, Timestamp now) {
                   auto r = backend.leads().leadUnarchive(ids, now);
                   return LeadWrite{failureOf(r.success, r.error)};
               },
               unarchiveFailed});
}

void LeadInboxViewModel::unarchive(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    // A lead unarchived by hand has nothing left for the archive's Undo to bring back.
    if (undo_ && std::ranges::any_of(ids, [&](const std::string& id) {
            return std::ranges::find(undo_->leadIds, id) != undo_->leadIds.end();
        }))
        setUndo(std::nullopt);
    // The mirror of archive(): the leads leave the list only where archived ones are shown, and
    // elsewhere stay and lose their archive time.
    runAction({ids, [](LeadInboxRow& row) { row.lead.archivedAt.reset(); },
               state_ == LeadInboxState::archived,
               [ids](const QuarryBackend& backend, Timestamp now) {
                   auto r = backend.leads().leadUnarchive(ids, now);
                   return LeadWrite{failureOf(r.success, r.error)};
               },
               unarchiveFailed});
    // After runAction, for the same reason as in archive().
    auto next = selection_;
    for (const auto& id : ids) next.erase(id);
    setSelection(std::move(next));
}

void LeadInboxViewModel::unarchiveSelection() {
    unarchive({selection_.begin(), selection_.end()});
}

void LeadInboxViewModel::unarchiveLead(const QString& leadId) {
    unarchive({leadId.toStdString()});
}

void LeadInboxViewModel::dismissUndo() {
    setUndo(std::nullopt);
}

void LeadInboxViewModel::setTags(const std::string& leadId, const std::vector<std::string>& tags) {
    // `tags` is the whole new list, not an addition: it replaces the row's tags, so callers must
    // include those to be kept.
    runAction({{leadId},
               [tags](LeadInboxRow& row) { row.lead.tags = tags; },
               false,
               [leadId, tags](const QuarryBackend& backend, Timestamp now) {
                   auto r = backend.leads().leadTagsSet(std::vector<std::string>{leadId},
                                                        std::nullopt, tags, now);
                   return LeadWrite{failureOf(r.success, r.error)};
               },
               tagsFailed});
}

void LeadInboxViewModel::addTagsToSelection(const std::vector<std::string>& tags) {
    if (selection_.empty()) return;
    const std::vector<std::string> ids(selection_.begin(), selection_.end());
    runAction({ids, [tags](LeadInboxRow& row) { row.lead.tags = tags; }, false,
               [ids, tags](const QuarryBackend& backend, Timestamp now) {
                   auto r = backend.leads().leadTagsSet(ids, std::nullopt, tags, now);
                   return LeadWrite{failureOf(r.success, r.error)};
               },
               tagsFailed});
}

void LeadInboxViewModel::addTagToSelection(const QString& tag) {
    addTagsToSelection({tag.toStdString()});
}

void LeadInboxViewModel::setAccountNote(const std::string& idOrHandle,
                                        const std::optional<std::string>& note) {
    // The note belongs to an account, but an action works on leads. Naming the selected lead gets
    // its detail forgotten and its account's cached rows fetched again; with none selected, the
    // note is still written.
    std::vector<std::string> touched;
    if (selectedLeadId_) touched.push_back(*selectedLeadId_);
    runAction({touched,
               {},
               false,
               [idOrHandle, note](const QuarryBackend& backend, Timestamp) {
                   auto r = backend.leads().leadAccountNote(idOrHandle, note);
                   return LeadWrite{failureOf(r.success, r.error)};
               },
               noteFailed});
}

void LeadInboxViewModel::saveNote(const QString& handle, const QString& note) {
    setAccountNote(handle.toStdString(), noteFrom(note));
}

void LeadInboxViewModel::markReplied(const std::string& leadId) {
    // The row reads as replied at once, and its earlier reply state returns if the write is
    // refused.
    runAction({{leadId},
               [at = clock_->now()](LeadInboxRow& row) {
                   row.reply.postReplied = true;
                   row.reply.postLastRepliedAt = at;
               },
               false,
               [leadId](const QuarryBackend& backend, Timestamp now) {
                   auto r = backend.leads().leadReplyRecord(leadId, std::nullopt, now);
                   return LeadWrite{failureOf(r.success, r.error)};
               },
               replyFailed});
}

void LeadInboxViewModel::contactRecorded(const std::string& accountId) {
    std::vector<std::string> touched;
    // The ids are gathered first, so that forgetDetail does not run while the details are being
    // walked.
    for (const auto& [id, detail] : snapshot_.details)
        if (detail.account.id == accountId || detail.lead.accountId == accountId)
            touched.push_back(id);
    for (const auto& id : touched) forgetDetail(id);
    rows_->refetch(rows_->cachedIdsTouching({}, {}, {accountId}));
    reload();
}

const LeadInboxRow* LeadInboxViewModel::listedRow(const std::string& leadId) const {
    // Null when the lead is cached but not listed, or listed but not cached yet. The pointer leads
    // into the cache, so copy what is needed before changing rows.
    return rows_->contains(leadId) ? rows_->cached(leadId) : nullptr;
}

void LeadInboxViewModel::refreshDetail() {
    QVariantMap next;
    // Until its row and its detail arrive, the pane shows what it has.
    const auto detail = selectedDetail();
    if (const auto* row = selectedRow())
        next = LeadDetailTexts::pane(*row, detail, snapshot_, clock_->now());
    // An unchanged map is not announced, which spares the pane from binding everything again. The
    // map holds ages, so it can differ merely because time has passed.
    if (next == detailView_) return;
    detailView_ = std::move(next);
    Q_EMIT detailChanged();
}

void LeadInboxViewModel::toggleTag(const QString& leadId, const QString& tag) {
    const auto* row = listedRow(leadId.toStdString());
    if (!row) return;
    // Copied because setTags takes the id by reference and puts a new row in the cache while it is
    // in use.
    const auto id = row->lead.id;
    setTags(id, toggledTag(row->lead.tags, tag.toStdString()));
}

void LeadInboxViewModel::addCustomTag(const QString& leadId, const QString& typed) {
    const auto* row = listedRow(leadId.toStdString());
    if (!row) return;
    const auto tag = normalisedCustomTag(typed.toStdString());
    auto tags = row->lead.tags;
    // Checked after normalising, so a text that comes to nothing, or to a tag the lead has
    // already, causes no write.
    if (tag.empty() || std::find(tags.begin(), tags.end(), tag) != tags.end()) return;
    tags.push_back(tag);
    const auto id = row->lead.id;
    setTags(id, tags);
}

void LeadInboxViewModel::openOnX(const QString& leadId) {
    const auto* row = listedRow(leadId.toStdString());
    if (!row || !opener_) return;
    const auto it = snapshot_.details.find(row->lead.id);
    // Without a fetched detail, sourceFeedItem makes the post up from the lead, so opening works
    // before the detail arrives.
    const auto detail =
        it == snapshot_.details.end() ? std::nullopt : std::optional<LeadGetResult>(it->second);
    const auto url = ReplyDrafter::targetURL(LeadDetailTexts::sourceFeedItem(*row, detail, now()));
    if (!opener_->open(url)) setActionError(opener_->explained(leadPostNotOpened));
}

QObject* LeadInboxViewModel::noteEditorFor(const QString& handle, const QString& initial) {
    // The editor may outlive this view model; the guarded pointer is then null and a late save
    // does nothing.
    QPointer<LeadInboxViewModel> self(this);
    auto* editor = new NoteEditorModel(initial, [self, handle](const QString& note) {
        if (self) self->saveNote(handle, note);
    });
    // Without a parent, the QML engine owns what an invokable returns.
    return editor;
}

} // namespace quarry
