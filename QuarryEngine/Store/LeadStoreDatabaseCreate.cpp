// A new lead store database: made whole from a payload and moved into place, or made empty
// under a temporary name for a record write and placed once it committed.

#include <sys/stat.h>

#include <string>
#include <type_traits>
#include <utility>

#include "QuarryEngine/Store/LeadStoreAccountFiling.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDatabaseDetail.h"
#include "QuarryEngine/Store/LeadStoreDatabaseFiling.h"

namespace quarry {

using namespace storedb;

namespace {

void noteImported(sqlite3* db, const LeadStoreDatabase::ImportedFile& file) {
    Statement note(db, "INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    for (const auto& [key, value] :
         {std::pair{"importedDevice", file.device}, std::pair{"importedInode", file.inode},
          std::pair{"importedSize", file.size}, std::pair{"importedModified", file.modifiedNanos}})
        note.bind(1, std::string_view(key)).bind(2, value).run();
}

} // namespace

Result<void, StoreError> LeadStoreDatabase::create(const fs::path& path,
                                                   const LeadStorePayload& payload,
                                                   const std::optional<ImportedFile>& imported) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return systemFailure(ec.value());
    // Named as the folder's other temporaries, so that one a killed writer left is cleared.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX"));
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemFailure(errno);
    // Readable by others as the store's JSON file was.
    ::fchmod(fd, 0644);
    ::close(fd);
    sqlite3* db = nullptr;
    auto discard = [&](StoreError error) -> Result<void, StoreError> {
        closeQuietly(db);
        ::unlink(temporary.c_str());
        return error;
    };
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return discard(StoreError(db ? sqlite3_errmsg(db) : "out of memory"));
    try {
        // Nothing reads the file before it is complete and synced, so it needs no journal.
        exec(db, "PRAGMA journal_mode = OFF");
        exec(db, "PRAGMA synchronous = OFF");
        const std::string id = "PRAGMA application_id = " + std::to_string(applicationId);
        exec(db, id.c_str());
        migrate(db, 0, {});
        Transaction transaction(db);
        {
            PostFiling filing(db);
            LeadFiling leadFiling(db);
            forEachKind([&](auto kind) {
                const std::string sql =
                    std::string("INSERT INTO ") + kind.table + "(key, body) VALUES(?, ?)";
                Statement insert(db, sql.c_str());
                for (const auto& [key, record] : payload.*kind.records) {
                    const std::string body = encoded(record);
                    insert.bind(1, std::string_view(key)).bind(2, std::string_view(body)).run();
                    using T = std::decay_t<decltype(record)>;
                    if constexpr (std::is_same_v<T, CaughtPost>) filing.file(key, record);
                    if constexpr (std::is_same_v<T, HarvestedLead>)
                        leadFiling.file(key, decodedLead(key, body));
                }
            });
        }
        accountfiling::refileAll(db);
        const std::int64_t revision = payload.revision.value_or(0);
        setMetaValue(db, "revision", revision);
        // The exchange file's own version, written back by an export as the file had it.
        setMetaValue(db, "exchangeSchemaVersion", payload.schemaVersion);
        // Other processes hold copies of no revision of this file: they load it whole.
        setMetaValue(db, "changesFloor", revision);
        exec(db, fileIdRow);
        if (imported) noteImported(db, *imported);
        transaction.commit();
        exec(db, "PRAGMA journal_mode = WAL");
    } catch (const StoreError& e) {
        return discard(e);
    }
    if (sqlite3_close(db) != SQLITE_OK) return discard(StoreError("close failed"));
    db = nullptr;
    if (!fsyncPath(temporary, O_RDONLY)) return discard(systemFailure(errno));
    // A log left by a database deleted from under its writers belongs to no file now.
    ::unlink((path.string() + "-wal").c_str());
    ::unlink((path.string() + "-shm").c_str());
    // Never over a database already there, whatever the caller believed.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0)
        return discard(systemFailure(errno));
    fsyncPath(path.parent_path(), O_RDONLY | O_DIRECTORY);
    return {};
}

Result<std::unique_ptr<LeadStoreDatabase>, StoreError>
LeadStoreDatabase::createUnplaced(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return systemFailure(ec.value());
    // Named as the folder's other temporaries, so that one a killed writer left is cleared.
    std::string temporary = (path.parent_path() / ("." + path.filename().string() + ".tmp-XXXXXX"));
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemFailure(errno);
    ::fchmod(fd, 0644);
    ::close(fd);
    sqlite3* db = nullptr;
    auto discard = [&](StoreError error) -> Result<std::unique_ptr<LeadStoreDatabase>, StoreError> {
        closeQuietly(db);
        ::unlink(temporary.c_str());
        return error;
    };
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        return discard(StoreError(db ? sqlite3_errmsg(db) : "out of memory"));
    try {
        configure(db, std::chrono::milliseconds(5000));
        // Nothing reads the file before it is placed: a killed build leaves a temporary only.
        exec(db, "PRAGMA journal_mode = OFF");
        exec(db, "PRAGMA synchronous = OFF");
        const std::string id = "PRAGMA application_id = " + std::to_string(applicationId);
        exec(db, id.c_str());
        migrate(db, 0, {});
        exec(db, fileIdRow);
        addFeedTextFunction(db);
    } catch (const StoreError& e) {
        return discard(e);
    }
    struct ::stat st {};
    ::stat(temporary.c_str(), &st);
    std::unique_ptr<LeadStoreDatabase> out(new LeadStoreDatabase(
        db, st.st_dev, st.st_ino, temporary, std::chrono::milliseconds(5000)));
    // Its one connection reads and writes.
    out->writer_ = db;
    out->placeAt_ = path;
    return out;
}

Result<void, StoreError> LeadStoreDatabase::place() {
    const fs::path destination = std::exchange(placeAt_, fs::path());
    auto discard = [&](StoreError error) -> Result<void, StoreError> {
        ::unlink(path_.c_str());
        return error;
    };
    try {
        exec(writer_, "PRAGMA journal_mode = WAL");
    } catch (const StoreError& e) {
        return discard(e);
    }
    const int closed = sqlite3_close(writer_);
    db_ = writer_ = nullptr;
    if (closed != SQLITE_OK) return discard(StoreError("close failed"));
    if (!fsyncPath(path_, O_RDONLY)) return discard(systemFailure(errno));
    // A log left by a database deleted from under its writers belongs to no file now.
    ::unlink((destination.string() + "-wal").c_str());
    ::unlink((destination.string() + "-shm").c_str());
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) != 0)
        return discard(systemFailure(errno));
    fsyncPath(destination.parent_path(), O_RDONLY | O_DIRECTORY);
    path_ = destination;
    return {};
}

Result<void, StoreError> LeadStoreDatabase::noteImportedFile(const ImportedFile& file) {
    try {
        noteImported(writer(), file);
        return {};
    } catch (const StoreError& e) {
        return e;
    }
}

std::optional<LeadStoreDatabase::ImportedFile> LeadStoreDatabase::importedFile() {
    try {
        Statement s(db_, "SELECT (SELECT value FROM meta WHERE key = 'importedDevice'), "
                         "(SELECT value FROM meta WHERE key = 'importedInode'), "
                         "(SELECT value FROM meta WHERE key = 'importedSize'), "
                         "(SELECT value FROM meta WHERE key = 'importedModified'), "
                         "(SELECT count(*) FROM meta WHERE key = 'importedInode')");
        if (!s.step() || s.integer(4) == 0) return std::nullopt;
        return ImportedFile{s.integer(0), s.integer(1), s.integer(2), s.integer(3)};
    } catch (const StoreError&) {
        return std::nullopt;
    }
}

} // namespace quarry
