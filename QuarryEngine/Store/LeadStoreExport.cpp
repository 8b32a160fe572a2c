// The exchange form written as it is read: a store that holds no copy of its records reads them
// from the database a row at a time, in the exchange form's key order, and hands the text on in
// pieces, so that an export of any size holds one record and one piece of text.

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/mp11/algorithm.hpp>

#include "QuarryCore/JSON/Codec.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONWriter.h"
#include "QuarryCore/JSON/PieceWriter.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Store/LeadStoreDatabase.h"
#include "QuarryEngine/Store/LeadStoreDetail.h"

namespace quarry {

namespace {

// Why a streamed export stopped (besides the writer asking to): a row did not decode, or the
// database could not be read (busy, or failing under the read).
struct Undecodable {};
struct Unread {
    StoreError error;
};

// The payload's text as CoreJSON::encode writes it, member by member in the same order; the
// record maps are read from `database` a row at a time, each row decoded and encoded again so
// that its text is the one the whole-copy encoder gives.
void writeStreamed(LeadStoreDatabase& database, json::PieceWriter& out) {
    using P = LeadStorePayload;
    using L = json::Members<P>;
    static constexpr auto order = json::sortedMemberOrder<P>();
    P header;
    auto revision = database.revisionRow();
    if (!revision.ok()) throw Unread{revision.error()};
    header.revision = revision.value();
    auto schema = database.exchangeSchemaVersion();
    if (!schema.ok()) throw Unread{schema.error()};
    header.schemaVersion = schema.value();

    json::Writer& writer = out.writer();
    writer.beginObject();
    boost::mp11::mp_for_each<boost::mp11::mp_iota_c<order.size()>>([&](auto I) {
        using D = boost::mp11::mp_at_c<L, order[I]>;
        using F = std::remove_cvref_t<decltype(header.*D::pointer)>;
        constexpr std::string_view key = json::memberKey<P, D>();
        if constexpr (json::IsStringMap<F>::value) {
            writer.key(key);
            writer.beginObject();
            auto read =
                database.eachExchangeRow(key, [&](std::string_view id, std::string_view body) {
                    typename F::mapped_type record;
                    try {
                        record = CoreJSON::decode<typename F::mapped_type>(body);
                    } catch (const std::exception&) {
                        throw Undecodable{};
                    }
                    writer.key(id);
                    json::encodeValue(writer, record);
                    out.flush();
                });
            if (!read.ok()) throw Unread{read.error()};
            writer.endObject();
        } else if constexpr (json::IsOptional<F>::value) {
            if (!(header.*D::pointer)) return;
            writer.key(key);
            json::encodeValue(writer, *(header.*D::pointer));
        } else {
            writer.key(key);
            json::encodeValue(writer, header.*D::pointer);
        }
    });
    writer.endObject();
    out.flush(true);
}

} // namespace

Result<void> LeadStore::exportJSON(const ExportWrite& write) {
    auto recovery = [&] {
        return ErrorEnvelope::fromCatalog("STORAGE_NEEDS_RECOVERY",
                                          "Monitor store needs recovery; nothing exported: " +
                                              filePath_.string() + " cannot be read.");
    };
    auto stopped = [] {
        return ErrorEnvelope::fromCatalog("STORAGE_WRITE_FAILED", "The export was stopped.");
    };
    bool heldCopy = false;
    {
        std::lock_guard guard(lock_);
        heldCopy = firstLoadDone_;
    }
    if (!heldCopy) {
        auto opened = LeadStoreDatabase::open(filePath_, writeLockTimeout());
        switch (opened.status) {
        case LeadStoreDatabase::Status::unreadable:
        case LeadStoreDatabase::Status::unsupported:
            return recovery();
        case LeadStoreDatabase::Status::ok:
            if (LeadStoreDatabase::Reading reading(*opened.database); reading.begun()) {
                try {
                    json::PieceWriter out(write);
                    writeStreamed(*opened.database, out);
                    return Result<void>::success();
                } catch (const json::PieceWriter::Stopped&) {
                    return stopped();
                } catch (const Undecodable&) {
                    return recovery();
                } catch (const Unread& unread) {
                    if (!unread.error.busy) return recovery();
                    return storageLockFailed(unread.error.message);
                } catch (const std::exception& e) {
                    return storageWriteFailed(e.what());
                }
            }
            // Busy past the timeout: the copy's road waits as every read does.
            break;
        case LeadStoreDatabase::Status::missing:
        case LeadStoreDatabase::Status::busy:
            // No database yet (the exchange file is the store) or busy: read as a whole.
            break;
        }
    }
    auto text = exportedJSON();
    if (!text.ok()) return text.error();
    if (!write(text.value())) return stopped();
    return Result<void>::success();
}

Result<std::string> LeadStore::exportedJSON() {
    std::lock_guard guard(lock_);
    refreshLocked();
    if (leadstore::isFailedState(loadState_))
        return ErrorEnvelope::fromCatalog("STORAGE_NEEDS_RECOVERY",
                                          "Monitor store needs recovery; nothing exported: " +
                                              unreadableFile() + " cannot be read.");
    try {
        return CoreJSON::encode(payload_);
    } catch (const std::exception& e) {
        return storageWriteFailed(e.what());
    }
}

} // namespace quarry
