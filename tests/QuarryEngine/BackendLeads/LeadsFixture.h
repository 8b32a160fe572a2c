/*
 * Seeds a LeadStore with monitors, caught posts and leads for the backend tests. A SeedPost is
 * turned into TweetData by tweet, stored under a monitor id by catchPost, and starred by seedLead.
 * Default times put a monitor's creation at second 1000 and a catch at 2000, so tests pass later
 * times for what follows. The helpers check their own store writes and report a failed one without
 * stopping the test.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Backend/BackendFixture.h"

namespace quarry::testing {

// A file's bytes, or "" when it cannot be read.
inline std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A stream that failed to open compares equal to the end iterator at once, which gives the
    // empty string. Binary mode keeps the bytes exact for before and after comparisons.
    return {std::istreambuf_iterator<char>(in), {}};
}

// One post as a test seeds it: id, author, text and counters.
struct SeedPost {
    std::string id;
    std::string handle;
    std::string text;
    std::optional<std::int64_t> postedAt; // seconds since 1970
    std::optional<std::int64_t> views = std::nullopt;
    std::optional<std::int64_t> likes = std::nullopt;
    std::optional<std::string> displayName = std::nullopt;
    // Left empty, tweet builds the address from handle and id; a filled one is stored as given,
    // which lets a test plant a foreign address.
    std::string url = "";
};

inline TweetData tweet(const SeedPost& p) {
    TweetData t{};
    t.postId = p.id;
    t.url = p.url.empty() ? "https://x.com/" + p.handle + "/status/" + p.id : p.url;
    t.handle = p.handle;
    t.displayName = p.displayName;
    t.text = p.text;
    // Without a time the field keeps the value it got from TweetData's initialisation.
    if (p.postedAt) t.postedAt = sinceEpoch(*p.postedAt);
    t.views = p.views;
    t.likes = p.likes;
    return TweetData::make(std::move(t));
}

inline Monitor savedMonitor(LeadStore& store, const std::string& id, const std::string& name,
                            std::optional<MonitorEmailDelivery> delivery = std::nullopt,
                            std::int64_t createdAt = 1000) {
    Monitor m{};
    m.id = id;
    m.name = name;
    m.find = "widgets";
    m.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
    m.schedule = MonitorSchedule{MonitorScheduleKind::manual, "UTC", {}, {}, true, {}, {}};
    m.notify = true;
    m.emailDelivery = delivery;
    m.live = true;
    m.createdAt = sinceEpoch(createdAt);
    m.updatedAt = sinceEpoch(createdAt);
    m.revision = 1;
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and do not compile
    // in a function that returns one. The monitor is returned even if the save failed.
    EXPECT_TRUE(store.saveMonitor(m).ok());
    return m;
}

inline CaughtPost catchPost(LeadStore& store, const std::string& monitorId, const SeedPost& p,
                            MatchStrength relevance = MatchStrength::strong,
                            std::int64_t caughtAt = 2000) {
    auto r = store.upsertCaughtPost(monitorId, tweet(p), {"widgets"}, relevance, "asks",
                                    std::nullopt, sinceEpoch(caughtAt));
    EXPECT_TRUE(r.persisted());
    return r.post;
}

// Catches the post and stars it, which makes it a lead.
inline void seedLead(LeadStore& store, const std::string& monitorId, const SeedPost& p,
                     std::int64_t starredAt) {
    catchPost(store, monitorId, p);
    EXPECT_TRUE(store.setStarred(p.id, sinceEpoch(starredAt)).ok());
}

// Keeps the order of the rows, so a test can check sorting as well as membership.
inline std::vector<std::string> leadIds(const std::vector<LeadInboxRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.lead.id);
    return out;
}

inline LeadInboxFilter inboxFilter() {
    LeadInboxFilter f{};
    f.state = LeadInboxState::active;
    f.reply = LeadReplyFilter::all;
    f.age = LeadAgeWindow::any;
    f.sort = LeadInboxSort::newestPost;
    f.limit = 100;
    return f;
}

} // namespace quarry::testing
