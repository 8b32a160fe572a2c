/*
 * Checks two stores that each keep a JSON file in a folder: one caches lists of posts under a key,
 * the other keeps harvested clusters with a high-water id for each. Times are passed in as
 * arguments, so expiry is tested without waiting. Both hold their data in memory, load the file on
 * opening and take in the file's present content when they write, which lets several processes
 * share it. Helper programs started by runTogether put that sharing to the test, and damaged files
 * and unusable folders show what is left when reading or writing fails.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <fstream>

#include "QuarryCore/JSON/CoreJSON.h"
#include "QuarryCore/Run/RunDefinitionHasher.h"
#include "QuarryEngine/Harvest/HarvestCacheStore.h"
#include "QuarryEngine/Harvest/HarvestPoolStore.h"
#include "QuarryEngine/Platform/Files.h"
#include "QuarryEngine/Platform/Subprocess.h"
#include "tests/support/HelperProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A fixed noon in UTC, so that written times can be compared as text: 120 seconds later reads
// 12:02:00Z.
const Timestamp t0 = Timestamp::fromSeconds(1740830400);

// The likes here are text, "1.2k", and must come back from the file unchanged; in TweetData they
// are a number.
XPost xpost(const std::string& id) {
    XPost p{};
    p.handle = "someone";
    p.text = "hiring a designer " + id;
    p.url = "https://x.com/someone/status/" + id;
    p.likes = "1.2k";
    return p;
}

TweetData tweet(const std::string& id) {
    TweetData t{};
    t.postId = id;
    t.url = "https://x.com/someone/status/" + id;
    t.handle = "someone";
    t.text = "looking for a CRM/ERP " + id;
    t.postedAt = t0;
    t.likes = 3;
    return t;
}

// The hwm argument sets the entry's own id. It is separate from the id passed to save, which the
// store keeps apart and which outlives the entry.
HarvestPoolEntry poolEntry(const std::string& cluster, Timestamp expiresAt,
                           std::optional<std::string> hwm = std::nullopt) {
    return HarvestPoolEntry{cluster, {tweet("1800000000000000001")}, t0, expiresAt, hwm, 3};
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// a store opens it.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

std::string readFile(const fs::path& path) {
    return Files::read(path).bytes;
}

// Throws when the file is not a JSON object, which fails the test that asked for it.
boost::json::object readObject(const fs::path& path) {
    return boost::json::parse(readFile(path)).as_object();
}

// Takes the folder, a key prefix and a count, and puts prefix0, prefix1 and so on. One store
// object makes all the puts, so entries another process adds in between survive only if each put
// takes in the file again.
QY_TEST_HELPER(harvestCachePut) {
    HarvestCacheStore store(args.at(0));
    for (int i = 0; i < std::stoi(args.at(2)); ++i)
        store.put(args.at(1) + std::to_string(i), {xpost(std::to_string(i))}, 3600,
                  Timestamp::now());
    return 0;
}

QY_TEST_HELPER(harvestPoolSave) {
    HarvestPoolStore store(args.at(0));
    for (int i = 0; i < std::stoi(args.at(2)); ++i) {
        std::string cluster = args.at(1) + std::to_string(i);
        // The high-water id is built from the cluster's name, so the parent can tell whose id it
        // reads back.
        store.save(poolEntry(cluster, Timestamp::now() + 3600s), "hwm-" + cluster);
    }
    return 0;
}

// Starts all the children before waiting for the first, so that their writes can overlap. A failed
// ASSERT leaves this function but not the calling test.
void runTogether(const char* name, const std::vector<std::vector<std::string>>& argumentLists) {
    std::vector<Subprocess> children;
    for (const auto& args : argumentLists) {
        auto spawned = Subprocess::spawn(testing::helper(name, args));
        ASSERT_TRUE(spawned.ok());
        children.push_back(std::move(spawned.value()));
    }
    // One deadline for all: the children together have 60 seconds, not 60 each.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    for (auto& child : children) {
        auto exit = child.wait(deadline);
        ASSERT_TRUE(exit);
        EXPECT_EQ(exit->exitCode, 0);
    }
}

// The key is a hash of operators, since id, max id, limit and bucket joined by bars. The operators
// are trimmed and put in lower case first, and an absent id leaves an empty place: "abc|||10|47".
TEST(HarvestCacheStore, KeysAndBuckets) {
    HarvestCall bare{"the query text takes no part", 10, {}, {}};
    EXPECT_EQ(HarvestCacheStore::cacheKey(" ABC\n", bare, 47),
              RunDefinitionHasher::stableHash("abc|||10|47"));
    EXPECT_EQ(HarvestCacheStore::cacheKey("abc", HarvestCall{"other", 10, {}, {}}, 47),
              HarvestCacheStore::cacheKey(" ABC\n", bare, 47));
    // HarvestCall takes the max id before the since id, the reverse of their order in the hashed
    // text.
    HarvestCall bounded{"q", 20, "222", "111"};
    EXPECT_EQ(HarvestCacheStore::cacheKey("Ai OR Ml", bounded, 3),
              RunDefinitionHasher::stableHash("ai or ml|111|222|20|3"))
        << "since_id comes before max_id";
    EXPECT_EQ(HarvestCacheStore::cacheKey("abc", bare, 47).size(), 16u);

    struct Case {
        Timestamp at;
        std::int64_t interval;
        std::int64_t bucket;
    };
    // A bucket is the time divided by the interval, rounded down, with the interval raised to at
    // least 60 seconds. So 3599.9 s gives 0 for 3600, and for 30 or 0 it gives 3599.9 / 60 = 59.
    const Case cases[] = {
        {Timestamp::fromMicroseconds(3599900000), 3600, 0},
        {Timestamp::fromSeconds(3600), 3600, 1},
        {Timestamp::fromMicroseconds(3599900000), 30, 59},
        {Timestamp::fromMicroseconds(3599900000), 0, 59},
        {Timestamp::fromSeconds(1740830400), 10800, 161188},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HarvestCacheStore::cadenceBucket(c.at, c.interval), c.bucket)
            << c.at.microsecondsSince1970() << "/" << c.interval;
}

TEST(HarvestCacheStore, EntriesLiveAtLeastAMinuteAndExpireAtTheirEnd) {
    testing::TemporaryHome home;
    struct Case {
        std::int64_t ttl;
        std::int64_t lives;
    };
    // The lifetime is the greater of ttl and 60 seconds, so 0, 30 and even -5 live for 60 while 61
    // is kept as it is. A get one microsecond before the end is a hit; at the end itself it is a
    // miss.
    for (const Case c : {Case{0, 60}, Case{30, 60}, Case{60, 60}, Case{61, 61}, Case{-5, 60}}) {
        HarvestCacheStore store(home.root());
        const std::string key = "ttl" + std::to_string(c.ttl);
        store.put(key, {xpost("1")}, c.ttl, t0);
        EXPECT_EQ(store.get(key, t0 + std::chrono::seconds(c.lives) - 1us),
                  std::vector<XPost>{xpost("1")})
            << c.ttl;
        EXPECT_EQ(store.get(key, t0 + std::chrono::seconds(c.lives)), std::nullopt) << c.ttl;
    }

    HarvestCacheStore store(home.root() / "other");
    store.put("empty", {}, 600, t0);
    // Callers must tell an empty list from nullopt: the first is a stored answer without posts,
    // the second means nothing usable is stored.
    EXPECT_EQ(store.get("empty", t0), std::vector<XPost>{}) << "an empty list is a hit";
    EXPECT_EQ(store.get("absent", t0), std::nullopt);
    store.put("later", {xpost("2")}, 3600, t0);
    EXPECT_EQ(store.entryCount(t0), 2);
    EXPECT_EQ(store.get("empty", t0 + 600s), std::nullopt);
    EXPECT_TRUE(readObject(store.fileURL()).at("entries").as_object().contains("empty"))
        << "an expired entry stays in the file until the next put";
    // This put comes a second after "empty" has ended and rewrites the file without it; "later"
    // lives until t0 + 3600s and stays.
    store.put("next", {}, 60, t0 + 601s);
    auto entries = readObject(store.fileURL()).at("entries").as_object();
    EXPECT_FALSE(entries.contains("empty"));
    EXPECT_TRUE(entries.contains("later"));
    EXPECT_EQ(store.entryCount(t0 + 3600s), 0);
}

TEST(HarvestCacheStore, FileFormAndDamagedFiles) {
    testing::TemporaryHome home;
    const fs::path file = home.root() / "harvest-cache.json";
    {
        HarvestCacheStore store(home.root());
        EXPECT_FALSE(fs::exists(file)) << "opening writes nothing";
        store.put("k1", {xpost("1800000000000000001")}, 120, t0);
    }
    auto entry = readObject(file).at("entries").at("k1").as_object();
    std::vector<std::string> keys;
    for (const auto& kv : entry) keys.emplace_back(kv.key());
    // Boost.JSON keeps the order of the file, so this checks that the keys are written in
    // alphabetical order.
    EXPECT_EQ(keys, (std::vector<std::string>{"expiresAt", "harvestedAt", "key", "posts"}));
    EXPECT_EQ(entry.at("expiresAt"), "2025-03-01T12:02:00Z");
    EXPECT_EQ(entry.at("posts").at(0).at("likes"), "1.2k");
    // Slashes are written with a backslash before them, so a plain search of the file for the
    // address would find nothing.
    EXPECT_NE(readFile(file).find("https:\\/\\/x.com"), std::string::npos);
    EXPECT_EQ(HarvestCacheStore(home.root()).get("k1", t0 + 119s),
              std::vector<XPost>{xpost("1800000000000000001")});

    // Each of these loads as an empty cache, even where the JSON is valid but an entry lacks keys
    // or "entries" is absent. The next put replaces the damaged text, as a newly opened store
    // confirms.
    for (const std::string bad :
         {"not json", "", "[]", R"({"entries":{"k":{"key":"k"}}})", R"({"other":{}})"}) {
        writeFile(file, bad);
        HarvestCacheStore store(home.root());
        EXPECT_EQ(store.entryCount(t0), 0) << bad;
        store.put("fresh", {}, 60, t0);
        EXPECT_EQ(HarvestCacheStore(home.root()).get("fresh", t0), std::vector<XPost>{}) << bad;
    }

    // No file can be created below a path that is itself a file. The put doesn't throw, and the
    // entry lives on in this object.
    writeFile(home.root() / "blocked", "a file where the folder should be");
    HarvestCacheStore blocked(home.root() / "blocked");
    blocked.put("k", {xpost("1")}, 60, t0);
    EXPECT_EQ(blocked.get("k", t0), std::vector<XPost>{xpost("1")}) << "kept in memory";
}

TEST(HarvestCacheStore, ProcessesSharingTheFileKeepEachOthersEntries) {
    testing::TemporaryHome home;
    fs::create_directories(home.root());
    // Opened before the child writes, so its memory lacks child-0. If its put wrote memory alone,
    // the child's entry would be lost.
    HarvestCacheStore longLived(home.root());
    runTogether("harvestCachePut", {{home.root().string(), "child-", "1"}});
    longLived.put("mine", {}, 3600, Timestamp::now());
    HarvestCacheStore fresh(home.root());
    EXPECT_TRUE(fresh.get("child-0", Timestamp::now()));
    EXPECT_TRUE(fresh.get("mine", Timestamp::now()));
    EXPECT_TRUE(longLived.get("child-0", Timestamp::now())) << "a put takes in the file";

    runTogether("harvestCachePut",
                {{home.root().string(), "p-", "30"}, {home.root().string(), "q-", "30"}});
    // 1 from the first child, 1 from this process and 2 * 30 from the pair. The entries live for
    // an hour, far longer than the children may run, so none has expired.
    EXPECT_EQ(HarvestCacheStore(home.root()).entryCount(Timestamp::now()), 62);
}

// An entry is gone once its expiresAt is reached, but the id kept by lastHarvestedId has no end. A
// cluster can therefore be without posts and still have its high-water id.
TEST(HarvestPoolStore, EntriesExpireButHighWaterIdsStay) {
    testing::TemporaryHome home;
    HarvestPoolStore pool(home.root());
    EXPECT_EQ(pool.entry("c1", t0), std::nullopt);
    EXPECT_EQ(pool.lastHarvestedId("c1"), std::nullopt);
    EXPECT_FALSE(fs::exists(pool.fileURL()));

    pool.save(poolEntry("c1", t0 + 3600s, "1800000000000000009"), "1800000000000000009");
    EXPECT_EQ(pool.entry("c1", t0 + 3599s), poolEntry("c1", t0 + 3600s, "1800000000000000009"));
    pool.save(poolEntry("c2", t0 + 60s), std::nullopt);
    EXPECT_EQ(pool.lastHarvestedId("c2"), std::nullopt);

    EXPECT_EQ(pool.entry("c1", t0 + 3600s), std::nullopt) << "expired at expiresAt";
    EXPECT_EQ(pool.lastHarvestedId("c1"), "1800000000000000009");
    EXPECT_TRUE(readObject(pool.fileURL()).at("clusters").as_object().contains("c1"))
        << "pruning changes memory only";
    // Both c1 and c2 are missing from the file after this save, although c1 was the one asked for
    // after its end. The id of c1 remains under clusterHWM.
    pool.save(poolEntry("c3", t0 + 7200s), std::nullopt);
    auto file = readObject(pool.fileURL());
    EXPECT_FALSE(file.at("clusters").as_object().contains("c1"));
    EXPECT_FALSE(file.at("clusters").as_object().contains("c2"));
    EXPECT_EQ(file.at("clusterHWM").at("c1"), "1800000000000000009");

    // The new entry ends earlier than the stored one and still replaces it: the order of saving
    // decides, not the later expiry.
    pool.save(poolEntry("c3", t0 + 10s), std::nullopt);
    EXPECT_EQ(pool.entry("c3", t0)->expiresAt, t0 + 10s) << "the later save wins";
    pool.save(poolEntry("c1", t0 + 10s), "17");
    EXPECT_EQ(pool.lastHarvestedId("c1"), "17") << "replaced without comparison";
    // Saving without an id leaves the known one in place; nullopt does not clear it.
    pool.save(poolEntry("c1", t0 + 10s), std::nullopt);
    EXPECT_EQ(pool.lastHarvestedId("c1"), "17");

    HarvestPoolStore reopened(home.root());
    EXPECT_EQ(reopened.entry("c3", t0), poolEntry("c3", t0 + 10s));
    EXPECT_EQ(reopened.lastHarvestedId("c1"), "17");
    auto c3 = readObject(pool.fileURL()).at("clusters").at("c3").as_object();
    // An absent id is left out of the JSON rather than written as null.
    EXPECT_FALSE(c3.contains("lastHarvestedId"));
    EXPECT_EQ(c3.at("posts").at(0).at("postId"), "1800000000000000001");
    EXPECT_EQ(c3.at("searchCallsExecuted"), 3);
}

TEST(HarvestPoolStore, DamagedFilesAndUnwritableFolders) {
    testing::TemporaryHome home;
    const fs::path file = home.root() / "harvest-pool.json";
    // Starts from a well-formed entry and spoils one thing in each copy, so a rejection can't come
    // from the rest of the entry.
    auto valid = CoreJSON::toValue(poolEntry("c", t0 + 60s));
    auto missingKey = valid;
    missingKey.as_object().erase("searchCallsExecuted");
    auto wrongType = valid;
    wrongType.as_object()["harvestedAt"] = 5;
    // Both top-level sections are needed, and an entry with a missing key or a wrong type is not
    // loaded. Opening and looking up write nothing, so the text stays as it was.
    const std::string cases[] = {
        "",
        "not json",
        R"({"clusters":{}})",
        R"({"clusterHWM":{}})",
        CoreJSON::write(boost::json::object{{"clusters", {{"c", missingKey}}}, {"clusterHWM", {}}}),
        CoreJSON::write(boost::json::object{{"clusters", {{"c", wrongType}}}, {"clusterHWM", {}}}),
    };
    for (const auto& text : cases) {
        writeFile(file, text);
        HarvestPoolStore pool(home.root());
        EXPECT_EQ(pool.entry("c", t0), std::nullopt) << text;
        EXPECT_EQ(readFile(file), text) << "the bad file stays until a save";
    }
    // An unknown top-level key does no harm; the valid entry beside it is still loaded.
    writeFile(file,
              CoreJSON::write(boost::json::object{
                  {"clusters", {{"c", valid}}}, {"clusterHWM", {{"c", "5"}}}, {"extra", true}}));
    EXPECT_EQ(HarvestPoolStore(home.root()).entry("c", t0), poolEntry("c", t0 + 60s));

    writeFile(home.root() / "blocked", "a file where the folder should be");
    HarvestPoolStore blocked(home.root() / "blocked" / "deeper");
    // The folder can't be created under a file, so nothing reaches the disk. The save doesn't
    // throw, and entry and id can still be read from this object.
    blocked.save(poolEntry("c", t0 + 60s), "9");
    EXPECT_EQ(blocked.entry("c", t0), poolEntry("c", t0 + 60s));
    EXPECT_EQ(blocked.lastHarvestedId("c"), "9");
}

// The same check as for the cache, with ids as well: the long-lived store opened before the child
// wrote, and its save must carry over the child's cluster and its id.
TEST(HarvestPoolStore, ProcessesSharingTheFileKeepEachOthersClusters) {
    testing::TemporaryHome home;
    fs::create_directories(home.root());
    HarvestPoolStore longLived(home.root());
    runTogether("harvestPoolSave", {{home.root().string(), "child-", "1"}});
    longLived.save(poolEntry("mine", Timestamp::now() + 3600s), "1");
    HarvestPoolStore fresh(home.root());
    EXPECT_TRUE(fresh.entry("child-0", Timestamp::now()));
    EXPECT_EQ(fresh.lastHarvestedId("child-0"), "hwm-child-0");
    EXPECT_TRUE(fresh.entry("mine", Timestamp::now()));

    runTogether("harvestPoolSave",
                {{home.root().string(), "p-", "30"}, {home.root().string(), "q-", "30"}});
    // A store opened after both children have ended must find all 60 ids, each with the value
    // built from its own cluster's name.
    HarvestPoolStore after(home.root());
    for (const char* prefix : {"p-", "q-"})
        for (int i = 0; i < 30; ++i)
            EXPECT_EQ(after.lastHarvestedId(prefix + std::to_string(i)),
                      std::string("hwm-") + prefix + std::to_string(i));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
