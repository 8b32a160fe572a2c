/*
 * Builds a disposable backend whose seeded posts follow from the requested count alone. The
 * monitor is saved first, then the posts are upserted under its id in one batch, and the same lead
 * store object goes into the backend's configuration, so the backend works on exactly the store
 * that was seeded. Every other store is given the same root folder. The folder name and the
 * monitor's times differ between fixtures, while the text and numbers of post `i` do not, which
 * keeps measurements comparable.
 */
#include "QuarryEngine/Backend/TokenStatsFixtureStore.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "QuarryCore/Driver/GrokDefaults.h"
#include "QuarryCore/Time/CurrentTimeZone.h"
#include "QuarryEngine/Backend/QuarryBackendConfiguration.h"
#include "QuarryEngine/Contact/ContactStore.h"
#include "QuarryEngine/Grok/CLIDetector.h"
#include "QuarryEngine/Grok/GrokHealth.h"
#include "QuarryEngine/Grok/GrokSessionStore.h"
#include "QuarryEngine/Grok/SubprocessCommandRunner.h"
#include "QuarryEngine/Grok/ToolProbeStore.h"
#include "QuarryEngine/Grok/WarmGrokWorkerPool.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Platform/Crypto.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "QuarryEngine/Run/RunCacheStore.h"
#include "QuarryEngine/Run/RunScheduleStore.h"
#include "QuarryEngine/Search/XAPICredentialStore.h"
#include "QuarryEngine/Store/CaughtPostUpsert.h"
#include "QuarryEngine/Store/LeadStore.h"
#include "QuarryEngine/Voice/VoiceStore.h"

namespace quarry {

namespace {

namespace fs = std::filesystem;

// Added to the index: post 0 gets 2070000000000000000 and post 12 gets 2070000000000000012. Ids
// therefore keep nineteen digits, so their length does not vary with the index, and the sum stays
// well inside a signed 64-bit integer.
constexpr std::int64_t firstPostId = 2070000000000000000;

Monitor fixtureMonitor() {
    Monitor m{};
    m.id = TokenStatsFixtureStore::monitorId;
    m.name = "Token Stats Fixture";
    m.find = "fixture";
    // The filters and the schedule below are filled by position. A field inserted or moved in
    // either type shifts these values, and the compiler objects only where the types no longer
    // fit.
    m.filters = MonitorFilters{"en", TweetType::original, {}, {}, {}, {}, {}};
    m.schedule = MonitorSchedule{MonitorScheduleKind::manual,
                                 currentTimeZoneIdentifier(),
                                 std::nullopt,
                                 std::nullopt,
                                 true,
                                 std::nullopt,
                                 std::nullopt};
    m.notify = true;
    m.live = true;
    // The clock is read twice, so the update time can be slightly later than the creation time and
    // the two should not be compared for equality.
    m.createdAt = Timestamp::now();
    m.updatedAt = Timestamp::now();
    m.revision = 1;
    return m;
}

// A Grok gateway whose stores, health record, scratch folder and warm pool all live under the
// fixture folder; its children are started in the caller's environment.
GrokCLIService fixtureGrok(const fs::path& root, const QuarryEnvironment& environment) {
    GrokCLIService::Parts parts;
    parts.commandRunner = std::make_shared<SubprocessCommandRunner>(environment);
    CLIDetector::Options detect;
    // The detector shares the runner handed to the service, so detection and later Grok commands
    // start children in the same environment.
    detect.commandRunner = parts.commandRunner;
    detect.environment = environment;
    detect.workingDirectory = (root / "Scratch").string();
    parts.detector.emplace(std::move(detect));
    parts.probeStore = std::make_shared<ToolProbeStore>(root / "Setup" / "probes.json");
    parts.sessionStore = std::make_shared<GrokSessionStore>(root / "GrokSessions");
    parts.manifest = GrokDefaults::grokManifest();
    parts.warmPool = std::make_shared<WarmGrokWorkerPool>(1);
    parts.health = std::make_shared<GrokHealth>(root / "Settings" / "grok-health.json");
    return GrokCLIService(environment, std::move(parts));
}

} // namespace

// Only `i` decides the content. Post 23 belongs to acct-3 and @fixture3, with 23 % 7 = 2 replies,
// 23 % 5 = 3 reposts, 23 % 11 = 1 like and 23 views. Ten accounts take turns, so post 33 shares
// its account with post 23.
TweetData TokenStatsFixtureStore::post(std::int64_t i) {
    TweetData t{};
    t.postId = std::to_string(firstPostId + i);
    t.url = "https://x.com/fixture/status/" + t.postId;
    t.accountId = "acct-" + std::to_string(i % 10);
    t.handle = "@fixture" + std::to_string(i % 10);
    t.displayName = "Fixture " + std::to_string(i);
    t.verified = false;
    t.text = "Looking for a recommendation about widgets number " + std::to_string(i) +
             " with enough text to resemble a real caught post payload.";
    // Posts lie one second apart, so ordering by time and ordering by id agree.
    t.postedAt = Timestamp::fromSeconds(1700000000 + i);
    t.replies = i % 7;
    t.reposts = i % 5;
    t.likes = i % 11;
    t.views = i % 100;
    return TweetData::make(std::move(t));
}

TokenStatsFixtureStore::Fixture TokenStatsFixtureStore::make(std::int64_t postCount,
                                                             const fs::path& parent,
                                                             const QuarryEnvironment& environment) {
    // Passing an error code keeps a failed folder creation from throwing; the stores are then
    // built over a path that does not exist.
    std::error_code ec;
    auto uuid = Crypto::randomUUID();
    // The parameter is unsigned char because toupper is undefined for negative values, which a
    // plain char may hold.
    std::transform(uuid.begin(), uuid.end(), uuid.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    fs::path root = parent / ("token-stats-" + uuid);
    fs::create_directories(root, ec);

    auto leadStore = std::make_shared<LeadStore>(root, LeadStore::PreRewriteHook{},
                                                 LeadStore::defaultChangeNotifier(root));
    // Measured on a store that could not be written, the figures would be of an emptier one.
    if (auto saved = leadStore->saveMonitor(fixtureMonitor()); !saved.ok())
        QYLog::shared().log("store", "token stats fixture not saved: " + saved.error().message);
    // One rewrite of the store for every post, not one per post.
    std::vector<CaughtPostUpsert> catches;
    // Clamped before the cast: a count of -1 would otherwise become an enormous reservation. The
    // loop below runs zero times for it as well.
    catches.reserve(static_cast<std::size_t>(std::max<std::int64_t>(postCount, 0)));
    // Each catch is dated 100 seconds after its post: post 5 is posted at 1700000005 and caught at
    // 1700000105.
    for (std::int64_t i = 0; i < postCount; ++i)
        catches.push_back(CaughtPostUpsert{post(i),
                                           {"fixture"},
                                           relevance(i),
                                           "fixture",
                                           "recommendation",
                                           Timestamp::fromSeconds(1700000100 + i)});
    // Taken from the store's answer and not from `catches`, so callers compare against the posts
    // as stored.
    std::vector<CaughtPost> posts;
    for (auto& upsert :
         leadStore->upsertCaughtPosts(monitorId, catches, Timestamp::fromSeconds(1700000100)))
        posts.push_back(std::move(upsert.post));

    // Its own support folder, whatever the caller's variables say.
    QuarryBackendConfiguration c{QuarryEnvironment({{"QUARRY_HOME", root.string()}}), leadStore,
                                 std::make_shared<VoiceStore>(root),
                                 std::make_shared<ContactStore>(root)};
    // Grok alone receives the caller's environment; the configuration's own holds nothing but
    // QUARRY_HOME.
    c.grok = fixtureGrok(root, environment);
    c.runCacheStore = std::make_shared<RunCacheStore>(root);
    c.runScheduleStore = std::make_shared<RunScheduleStore>(root);
    c.harvestCacheStore = std::make_shared<HarvestCacheStore>(root);
    c.harvestPoolStore = std::make_shared<HarvestPoolStore>(root);
    c.xApiCredentials =
        std::make_shared<XAPICredentialStore>(root / "Settings" / "credentials.enc");
    return Fixture{root, QuarryBackend(std::move(c)), std::move(posts)};
}

} // namespace quarry
