#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "QuarryCore/JSON/CompactWriter.h"
#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/JSON/JSONError.h"
#include "QuarryCore/JSON/PieceWriter.h"
#include "QuarryEngine/Backend/LeadService.h"
#include "QuarryEngine/Backend/QuarryBackendParts.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Lead/LeadTriage.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

// The lines of a monitor held whole.
struct HeldLines {
    std::vector<LeadDigestLead> leads;
    std::size_t size() const { return leads.size(); }
    void add(const CaughtPost& post) { leads.push_back(LeadDigestLead::make(post)); }
};

// The lines of a monitor counted alone.
struct CountedLines {
    std::size_t count = 0;
    std::size_t size() const { return count; }
    void add(const CaughtPost&) { ++count; }
};

// The temporary file could not be made, written or read back.
struct AsideFailed {};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Lines kept aside in one temporary file as they are found, each its compact text on a line of
// its own, so that a digest of any size holds a short piece of each monitor's lines at a time;
// they are read back in the order they were found, monitor by monitor.
class AsideFile {
public:
    AsideFile() : file_(std::tmpfile()) {
        if (!file_) throw AsideFailed{};
    }

    struct Lines {
        AsideFile* aside;
        std::string tail;
        // Where each piece written aside begins, and its size.
        std::vector<std::pair<long, std::size_t>> pieces;
        std::size_t count = 0;

        std::size_t size() const { return count; }
        // Throws json::EncodeError where the whole digest's text would have none.
        void add(const CaughtPost& post) {
            {
                json::CompactWriter writer(tail);
                json::encodeValue(writer, LeadDigestLead::make(post));
            }
            tail.push_back('\n');
            ++count;
            if (tail.size() >= pieceSize) aside->put(*this);
        }
    };

    // Visits each line of `lines`, in the order added.
    template <class F> void each(const Lines& lines, F&& visit) {
        auto visitAll = [&](std::string_view text) {
            while (!text.empty()) {
                const auto end = text.find('\n');
                visit(CoreJSON::decode<LeadDigestLead>(text.substr(0, end)));
                text.remove_prefix(end + 1);
            }
        };
        for (const auto& [at, size] : lines.pieces) {
            read_.resize(size);
            if (std::fseek(file_.get(), at, SEEK_SET) != 0 ||
                std::fread(read_.data(), 1, size, file_.get()) != size)
                throw AsideFailed{};
            visitAll(read_);
        }
        visitAll(lines.tail);
    }

private:
    // Small, as each monitor keeps one piece held.
    static constexpr std::size_t pieceSize = std::size_t{1} << 14;

    void put(Lines& lines) {
        const long at = std::ftell(file_.get());
        if (at < 0 ||
            std::fwrite(lines.tail.data(), 1, lines.tail.size(), file_.get()) != lines.tail.size())
            throw AsideFailed{};
        lines.pieces.emplace_back(at, lines.tail.size());
        lines.tail.clear();
    }

    std::unique_ptr<std::FILE, FileCloser> file_;
    std::string read_;
};

// The digest's posts of each monitor in `lists` (by id): its strong posts, hidden ones left out,
// in the feed's newest-first order, those caught since `since`, at most `limit`. One pass over
// the database's rows, holding only what the lists keep; false when the database cannot be read
// so (the lists then hold what was read before).
template <class Lines>
bool gatherInPlace(LeadStore& store, std::map<std::string, Lines>& lists,
                   const std::optional<Timestamp>& since, const std::optional<std::size_t>& limit) {
    std::size_t full = 0;
    auto keep = [&](CaughtPost&& post) {
        if (since && post.firstCaughtAt < *since) return true;
        const auto& ids = post.monitorIds;
        for (auto id = ids.begin(); id != ids.end(); ++id) {
            // A monitor named twice lists the post once.
            if (std::find(ids.begin(), id, *id) != id) continue;
            auto list = lists.find(*id);
            if (list == lists.end() || (limit && list->second.size() >= *limit)) continue;
            list->second.add(post);
            if (limit && list->second.size() == *limit) ++full;
        }
        return !limit || full < lists.size();
    };
    if (limit == std::size_t{0} || lists.empty()) return true;
    return store.eachCaughtPostInPlace(std::nullopt, MonitorFeedMatch::strong, false, false,
                                       MonitorFeedSort::newest, keep);
}

// The monitors of the request's delivery modes, in the store's order.
std::vector<Monitor> chosenMonitors(LeadStore& store, const LeadDigestRequest& request) {
    const std::vector<MonitorEmailDelivery> modes =
        request.modes ? *request.modes
                      : std::vector<MonitorEmailDelivery>{MonitorEmailDelivery::digest,
                                                          MonitorEmailDelivery::instant};
    std::vector<Monitor> chosen;
    for (auto& monitor : store.monitors()) {
        const auto delivery = monitor.effectiveEmailDelivery();
        if (std::find(modes.begin(), modes.end(), delivery) != modes.end())
            chosen.push_back(std::move(monitor));
    }
    return chosen;
}

std::optional<std::size_t> limitOf(const LeadDigestRequest& request) {
    if (!request.limitPerMonitor) return std::nullopt;
    return static_cast<std::size_t>(std::max<std::int64_t>(0, *request.limitPerMonitor));
}

template <class Lines>
std::map<std::string, Lines> listsOf(const std::vector<Monitor>& chosen, const Lines& empty) {
    std::map<std::string, Lines> lists;
    for (const auto& monitor : chosen) lists.emplace(monitor.id, empty);
    return lists;
}

LeadDigestSection sectionOf(const Monitor& monitor) {
    return {monitor.id, monitor.name, monitor.effectiveEmailDelivery(), {}};
}

} // namespace

LeadDigestResult LeadService::leadDigest(const LeadDigestRequest& request, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    const auto since = request.windowStart(now);
    LeadDigestResult result{true, now, since, {}, 0};
    const auto chosen = chosenMonitors(store, request);
    const auto limit = limitOf(request);
    auto lists = listsOf(chosen, HeldLines{});
    if (!gatherInPlace(store, lists, since, limit)) {
        // Else from the store's copy.
        for (auto& [id, list] : lists) {
            list.leads.clear();
            auto posts = store.caughtPosts(id, MonitorFeedMatch::strong, false, false,
                                           MonitorFeedSort::newest, std::nullopt);
            if (since)
                std::erase_if(posts, [&](const CaughtPost& p) { return p.firstCaughtAt < *since; });
            if (limit && posts.size() > *limit) posts.resize(*limit);
            for (const auto& post : posts) list.add(post);
        }
    }
    for (const auto& monitor : chosen) {
        auto& leads = lists.at(monitor.id).leads;
        if (leads.empty()) continue;
        auto section = sectionOf(monitor);
        section.leads = std::move(leads);
        result.totalLeads += static_cast<std::int64_t>(section.leads.size());
        result.sections.push_back(std::move(section));
    }
    return result;
}

namespace {

// The digest's text from its lines kept aside, through `out` (a PieceWriter or a
// CompactPieceWriter).
template <class Out>
void writeDigest(Out& out, const LeadDigestResult& header, const std::vector<Monitor>& chosen,
                 const std::map<std::string, AsideFile::Lines>& lists, AsideFile& aside) {
    auto& writer = out.writer();
    json::encodeRecordStreaming<&LeadDigestResult::sections>(writer, header, [&] {
        writer.beginArray();
        for (const auto& monitor : chosen) {
            const auto& lines = lists.at(monitor.id);
            if (lines.count == 0) continue;
            json::encodeRecordStreaming<&LeadDigestSection::leads>(writer, sectionOf(monitor), [&] {
                writer.beginArray();
                aside.each(lines, [&](const LeadDigestLead& lead) {
                    json::encodeValue(writer, lead);
                    out.flush();
                });
                writer.endArray();
            });
        }
        writer.endArray();
    });
    out.flush(true);
}

} // namespace

std::optional<LeadDigestCounts>
LeadService::leadDigestTo(const LeadDigestRequest& request, Timestamp now,
                          const std::function<bool(std::string_view)>* write,
                          LeadDigestLayout layout) const {
    LeadStore& store = *parts_->leadStore;
    const auto since = request.windowStart(now);
    const auto chosen = chosenMonitors(store, request);
    const auto limit = limitOf(request);
    // The store read whole, as for a store that has a copy (or for a line with no text form).
    auto whole = [&]() -> std::optional<LeadDigestCounts> {
        const auto result = leadDigest(request, now);
        LeadDigestCounts counts{result.totalLeads,
                                static_cast<std::int64_t>(result.sections.size()), true};
        if (!write) return counts;
        std::string text;
        if (layout == LeadDigestLayout::pretty) {
            text = CoreJSON::string(result);
        } else {
            try {
                json::CompactWriter writer(text);
                json::encodeValue(writer, result);
            } catch (const json::EncodeError&) {
                counts.encodable = false;
            }
        }
        if (counts.encodable && !(*write)(text)) return std::nullopt;
        return counts;
    };
    auto counted = [&](const auto& lists) {
        LeadDigestCounts counts{0, 0, true};
        for (const auto& [id, list] : lists)
            if (list.size() > 0) {
                counts.totalLeads += static_cast<std::int64_t>(list.size());
                ++counts.sections;
            }
        return counts;
    };
    if (!write) {
        auto lists = listsOf(chosen, CountedLines{});
        if (!gatherInPlace(store, lists, since, limit)) return whole();
        return counted(lists);
    }
    std::optional<AsideFile> aside;
    std::map<std::string, AsideFile::Lines> lists;
    try {
        aside.emplace();
        lists = listsOf(chosen, AsideFile::Lines{&*aside, {}, {}, 0});
        if (!gatherInPlace(store, lists, since, limit)) return whole();
        // A monitor's id or name with no text form leaves the whole digest with none.
        for (const auto& monitor : chosen)
            if (lists.at(monitor.id).count > 0) (void)CoreJSON::encode(sectionOf(monitor));
    } catch (const json::EncodeError&) {
        return whole();
    } catch (const AsideFailed&) {
        return whole();
    }
    // Nothing is written before every line is aside; after the first piece only the writer
    // stopping or a line that cannot be read back ends the text short.
    const auto counts = counted(lists);
    const LeadDigestResult header{true, now, since, {}, counts.totalLeads};
    try {
        if (layout == LeadDigestLayout::pretty) {
            json::PieceWriter out(*write);
            writeDigest(out, header, chosen, lists, *aside);
        } else {
            json::CompactPieceWriter out(*write);
            writeDigest(out, header, chosen, lists, *aside);
        }
    } catch (const json::PieceWriter::Stopped&) {
        return std::nullopt;
    } catch (const AsideFailed&) {
        return std::nullopt;
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
    return counts;
}

LeadTriageResult LeadService::leadTriage(const LeadTriageRequest& request, Timestamp now) const {
    LeadStore& store = *parts_->leadStore;
    LeadTriage::Settings settings;
    settings.voiceProfile = parts_->voiceStore->voice().profile;
    settings.lastContactedAt = [contacts = parts_->contactStore](const std::string& accountId) {
        return contacts->history(accountId).lastContactedAt;
    };
    settings.request = request;
    settings.now = now;

    // One pass over the database's rows where it allows (two when the candidates near the top
    // grow too many), holding the ids of the archived leads alone; else from the store's copy.
    if (auto archived = store.archivedLeadPostIdsInPlace()) {
        LeadTriage::Ranker ranker(settings);
        auto walk = [&](bool again) {
            return store.eachCaughtPostInPlace(std::nullopt, MonitorFeedMatch::all, false, false,
                                               MonitorFeedSort::newest, [&](CaughtPost&& post) {
                                                   const bool gone = archived->count(post.id) > 0;
                                                   if (again)
                                                       ranker.recount(post, gone);
                                                   else
                                                       ranker.add(post, gone);
                                                   return true;
                                               });
        };
        if (walk(false) && (!ranker.needsRecount() || walk(true))) return ranker.finish();
    }

    LeadTriage::Input input;
    input.posts = store.caughtPosts(std::nullopt, MonitorFeedMatch::all, false, false,
                                    MonitorFeedSort::newest, std::nullopt);
    for (auto& lead : store.allLeads()) {
        auto key = lead.postId;
        input.leadsByPostId.emplace(std::move(key), std::move(lead));
    }
    input.voiceProfile = std::move(settings.voiceProfile);
    input.lastContactedAt = std::move(settings.lastContactedAt);
    input.request = request;
    input.now = now;
    return LeadTriage::rank(input);
}

} // namespace quarry
