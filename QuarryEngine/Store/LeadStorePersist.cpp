// A mutation's write: the rows it touched in one transaction, or the first write of a store
// made whole; refused for a store that needs recovery, after a backup its hook refused, or
// when the change cannot be encoded. And the store's write lock, whose wait names a running
// import.
#include "QuarryEngine/Store/LeadStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/FreedMemory.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/ImportedRecordRules.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"
#include "QuarryEngine/Store/StoreFileStamp.h"

namespace quarry {

namespace fs = std::filesystem;
using leadstore::isFailedState;

// ---- writing --------------------------------------------------------------------------------

std::string LeadStore::unreadableFile() const {
    // The database when there is one (whatever is at its path), else the exchange file.
    struct ::stat st {};
    return (::lstat(filePath_.c_str(), &st) == 0 ? filePath_ : exchangeFilePath_).string();
}

Result<void> LeadStore::persistLocked() {
    auto fail = [&](ErrorEnvelope error) -> Result<void> {
        // The change lives in memory only; the next operation reads the store afresh.
        stale_ = true;
        exchangeStamp_.reset();
        lastWriteFailure_ = error;
        return error;
    };
    if (isFailedState(loadState_)) {
        // A refused change is dropped, so queries never show records that were not saved.
        mutablePayloadLocked() = LeadStorePayload{};
        return fail(ErrorEnvelope::fromCatalog(
            "STORAGE_NEEDS_RECOVERY",
            "Monitor store needs recovery; write blocked: " +
                (loadProblem_.empty() ? unreadableFile() + " cannot be read" : loadProblem_) +
                "."));
    }
    if (preRewriteHook_) {
        if (auto code = preRewriteHook_())
            return fail(
                ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted."));
    }
    std::error_code ec;
    fs::create_directories(filePath_.parent_path(), ec);
    if (ec)
        return fail(storageWriteFailed(blockedReason(FileError::describe(ec.value()), filePath_)));
    const std::optional<std::int64_t> previousRevision = payload_.revision;
    payload_.revision = payload_.revision.value_or(0) + 1;
    auto unwritten = [&](const std::string& message) {
        payload_.revision = previousRevision;
        forgetHistoryLocked();
        return fail(storageWriteFailed(message));
    };
    LeadStoreChanges moved = std::exchange(touched_, LeadStoreChanges{});
    if (database_) {
        if (auto written = database_->write(payload_, moved); !written.ok())
            return unwritten(written.error().message);
        // Writes go through a connection of their own, whose count the write leaves as it was;
        // no other writer came in between, as the write lock is held.
        seenDataVersion_ = database_->dataVersion();
    } else {
        // The first write of a store (or of one whose database was removed) writes it whole:
        // the exchange file's records, or the copy this store held.
        std::optional<LeadStoreDatabase::ImportedFile> imported;
        if (exchangeStamp_)
            imported = LeadStoreDatabase::ImportedFile{
                static_cast<std::int64_t>(exchangeStamp_->device),
                static_cast<std::int64_t>(exchangeStamp_->inode), exchangeStamp_->size,
                exchangeStamp_->modified.tv_sec * 1'000'000'000LL +
                    exchangeStamp_->modified.tv_nsec};
        if (auto created = LeadStoreDatabase::create(filePath_, payload_, imported); !created.ok())
            return unwritten(created.error().message);
        if (imported) {
            markExchangeFileImportedLocked();
            noticeLocked("converted " + exchangeFilePath_.string() + " into " + filePath_.string() +
                         "; the older file is kept as " + importedExchangeFilePath(root_).string() +
                         " and not read again");
        }
        auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        exchangeStamp_.reset();
        if (opened.status == LeadStoreDatabase::Status::ok) {
            seenDataVersion_ = opened.database->dataVersion();
            database_ = std::move(opened.database);
        } else {
            // Written all the same; the next operation reads it afresh.
            stale_ = true;
        }
    }

    loadState_ = MonitorStoreLoadState::loaded;
    lastWriteFailure_.reset();
    moved.revision = payload_.revision.value_or(0);
    moved.since = moved.revision - 1;
    rememberLocked(moved);
    writtenRevision_ = payload_.revision;
    if (changeNotifier_) changeNotifier_();
    return Result<void>::success();
}

Result<void> LeadStore::saveEntry(const std::function<bool(LeadStorePayload&)>& store) {
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Result<void> { return failure; },
                             [&] {
                                 // A store holding no copy yet writes the record's row alone.
                                 if (!firstLoadDone_)
                                     if (auto done = saveEntryInPlaceLocked(store))
                                         return std::move(*done);
                                 refreshLocked();
                                 // The payload is only read here; changing it goes through
                                 // mutablePayloadLocked so derived indexes are rebuilt.
                                 if (!store(payload_)) return Result<void>::success();
                                 mutablePayloadLocked();
                                 return persistLocked();
                             });
}

namespace {

// How long a writer waits before it looks whether an import is what holds the store.
constexpr auto importNoticeAfter = std::chrono::milliseconds(1000);

} // namespace

fs::path LeadStore::importNotePath() const {
    return fileLockPath_.parent_path() / ".monitor-store.import";
}

Result<FileLock, ErrorEnvelope> LeadStore::acquireWriteFileLock() {
    std::error_code ec;
    fs::create_directories(fileLockPath_.parent_path(), ec);
    if (ec) return storageLockFailed(blockedReason(FileError::describe(ec.value()), fileLockPath_));
    const std::chrono::milliseconds timeout(writeLockTimeoutMs_.load());
    const auto first = std::min<std::chrono::milliseconds>(timeout, importNoticeAfter);
    auto acquired = FileLock::acquire(fileLockPath_, first);
    std::optional<std::string> importing;
    if (!acquired && acquired.error().code == ETIMEDOUT && timeout > first) {
        if (auto percent = leadstore::ImportNote::running(importNotePath())) {
            importing = "an import is running, " + std::to_string(*percent) + " % done";
            if (lockWaitNotice_) lockWaitNotice_(*importing + "; waiting for it to let go");
        }
        acquired = FileLock::acquire(fileLockPath_, timeout - first);
    }
    if (acquired) return std::move(acquired).value();
    // Only a lock held too long is another writer's doing; anything else is the path's.
    const auto& error = acquired.error();
    if (error.code != ETIMEDOUT && error.code != EWOULDBLOCK)
        return storageLockFailed(blockedReason(error.message, fileLockPath_));
    return storageLockFailed(importing ? error.message + "; " + *importing : error.message);
}

} // namespace quarry
