#include "QuarryEngine/Store/LeadStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "QuarryCore/Text/Text.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/FreedMemory.h"
#include "QuarryEngine/Platform/StoreChangeBus.h"
#include "QuarryEngine/Store/AppUpdateCoordinator.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"
#include "QuarryEngine/Store/LeadStoreJournal.h"
#include "QuarryEngine/Store/StoreFileStamp.h"

namespace quarry {

namespace fs = std::filesystem;
using leadstore::isFailedState;

namespace {

bool isEmptyPayload(const LeadStorePayload& p) {
    return p.schemaVersion == LeadStorePayload::currentSchemaVersion && p.monitors.empty() &&
           p.runs.empty() && p.caughtPosts.empty() && p.leads.empty() &&
           p.accountOverlays.empty() && p.clientMutations.empty();
}

// Reads an open file in pieces at any offset, so that a decode never holds all of its bytes.
class FileChunks {
public:
    explicit FileChunks(int fd) : fd_(fd), buffer_(size) {}

    std::string_view operator()(std::uint64_t offset) {
        for (;;) {
            ssize_t n = ::pread(fd_, buffer_.data(), size, static_cast<off_t>(offset));
            if (n >= 0) return {buffer_.data(), static_cast<std::size_t>(n)};
            if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "read");
        }
    }

private:
    static constexpr std::size_t size = 1 << 16;
    int fd_;
    std::vector<char> buffer_;
};

} // namespace

// ---- construction ---------------------------------------------------------------------------

LeadStore::LeadStore(const fs::path& root, PreRewriteHook preRewriteHook)
    : LeadStore(root, std::move(preRewriteHook), ChangeNotifier{}) {
    // Called with the lock held, after the write: the notice names the revision written.
    changeNotifier_ = [this, root] { StoreChangeBus::notifyChanged(root, payload_.revision); };
}

std::shared_ptr<LeadStore> LeadStore::production(const AppVersionInfo& versionInfo,
                                                 const fs::path& root) {
    auto coordinator = std::make_shared<AppUpdateCoordinator>(root, versionInfo);
    return std::make_shared<LeadStore>(
        root, coordinator->preRewriteHook("monitor_store", "Monitors/monitor-store.json"));
}

LeadStore::LeadStore(const fs::path& root, PreRewriteHook preRewriteHook,
                     ChangeNotifier changeNotifier)
    : root_(root), filePath_(root / "Monitors" / "monitor-store.json"),
      fileLockPath_(root / "Monitors" / ".monitor-store.lock"),
      loadState_(MonitorStoreLoadState::missingNewStore),
      preRewriteHook_(std::move(preRewriteHook)), changeNotifier_(std::move(changeNotifier)) {}

LeadStore::~LeadStore() {
    forgetDecodedFileLocked();
}

LeadStore::ChangeNotifier LeadStore::defaultChangeNotifier(const fs::path& root) {
    // The channel belongs to the store's own root, which need not be the environment's.
    return [root] { StoreChangeBus::notifyChanged(root); };
}

// ---- loading --------------------------------------------------------------------------------

LeadStore::LoadOutcome LeadStore::loadFile(const fs::path& file) {
    LoadOutcome out;
    // O_NONBLOCK keeps a FIFO at the path from hanging the open; it means nothing for files.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        out.state = (errno == ENOENT || errno == ENOTDIR) ? MonitorStoreLoadState::missingNewStore
                                                          : MonitorStoreLoadState::decodeFailed;
        return out;
    }
    struct ::stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        out.state = MonitorStoreLoadState::decodeFailed;
        return out;
    }
    out.decoded = true;
    try {
        // A read error ends the decode like a malformed file.
        out.payload = CoreJSON::decodeStreamed<LeadStorePayload>(FileChunks(fd));
    } catch (...) {
        ::close(fd);
        out.payload = LeadStorePayload{};
        out.state = MonitorStoreLoadState::decodeFailed;
        return out;
    }
    if (out.payload.schemaVersion > LeadStorePayload::currentSchemaVersion) {
        ::close(fd);
        out.payload = LeadStorePayload{};
        out.state = MonitorStoreLoadState::unsupportedSchema;
        return out;
    }
    out.state = MonitorStoreLoadState::loaded;
    out.file = DecodedFile{fd, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    return out;
}

LeadStore::LoadOutcome LeadStore::decodeWholeLocked() {
    LoadOutcome outcome = loadFile(filePath_);
    if (outcome.decoded) ++fullDecodes_;
    return outcome;
}

void LeadStore::adoptLocked(LoadOutcome&& outcome) {
    forgetDecodedFileLocked();
    payload_ = std::move(outcome.payload);
    derived_.reset();
    loadState_ = outcome.state;
    decoded_ = outcome.file;
    firstLoadDone_ = true;
    // Nothing is known of how the file came to hold what it does.
    forgetHistoryLocked();
}

LeadStoreJournalStamp LeadStore::DecodedFile::stamp() const {
    struct ::stat st {};
    st.st_dev = device;
    st.st_ino = inode;
    st.st_size = size;
    st.st_mtim = modified;
    st.st_ctim = changed;
    return LeadStoreJournalStamp::of(st);
}

bool LeadStore::catchUpLocked(const struct ::stat& st) {
    if (decoded_.fd < 0 || loadState_ != MonitorStoreLoadState::loaded) return false;
    auto journal = LeadStoreJournal::read(LeadStoreJournal::pathFor(filePath_));
    if (!journal) return false;
    const LeadStoreJournalStamp current = LeadStoreJournalStamp::of(st);
    auto entries = journal->chain(payload_.revision.value_or(0), decoded_.stamp(), current);
    if (!entries) return false;
    // The file must still be the one the journal ends at once it is held open.
    int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct ::stat held {};
    if (fd < 0) return false;
    if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) ||
        LeadStoreJournalStamp::of(held) != current || !applyJournalEntries(payload_, *entries)) {
        ::close(fd);
        return false;
    }
    derived_.reset();
    forgetDecodedFileLocked();
    decoded_ = DecodedFile{fd, held.st_dev, held.st_ino, held.st_size, held.st_mtim, held.st_ctim};
    for (const LeadStoreJournalEntry* entry : *entries) rememberLocked(entry->changes());
    return true;
}

void LeadStore::rememberLocked(LeadStoreChanges changes) {
    const std::int64_t last = history_.empty() ? historyFloor_ : history_.back().revision;
    if (changes.since != last) {
        forgetHistoryLocked();
        historyFloor_ = changes.revision;
        return;
    }
    auto ids = [](const LeadStoreChanges& c) {
        return c.monitors.size() + c.runs.size() + c.caughtPosts.size() + c.leads.size() +
               c.accounts.size() + c.clientMutations.size();
    };
    historyIdCount_ += ids(changes);
    history_.push_back(std::move(changes));
    while (!history_.empty() &&
           (history_.size() > historyRevisions || historyIdCount_ > historyIds)) {
        historyIdCount_ -= ids(history_.front());
        historyFloor_ = history_.front().revision;
        history_.pop_front();
    }
}

void LeadStore::forgetHistoryLocked() {
    history_.clear();
    historyIdCount_ = 0;
    historyFloor_ = payload_.revision.value_or(0);
}

void LeadStore::forgetDecodedFileLocked() {
    if (decoded_.fd >= 0) ::close(decoded_.fd);
    decoded_ = DecodedFile{};
}

bool LeadStore::decodedFileIsCurrentLocked(const struct ::stat& st) const {
    // While the decoded file is held open its inode cannot name another file, so the same
    // inode with the same size and times is the same content (writers never edit in place).
    return decoded_.fd >= 0 && st.st_dev == decoded_.device && st.st_ino == decoded_.inode &&
           st.st_size == decoded_.size && sameFileTime(st.st_mtim, decoded_.modified) &&
           sameFileTime(st.st_ctim, decoded_.changed);
}

void LeadStore::refreshLocked() {
    firstLoadDone_ = true;
    if (isFailedState(loadState_)) return;
    auto fileIsGone = [&] {
        // A store that never had a file starts empty again (dropping a change whose write
        // failed); one that had a file keeps its copy so the next write restores it.
        if (loadState_ == MonitorStoreLoadState::missingNewStore && !isEmptyPayload(payload_)) {
            mutablePayloadLocked() = LeadStorePayload{};
            forgetHistoryLocked();
        }
    };
    struct ::stat st {};
    if (::stat(filePath_.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return fileIsGone();
    if (decodedFileIsCurrentLocked(st)) return;
    if (catchUpLocked(st)) return returnFreedMemory();
    LoadOutcome outcome = decodeWholeLocked();
    // Removed between the stat and the open.
    if (outcome.state == MonitorStoreLoadState::missingNewStore) return fileIsGone();
    adoptLocked(std::move(outcome));
    returnFreedMemory();
}

LeadStorePayload& LeadStore::mutablePayloadLocked() {
    derived_.reset();
    return payload_;
}

LeadStore::Derived& LeadStore::derivedLocked() {
    if (!derived_) derived_ = std::make_unique<Derived>();
    return *derived_;
}

std::int64_t LeadStore::revision() {
    std::lock_guard guard(lock_);
    refreshLocked();
    return payload_.revision.value_or(0);
}

std::optional<LeadStoreChanges> LeadStore::changesSince(std::int64_t revision) {
    std::lock_guard guard(lock_);
    refreshLocked();
    if (isFailedState(loadState_)) return std::nullopt;
    const std::int64_t now = payload_.revision.value_or(0);
    if (revision > now || revision < historyFloor_) return std::nullopt;
    LeadStoreChanges out{revision, now};
    for (const LeadStoreChanges& moved : history_) {
        if (moved.revision <= revision) continue;
        out.monitors.insert(moved.monitors.begin(), moved.monitors.end());
        out.runs.insert(moved.runs.begin(), moved.runs.end());
        out.caughtPosts.insert(moved.caughtPosts.begin(), moved.caughtPosts.end());
        out.leads.insert(moved.leads.begin(), moved.leads.end());
        out.accounts.insert(moved.accounts.begin(), moved.accounts.end());
        out.clientMutations.insert(moved.clientMutations.begin(), moved.clientMutations.end());
    }
    return out;
}

MonitorStoreLoadState LeadStore::loadState() {
    std::lock_guard guard(lock_);
    // The first load happens on the first use, whichever it is.
    if (!firstLoadDone_) refreshLocked();
    return loadState_;
}

MonitorStoreLoadState LeadStore::reloadFromDisk() {
    std::lock_guard guard(lock_);
    adoptLocked(decodeWholeLocked());
    return loadState_;
}

MonitorStoreLoadState LeadStore::inspectLoadState(const fs::path& root) {
    LoadOutcome outcome = loadFile(root / "Monitors" / "monitor-store.json");
    if (outcome.file.fd >= 0) ::close(outcome.file.fd);
    return outcome.state;
}

std::optional<ErrorEnvelope> LeadStore::consumeLastWriteFailure() {
    std::lock_guard guard(lock_);
    auto failure = std::move(lastWriteFailure_);
    lastWriteFailure_.reset();
    return failure;
}

ErrorEnvelope LeadStore::storageLockFailed(const std::optional<std::string>& message) {
    std::string text = "Could not acquire monitor-store write lock";
    text += message ? ": " + *message : std::string(".");
    return ErrorEnvelope::fromCatalog("STORAGE_LOCK_FAILED", text);
}

namespace {
constexpr std::string_view notSaved = "Could not save monitor store to disk. ";
}

ErrorEnvelope LeadStore::storageWriteFailed(const std::string& reason) {
    return ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED", std::string(notSaved) + reason);
}

std::string LeadStore::failureReason(const ErrorEnvelope& error) {
    if (error.code == "STORAGE_WRITE_FAILED" && error.message.starts_with(notSaved))
        return error.message.substr(notSaved.size());
    return error.message;
}

// ---- writing --------------------------------------------------------------------------------

Result<void> LeadStore::persistLocked() {
    auto fail = [&](ErrorEnvelope error) -> Result<void> {
        // The change lives in memory only; the next operation re-reads the file.
        forgetDecodedFileLocked();
        lastWriteFailure_ = error;
        return error;
    };
    if (isFailedState(loadState_)) {
        // A refused change is dropped, so queries never show records that were not saved.
        mutablePayloadLocked() = LeadStorePayload{};
        return fail(ErrorEnvelope::fromCatalog("STORAGE_NEEDS_RECOVERY",
                                               "Monitor store needs recovery; write blocked."));
    }
    if (preRewriteHook_) {
        if (auto code = preRewriteHook_())
            return fail(
                ErrorEnvelope::fromCatalog(*code, "Pre-write backup failed; write aborted."));
    }
    std::error_code ec;
    fs::create_directories(filePath_.parent_path(), ec);
    if (ec) return fail(storageWriteFailed(ec.message()));
    std::optional<DecodedFile> replaced;
    if (decoded_.fd >= 0) replaced = decoded_;
    // Bumped only in the copy being written: derived indexes do not depend on it.
    const std::optional<std::int64_t> previousRevision = payload_.revision;
    payload_.revision = payload_.revision.value_or(0) + 1;
    auto unwritten = [&](const std::string& message) {
        payload_.revision = previousRevision;
        forgetHistoryLocked();
        return fail(storageWriteFailed(message));
    };
    std::string bytes;
    try {
        bytes = CoreJSON::encode(payload_);
    } catch (const std::exception& e) {
        return unwritten(e.what());
    }
    // A file that replaced the old one but may not survive a crash is written all the same:
    // every reader sees it now.
    if (auto written = Files::writeAtomically(filePath_, bytes);
        !written && !written.error().targetReplaced)
        return unwritten(written.error().message);

    loadState_ = MonitorStoreLoadState::loaded;
    lastWriteFailure_.reset();
    // The payload is what the new file holds; keep it open so unchanged reads skip decoding.
    // Only this process can replace the file while it holds the write lock.
    forgetDecodedFileLocked();
    int fd = ::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct ::stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(bytes.size()))
        decoded_ = DecodedFile{fd, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    else if (fd >= 0)
        ::close(fd);
    LeadStoreChanges moved = std::exchange(touched_, LeadStoreChanges{});
    moved.revision = payload_.revision.value_or(0);
    moved.since = moved.revision - 1;
    rememberLocked(moved);
    // Without a stamp of the new file no reader could trust an entry for it.
    if (decoded_.fd >= 0) writeJournalLocked(replaced, moved);
    // Readers woken by the notice find the journal already written.
    if (changeNotifier_) changeNotifier_();
    return Result<void>::success();
}

void LeadStore::writeJournalLocked(const std::optional<DecodedFile>& replaced,
                                   const LeadStoreChanges& moved) {
    try {
        const fs::path path = LeadStoreJournal::pathFor(filePath_);
        std::optional<LeadStoreJournalStamp> before;
        if (replaced) before = replaced->stamp();
        auto entry = LeadStoreJournalEntry::make(payload_, moved, before, decoded_.stamp());
        LeadStoreJournal::appended(LeadStoreJournal::read(path), std::move(entry)).write(path);
    } catch (...) {
        // The store file is written; readers that cannot trust the journal decode it whole.
    }
}

Result<void> LeadStore::saveEntry(const std::function<bool(LeadStorePayload&)>& store) {
    return withWriteFileLock([](const ErrorEnvelope& failure) -> Result<void> { return failure; },
                             [&] {
                                 refreshLocked();
                                 // The payload is only read here; changing it goes through
                                 // mutablePayloadLocked so derived indexes are rebuilt.
                                 if (!store(payload_)) return Result<void>::success();
                                 mutablePayloadLocked();
                                 return persistLocked();
                             });
}

// ---- shared text rules ----------------------------------------------------------------------

namespace leadstore {

bool normalizedTextLess(const std::string& a, const std::string& b) {
    if (Text::isASCII(a) && Text::isASCII(b)) return a < b;
    return Text::nfc(a) < Text::nfc(b);
}

std::vector<std::string> sortedUnique(const std::vector<std::string>& values) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const auto& v : values) {
        std::string t = Text::trimWhitespaceAndNewlines(v);
        if (!t.empty()) out.push_back(std::move(t));
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

} // namespace leadstore
} // namespace quarry
