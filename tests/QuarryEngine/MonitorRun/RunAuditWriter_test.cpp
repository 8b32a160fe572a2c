// The run audit file: its exact bytes against a golden file, its reading back by the replay
// harness, and a write that cannot happen costing nothing but the file.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "QuarryCore/Platform/ProcessVariables.h"
#include "QuarryEngine/Judge/JudgeReplayHarness.h"
#include "QuarryEngine/Monitor/RunAuditWriter.h"
#include "QuarryEngine/Platform/QYLog.h"
#include "tests/support/TemporaryHome.h"

// A namespace of its own: its helper names repeat those of the folder's other test files.
namespace quarry::runauditwritertests {
namespace {
namespace QUARRY_UNIT {

// Binary mode keeps line ends as they are, which a byte comparison needs. A file that cannot be
// opened reads as an empty string, so a missing golden file shows up as a mismatch.
std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TweetData post(std::string id, std::string handle, std::string text) {
    TweetData t{};
    t.postId = std::move(id);
    t.handle = std::move(handle);
    t.text = std::move(text);
    return t;
}

// Three posts cover three outcomes: a strong verdict, none at all, and noise. The second post is
// also quarantined, so an audit of this data has 3 + 1 = 4 rows.
struct AuditFixture {
    std::vector<TweetData> tweets;
    std::map<std::string, RelevanceDecision> decisions;
    std::vector<TweetData> quarantined;
    HarvestRunReceipt receipt{};

    AuditFixture() {
        TweetData strong = post("1890000000000000001", "alice", "Hiring a designer / now");
        // Only this post has counts and a time; the others leave them at their defaults, so the
        // golden file shows both forms.
        strong.likes = 12;
        strong.views = 3400;
        strong.postedAt = Timestamp::fromSeconds(1740837909);
        tweets.push_back(strong);
        tweets.push_back(post("1890000000000000002", "bob", "no verdict for me"));
        tweets.push_back(post("1890000000000000003", "carol", "just noise"));
        // Decisions are keyed by post id. The second post has no entry, which is what makes its
        // row read "unknown".
        decisions.emplace(strong.postId, RelevanceDecision{strong.postId, RelevanceJudgment::strong,
                                                           "Founder hiring", "Hiring a designer"});
        decisions.emplace("1890000000000000003",
                          RelevanceDecision{"1890000000000000003", RelevanceJudgment::noise,
                                            std::nullopt, "just noise"});
        // Refused by one call and accepted from another: a row of each kind.
        quarantined.push_back(post("1890000000000000002", "bob", "no verdict for me"));
        // Filled by position, so a change in the order of the receipt's fields silently shifts
        // these values.
        receipt = HarvestRunReceipt{false, 2, 1, 1, 8, 3, 1, 3, 0, 3, "solo", false, true};
    }
};

TEST(RunAuditWriterTest, FileMatchesTheGoldenLayout) {
    AuditFixture f;
    // The time is passed in and fixed, since a current one would change the bytes on each run.
    std::string bytes = RunAuditWriter::render("monitor-run-m1-abc", "m1", "designer lang:en",
                                               "incremental", f.tweets, f.decisions, f.quarantined,
                                               f.receipt, Timestamp::fromSeconds(1740837909));
    const auto golden = std::filesystem::path(QUARRY_SOURCE_DIR) /
                        "tests/QuarryEngine/MonitorRun/golden/run-audit.json";
    // With the variable set, the golden file is rewritten before it is read, so the comparison
    // then passes whatever the layout. The stream is a temporary and closes before the read.
    if (quarry::ProcessVariables::find("QUARRY_UPDATE_GOLDEN"))
        std::ofstream(golden, std::ios::binary) << bytes;
    EXPECT_EQ(bytes, readFile(golden));
}

TEST(RunAuditWriterTest, WrittenFileReadsBackAndTheSummaryIsLogged) {
    testing::TemporaryHome home;
    AuditFixture f;
    // No receipt is passed here, which gives an absent harvest in the record and harvest_exec=-1
    // in the log line.
    std::string line =
        RunAuditWriter::write(home.root() / "Logs/runs", "monitor-run-m1-abc", "m1", "q", "window",
                              f.tweets, f.decisions, f.quarantined, std::nullopt);
    const auto file = home.root() / "Logs/runs/monitor-run-m1-abc.json";
    auto loaded = JudgeReplayHarness::loadAudit(file);
    ASSERT_TRUE(std::holds_alternative<RunAuditRecord>(loaded));
    const auto& record = std::get<RunAuditRecord>(loaded);
    // Counts the posts, not the rows: the quarantined row is counted apart.
    EXPECT_EQ(record.sampled, 3);
    EXPECT_EQ(record.quarantined, 1);
    EXPECT_EQ(record.harvest, std::nullopt);
    // An assertion and not an expectation, because the checks below index up to row 3.
    ASSERT_EQ(record.decisions.size(), 4u);
    // Of the four rows, "unknown" and "unverifiable" are no labels, which leaves the strong and
    // the noise one.
    EXPECT_EQ(record.labeledDecisions().size(), 2u);
    EXPECT_EQ(record.decisions[1].judgment, "unknown");
    // Quarantined rows follow the rows of the posts, so the single one comes last, at index 3.
    EXPECT_EQ(record.decisions[3].judgment, "unverifiable");

    // The verdicts add up to 2 while 3 posts were judged, as the post without a verdict is in the
    // total only.
    EXPECT_EQ(line, "monitor=m1 judged 3: strong=1 weak=0 noise=1 quarantined=1 "
                    "harvest_exec=-1 \u2192 Logs/runs/monitor-run-m1-abc.json");
}

TEST(RunAuditWriterTest, AnUnwritableFolderLosesOnlyTheFile) {
    testing::TemporaryHome home;
    std::filesystem::create_directories(home.root() / "Logs");
    // A regular file under the folder's name keeps the folder from being created, so the audit has
    // nowhere to go. The summary line must still come back in full, with the path the file would
    // have had.
    std::ofstream(home.root() / "Logs/runs") << "a file where the folder should be";
    AuditFixture f;
    EXPECT_EQ(RunAuditWriter::write(home.root() / "Logs/runs", "r1", "m1", "q", "window", {}, {},
                                    {}, f.receipt),
              "monitor=m1 judged 0: strong=0 weak=0 noise=0 quarantined=0 harvest_exec=3 "
              "\u2192 Logs/runs/r1.json");
    // The file in the way must survive: the writer may not replace it with a folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(home.root() / "Logs/runs"));
}

// Slashes and dots in an id must not act as path steps, so the result stays directly inside the
// folder. An id that is already percent-encoded keeps its form and is not encoded a second time.
TEST(RunAuditWriterTest, ARunIdCannotStepOutOfTheRunsFolder) {
    const std::filesystem::path runs = "/support/Logs/runs";
    EXPECT_EQ(RunAuditWriter::fileFor(runs, "../../escape").parent_path(), runs);
    EXPECT_EQ(RunAuditWriter::fileFor(runs, "monitor-run-a%2Fb-1").filename(),
              "monitor-run-a%2Fb-1.json");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::runauditwritertests
