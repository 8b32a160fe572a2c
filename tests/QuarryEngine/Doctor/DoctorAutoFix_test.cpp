/*
 * Checks how the support folder is found, how its writability is probed, and what the automatic
 * fix creates when storage is reported as unwritable. The probe tests vary QUARRY_HOME and look at
 * the result on disk. The fix tests build a DoctorInput by hand, in which only the storage flag
 * changes, and compare the folders, the applied fixes and the report made from them. Each test has
 * its own temporary home, whose root folder does not exist until something creates it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "QuarryEngine/Doctor/DoctorAutoFix.h"
#include "QuarryEngine/Doctor/LocalEnvironmentProbe.h"
#include "tests/support/TemporaryHome.h"

namespace quarry {
namespace {
namespace QUARRY_UNIT {

namespace fs = std::filesystem;

// Everything but storage is healthy here, so a blocked report can be put down to storage alone.
// The flag is taken as given and not measured, which lets a test claim unwritable storage where
// folders can in fact be made.
DoctorInput input(bool writable) {
    DoctorInput in;
    in.grokProbe = {"grok", ModelSetupStatus::ready("1.4.0"), ToolInvocation::direct("/bin/grok"),
                    "1.4.0", Timestamp::fromSeconds(1767225600)};
    in.monitorCount = 1;
    in.storageWritable = writable;
    in.xApiKeyPresent = in.xApiKeyVerified = true;
    return in;
}

std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // Directory iteration has no set order, so the names are sorted before they are compared with
    // a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

void blockWithFile(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "in the way";
}

TEST(LocalEnvironmentProbe, FindsTheSupportFolderFromQuarryHome) {
    testing::TemporaryHome home;
    const auto environment = home.environment();
    EXPECT_EQ(LocalEnvironmentProbe::applicationSupportURL(environment), home.root());
    // A value with a blank at its end is used as it stands.
    EXPECT_EQ(LocalEnvironmentProbe::applicationSupportURL(
                  environment.with("QUARRY_HOME", (home.base() / "with blank ").string())),
              home.base() / "with blank ");
    // Blanks and line breaks alone fall back to the user's folder, which lies under HOME.
    auto fallback =
        LocalEnvironmentProbe::applicationSupportURL(environment.with("QUARRY_HOME", " \n\t"));
    // Only the start and the last name are checked, which leaves the folders between them open.
    EXPECT_TRUE(fallback.string().starts_with(home.home().string())) << fallback;
    EXPECT_EQ(fallback.filename(), "Quarry");
}

TEST(LocalEnvironmentProbe, WritesAndRemovesOneProbeFile) {
    testing::TemporaryHome home;
    const auto environment = home.environment();
    EXPECT_TRUE(LocalEnvironmentProbe::storageWritable(environment));
    EXPECT_TRUE(fs::is_directory(home.root()));
    // The probe creates the folder if it has to, but must leave no file of its own behind. The
    // second call covers a folder that already exists.
    EXPECT_TRUE(entries(home.root()).empty());
    EXPECT_TRUE(LocalEnvironmentProbe::storageWritable(environment));
    EXPECT_TRUE(entries(home.root()).empty());

    // Tests run as root, so a file where the folder should be stands for an unwritable place.
    blockWithFile(home.base() / "blocked");
    // The first path is the file itself, the second lies below it, so that a parent is what blocks
    // the folder.
    for (const auto& blocked : {home.base() / "blocked", home.base() / "blocked" / "below"})
        EXPECT_FALSE(LocalEnvironmentProbe::storageWritable(
            environment.with("QUARRY_HOME", blocked.string())))
            << blocked;
}

TEST(DoctorAutoFix, TouchesNothingWhenStorageIsWritable) {
    testing::TemporaryHome home;
    auto result = DoctorReport::buildWithAutoFix(input(true), home.environment());
    EXPECT_FALSE(fs::exists(home.root()));
    EXPECT_TRUE(result.appliedFixes.empty());
    EXPECT_EQ(DoctorAutoFix::applyIfNeeded(input(true), home.environment()),
              (DoctorAutoFix::Outcome{true, {}}));
}

TEST(DoctorAutoFix, CreatesExactlyTheSupportFolderAndItsThreeSubfolders) {
    testing::TemporaryHome home;
    auto result = DoctorReport::buildWithAutoFix(input(false), home.environment());
    EXPECT_EQ(entries(home.root()), (std::vector<std::string>{"GrokSessions", "Scratch", "Setup"}));
    for (const char* sub : {"GrokSessions", "Scratch", "Setup"})
        EXPECT_TRUE(entries(home.root() / sub).empty()) << sub;
    EXPECT_EQ(result.appliedFixes,
              std::vector<std::string>{"created_application_support_directories"});
    // Checks are found by position, so the id is compared first to make sure that this is the
    // storage check. It passes although the input said unwritable, which means the report uses the
    // outcome of the fix.
    const auto& storage = result.checks[3];
    EXPECT_EQ(storage.id, "storage_writable");
    EXPECT_EQ(storage.status, DoctorCheckStatus::pass);
    // The other findings are kept: a stored, verified token still passes.
    EXPECT_EQ(result.checks[5].status, DoctorCheckStatus::pass);
    EXPECT_EQ(result.checks[6].status, DoctorCheckStatus::pass);

    // Running it again is harmless.
    auto again = DoctorAutoFix::applyIfNeeded(input(false), home.environment());
    // The input still claims unwritable storage, so the fix runs again and reports the same entry
    // even though the folders were already there.
    EXPECT_EQ(again.appliedFixes, result.appliedFixes);
    EXPECT_EQ(entries(home.root()), (std::vector<std::string>{"GrokSessions", "Scratch", "Setup"}));
}

TEST(DoctorAutoFix, ReportsAFolderItCannotCreate) {
    testing::TemporaryHome home;
    blockWithFile(home.root());
    auto result = DoctorReport::buildWithAutoFix(input(false), home.environment());
    EXPECT_TRUE(result.appliedFixes.empty());
    EXPECT_EQ(result.checks[3].status, DoctorCheckStatus::fail);
    EXPECT_EQ(result.checks[3].fixCommand, "quarryctl doctor --auto-fix --json");
    EXPECT_EQ(result.status, DoctorOverallStatus::blocked);

    // A subfolder that cannot be made ends the attempt; what was made before stays.
    fs::remove(home.root());
    // Creating the parent of the blocking file also brings back the root, so only this one
    // subfolder cannot be made.
    blockWithFile(home.root() / "GrokSessions");
    EXPECT_EQ(DoctorAutoFix::applyIfNeeded(input(false), home.environment()),
              (DoctorAutoFix::Outcome{false, {}}));
    // Setup exists and Scratch does not, so the folders are made in the order Setup, GrokSessions,
    // Scratch. The outcome lists no fix although Setup was created, because a fix is reported only
    // when all of them succeed.
    EXPECT_TRUE(fs::is_directory(home.root() / "Setup"));
    EXPECT_FALSE(fs::exists(home.root() / "Scratch"));
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
