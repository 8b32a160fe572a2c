// `store export` writes the whole copy's exchange text however it is read, to standard output
// and to a file alike; over a damaged database it prints only its error and leaves no file, and
// doctor and app status still say the store needs recovery.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <boost/json.hpp>

#include "QuarryEngine/Store/LeadStore.h"
#include "tests/QuarryEngine/Store/StoreTestSupport.h"
#include "tests/cli/CLIProcess.h"
#include "tests/support/TemporaryHome.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Thousands of posts, so that the export goes out in many pieces; text with characters the
// writer escapes and others it keeps as they are.
void seedStore(const fs::path& root) {
    LeadStore store(root, {}, [] {});
    ASSERT_TRUE(store.saveMonitor(makeMonitor("m1", "Roasters \u2615", at(0))).ok());
    std::vector<CaughtPostUpsert> items;
    for (int k = 0; k < 2500; ++k) {
        TweetData post = makePost(std::to_string(500000 + k), "author" + std::to_string(k % 31));
        post.text =
            "Need a roaster \u00e9 / \x7f post " + std::to_string(k) + std::string(200, 'x');
        items.push_back(
            CaughtPostUpsert{post, {"roaster"}, MatchStrength::strong, "asks", std::nullopt, {}});
    }
    for (const auto& r : store.upsertCaughtPosts("m1", items, at(20))) ASSERT_TRUE(r.persisted());
    ASSERT_TRUE(store.setStarred("500010", at(30)).value());
}

std::string wholeCopyText(const fs::path& root) {
    LeadStore store(root, {}, [] {});
    EXPECT_FALSE(store.allLeads().empty());
    return store.exportedJSON().value();
}

const boost::json::object& check(const boost::json::value& report, std::string_view id) {
    for (const auto& c : report.at("checks").as_array())
        if (c.at("id").as_string() == id) return c.as_object();
    ADD_FAILURE() << "no check " << id;
    static const boost::json::object none;
    return none;
}

TEST(StoreExportCommand, StandardOutputAndTheFileHoldTheWholeCopysText) {
    TemporaryHome home;
    const auto env = home.programEnvironment();
    seedStore(home.root());
    const std::string expected = wholeCopyText(home.root());
    ASSERT_GT(expected.size(), std::size_t{1} << 20);

    const auto printed = runQuarryctl(env, {"store", "export"});
    EXPECT_EQ(printed.status, 0);
    EXPECT_EQ(printed.err, "");
    // DEL is shown as the replacement character on a terminal, as before the export streamed.
    std::string shown = expected;
    for (std::size_t at = shown.find('\x7f'); at != std::string::npos; at = shown.find('\x7f', at))
        shown.replace(at, 1, "\uFFFD");
    EXPECT_TRUE(printed.out == shown) << "standard output differs from the whole copy's text";

    const fs::path file = home.base() / "out" / "export.json";
    const auto written =
        runQuarryctl(env, {"store", "export", "--output", file.string(), "--json"});
    EXPECT_EQ(written.status, 0) << written.err;
    EXPECT_EQ(boost::json::parse(written.out),
              boost::json::parse(
                  "{\"output\":" + boost::json::serialize(boost::json::string(file.string())) +
                  ",\"success\":true}"));
    EXPECT_TRUE(readBytes(file) == expected) << "the file differs from the whole copy's text";
    // Only the export is left in its folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}),
              1);

    // Doctor reads the healthy store without loading it, and counts its monitor.
    const auto doctor = runQuarryctl(env, {"doctor", "--json"});
    const auto report = boost::json::parse(doctor.out);
    EXPECT_EQ(check(report, "monitor_store_readable").at("status"), "pass");
    EXPECT_EQ(check(report, "monitors_present").at("status"), "pass");
}

TEST(StoreExportCommand, ADamagedDatabaseIsReportedForRecoveryAndNothingIsExported) {
    struct Case {
        const char* name;
        const char* sql;
        bool zeroFill;
    };
    for (const Case& c : {Case{"a caught post that does not decode",
                               "UPDATE caught_posts SET body = '[' WHERE key = '500300'", false},
                          Case{"a zero-filled file", "", true}}) {
        SCOPED_TRACE(c.name);
        TemporaryHome home;
        const auto env = home.programEnvironment();
        seedStore(home.root());
        const fs::path database = home.root() / "Monitors" / "monitor-store.sqlite";
        if (c.zeroFill)
            writeBytes(database, std::string(readBytes(database).size(), '\0'));
        else
            ASSERT_EQ(runSQL(database, c.sql), "");
        const std::string before = readBytes(database);

        const auto exported = runQuarryctl(env, {"store", "export", "--json"});
        EXPECT_EQ(exported.status, 1);
        const auto answer = boost::json::parse(exported.out);
        EXPECT_EQ(answer.at("error").at("code"), "STORAGE_NEEDS_RECOVERY");
        // A file that does not open is refused before the export begins, with the cause; one
        // whose rows do not decode as the export reads them.
        EXPECT_EQ(std::string(answer.at("error").at("message").as_string()),
                  c.zeroFill ? "Monitor store cannot be read: " + database.string() +
                                   ": step: file is not a database."
                             : "Monitor store needs recovery; nothing exported: " +
                                   database.string() + " cannot be read.");
        const fs::path file = home.base() / "export.json";
        EXPECT_EQ(runQuarryctl(env, {"store", "export", "--output", file.string()}).status, 1);
        EXPECT_FALSE(fs::exists(file));
        for (const auto& entry : fs::directory_iterator(home.base()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".export.json"))
                << "a temporary file was left: " << entry.path();

        const auto doctor = runQuarryctl(env, {"doctor", "--json"});
        const auto doctorReport = boost::json::parse(doctor.out);
        const auto& readable = check(doctorReport, "monitor_store_readable");
        EXPECT_EQ(readable.at("status"), "fail");
        EXPECT_NE(std::string(readable.at("humanAction").as_string()).find("monitor-store.sqlite"),
                  std::string::npos);
        const auto status = runQuarryctl(env, {"app", "status", "--json"});
        EXPECT_NE(status.out.find("STORAGE_NEEDS_RECOVERY"), std::string::npos) << status.out;
        EXPECT_EQ(readBytes(database), before) << "nothing wrote the damaged file";
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
