/*
 * Drives the update user driver, its dismissal store, its controller and the update manager
 * without a network or a real installer. A scripted updater calls the driver as a real one would,
 * the driver sets the controller's state, and taps on the controller travel back as replies that
 * the updater records. Defaults, clock and address opener are substitutes held by each test, so
 * time moves only when a test advances it. The later tests put the manager on top and check what
 * it logs and which notice it shows when a check cannot run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quarry/Platform/Clock.h"
#include "Quarry/Platform/FakeUrlOpener.h"
#include "Quarry/Platform/FileUserDefaults.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Update/PackageManagedUpdater.h"
#include "Quarry/Update/ScriptedUpdater.h"
#include "Quarry/Update/UpdateManager.h"
#include "QuarryEngine/Platform/Files.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/AppProcess.h"
#include "tests/support/TemporaryHome.h"

// The update flow over the scripted updater: what the driver answers to each updater call, what
// the update button's controller then shows, and what the dismissal store keeps.
namespace quarry {
namespace {
namespace QUARRY_UNIT {

using namespace quarry::testing;
using Controller = UpdateAvailableController;

// Equals 2025-06-15T15:06:40Z, which the defaults file test expects to find in its JSON.
const Timestamp start = Timestamp::fromSeconds(1'750'000'000);

// The two version fields differ on purpose, "1.2" and "1.2.100" for offered("1.2"), so a test
// notices if the wrong one reaches the button or the dismissal store. Both are expected to use the
// display version.
OfferedUpdate offered(std::string version, bool critical = false) {
    OfferedUpdate update;
    update.displayVersion = version;
    update.version = version + ".100";
    update.title = "Faster feeds";
    update.critical = critical;
    return update;
}

// One driver with its scripted updater over defaults in memory and a clock that stands still.
struct Flow {
    // Members are built in the order written: the driver needs the three services above it, and
    // the updater needs the driver. Moving a line up would hand over something not yet
    // constructed.
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(start);
    std::shared_ptr<FakeUrlOpener> opener = std::make_shared<FakeUrlOpener>();
    UpdateUserDriver driver{UpdateDismissalStore(defaults), clock, opener};
    ScriptedUpdater updater{driver};

    Controller& controller() { return *driver.controller(); }
    // A postponement of `version` made `ago` seconds before the clock's time.
    void postponed(const std::string& version, double ago) {
        // Writes the two entries directly, as an earlier run would have left them. Both are
        // needed, because a version without a date does not snooze. Call this before the offer it
        // should affect.
        defaults->set(UpdateDismissalStore::lastDismissedVersionKey, version);
        defaults->set(UpdateDismissalStore::lastDismissedAtKey, start.addingSeconds(-ago));
    }
};

// The button as the user meets it, flattened to plain strings so that a case can list its
// expectation in one line.
struct Shown {
    std::string kind;
    std::string title;
    std::string help;
    std::string progress; // the percentage, or "spinner" while downloading without one
};

Shown shown(Controller& c) {
    Shown s{c.kind().toStdString(), c.buttonTitle().toStdString(), c.buttonHelp().toStdString(),
            ""};
    // Progress stays empty unless the controller shows any, which keeps "no progress" apart from
    // "progress of unknown size".
    if (c.showsProgress())
        s.progress = c.progressKnown() ? c.progressText().toStdString() : "spinner";
    return s;
}

// One scenario and everything observable after it. An expected reply list that is empty means that
// the updater got no answer, either because the offer is still open or because its reply was
// dropped.
struct FlowCase {
    const char* name;
    std::function<void(Flow&)> play;
    Controller::State state;
    // Answers to offers, in the order given.
    std::vector<UpdateChoice> updateReplies;
    // Answers to the updater's question whether to install a finished download.
    std::vector<UpdateChoice> readyReplies;
    // How often the updater was told that an error, a missing update or a finished installation
    // has been seen.
    int acknowledgements;
};

// Plays each scenario on a fresh flow and compares four things: the controller's final state, both
// reply lists and the acknowledgement count. Checking the replies matters as much as the state,
// since an updater left without an answer, or given two, would not show on the button.
TEST(UpdateUserDriver, AnswersEachUpdaterCallAndMirrorsItInTheController) {
    using C = Controller;
    const auto install = UpdateChoice::install;
    const auto dismiss = UpdateChoice::dismiss;
    const std::vector<FlowCase> cases = {
        {"found in the background",
         [](Flow& f) { f.updater.offer(offered("1.2"), false); },
         C::Available{"1.2", "Faster feeds"},
         {},
         {},
         0},
        {"found, postponed 2 hours ago, background check: dismissed at once, nothing shown",
         [](Flow& f) {
             // 7200 seconds lie well inside the 24 hour window of a normal update, so the driver
             // answers "dismiss" by itself, without a tap.
             f.postponed("1.2", 7200);
             f.updater.offer(offered("1.2"), false);
         },
         C::Idle{},
         {dismiss},
         {},
         0},
        {"found, postponed 2 hours ago, the user's own check: offered",
         [](Flow& f) {
             // The same postponement as above; only the second argument of offer() differs. A
             // check the user asked for overrides the snooze.
             f.postponed("1.2", 7200);
             f.updater.offer(offered("1.2"), true);
         },
         C::Available{"1.2", "Faster feeds"},
         {},
         {},
         0},
        {"critical, postponed a minute ago: offered",
         [](Flow& f) {
             // A critical update has no snooze window, so even 60 seconds after "Later" it is
             // offered again in the background.
             f.postponed("1.2", 60);
             f.updater.offer(offered("1.2", true), false);
         },
         C::Available{"1.2", "Faster feeds"},
         {},
         {},
         0},
        {"another version postponed: offered",
         [](Flow& f) {
             // A postponement covers just the version it names, so 1.1 does not silence 1.2.
             f.postponed("1.1", 60);
             f.updater.offer(offered("1.2"), false);
         },
         C::Available{"1.2", "Faster feeds"},
         {},
         {},
         0},
        {"Update tapped: installs, downloading without progress",
         [](Flow& f) {
             // The state changes on the tap itself, before the updater reports a download, and has
             // no fraction until a length is known.
             f.updater.offer(offered("1.2"), false);
             f.controller().update();
         },
         C::Downloading{"1.2", std::nullopt},
         {install},
         {},
         0},
        {"Later: dismissed, idle",
         [](Flow& f) {
             f.updater.offer(offered("1.2"), false);
             f.controller().onLater();
         },
         C::Idle{},
         {dismiss},
         {},
         0},
        {"two offers: the second replaces the first, whose reply is never called",
         [](Flow& f) {
             // The single "install" belongs to 1.3. An answer to the replaced offer would add a
             // second entry to the list.
             f.updater.offer(offered("1.2"), false);
             f.updater.offer(offered("1.3"), false);
             f.controller().update();
         },
         C::Downloading{"1.3", std::nullopt},
         {install},
         {},
         0},
        {"no update after the user's own check: it says so, acknowledged at once",
         [](Flow& f) {
             // Compare the next case: the same noUpdate() ends in idle when no user is waiting for
             // an answer. The offer made in between is replaced by the notice and stays
             // unanswered.
             f.driver.userInitiatedCheckStarted([] {});
             f.updater.offer(offered("1.2"), true);
             f.updater.noUpdate();
         },
         C::Notice{"Quarry is up to date"},
         {},
         {},
         1},
        {"no update in the background: idle, acknowledged at once",
         [](Flow& f) { f.updater.noUpdate(); },
         C::Idle{},
         {},
         {},
         1},
        {"error: Retry update, not yet acknowledged",
         [](Flow& f) { f.updater.error("The feed could not be reached"); },
         C::Error{"The feed could not be reached"},
         {},
         {},
         0},
        {"error, Retry tapped twice: acknowledged once, idle",
         [](Flow& f) {
             // The first tap acknowledges the error and returns to idle; the second finds nothing
             // pending. An acknowledgement sent twice would make the count 2.
             f.updater.error("boom");
             f.controller().update();
             f.controller().update();
         },
         C::Idle{},
         {},
         {},
         1},
        {"error, then Later: acknowledged, idle",
         [](Flow& f) {
             f.updater.error("boom");
             f.controller().onLater();
         },
         C::Idle{},
         {},
         {},
         1},
        {"download of unknown length: spinner throughout",
         [](Flow& f) {
             // No expected length is announced, so the 1000 bytes received cannot be turned into a
             // fraction and the state keeps nullopt.
             f.updater.offer(offered("1.2"), false);
             f.driver.downloadStarted([] {});
             f.driver.downloadDataReceived(500);
             f.driver.downloadDataReceived(500);
         },
         C::Downloading{"1.2", std::nullopt},
         {},
         {},
         0},
        {"download of known length: the fraction",
         [](Flow& f) {
             // 250 of 1000 bytes give 0.25.
             f.updater.offer(offered("1.2"), false);
             f.driver.downloadStarted([] {});
             f.driver.expectedDownloadLength(1000);
             f.driver.downloadDataReceived(250);
         },
         C::Downloading{"1.2", 0.25},
         {},
         {},
         0},
        {"more bytes than announced: stays at 1",
         [](Flow& f) {
             // 1800 of 1000 bytes would be 1.8; the driver limits the fraction to 1.
             f.updater.offer(offered("1.2"), false);
             f.driver.downloadStarted([] {});
             f.driver.expectedDownloadLength(1000);
             f.driver.downloadDataReceived(900);
             f.driver.downloadDataReceived(900);
         },
         C::Downloading{"1.2", 1.0},
         {},
         {},
         0},
        {"a new download starts counting again",
         [](Flow& f) {
             // The second start forgets the expected length as well as the bytes counted. Had the
             // length of 100 survived, the 10 new bytes would show as a fraction instead of
             // nullopt.
             f.updater.offer(offered("1.2"), false);
             f.driver.downloadStarted([] {});
             f.driver.expectedDownloadLength(100);
             f.driver.downloadDataReceived(100);
             f.driver.downloadStarted([] {});
             f.driver.downloadDataReceived(10);
         },
         C::Downloading{"1.2", std::nullopt},
         {},
         {},
         0},
        {"extraction at 0.5 after a download at 1: the extraction's fraction, unclamped",
         [](Flow& f) {
             // The download ends at 10 of 10 bytes, a fraction of 1. Extraction then sets its own
             // value, so the shown progress may go back, here from 1 to 0.5.
             f.updater.offer(offered("1.2"), false);
             f.driver.downloadStarted([] {});
             f.driver.expectedDownloadLength(10);
             f.driver.downloadDataReceived(10);
             f.driver.extractionStarted();
             f.driver.extractionProgress(0.5);
         },
         C::Downloading{"1.2", 0.5},
         {},
         {},
         0},
        {"ready to install: installs at once, without asking",
         [](Flow& f) {
             // The tap on the offer counts as consent for the whole installation, so the second
             // question is answered without another tap.
             f.updater.offer(offered("1.2"), false);
             f.controller().update();
             f.updater.readyToInstall();
         },
         C::Downloading{"1.2", std::nullopt},
         {install},
         {install},
         0},
        {"installing: spinner",
         [](Flow& f) {
             // Installing has no measurable progress, so the 0.9 left from extraction must give
             // way to nullopt.
             f.updater.offer(offered("1.2"), false);
             f.driver.extractionProgress(0.9);
             f.driver.installing(false, [] {});
         },
         C::Downloading{"1.2", std::nullopt},
         {},
         {},
         0},
        {"installed and relaunched: idle, acknowledged at once",
         [](Flow& f) {
             // The whole path: one tap, then two install replies and one acknowledgement, with the
             // controller back at idle.
             f.updater.offer(offered("1.2"), false);
             f.controller().update();
             f.updater.readyToInstall();
             f.updater.installed();
         },
         C::Idle{},
         {install},
         {install},
         1},
        {"installation dismissed: idle, and the dropped reply is never called",
         [](Flow& f) {
             f.updater.offer(offered("1.2"), false);
             f.driver.dismissInstallation();
             f.controller().update();
         },
         C::Downloading{"1.2", std::nullopt},
         {},
         {},
         0},
        {"error dismissed: the dropped acknowledgement is never called",
         [](Flow& f) {
             // Dismissing discards the pending acknowledgement, so the tap that follows has
             // nothing left to call.
             f.updater.error("boom");
             f.driver.dismissInstallation();
             f.controller().update();
         },
         C::Idle{},
         {},
         {},
         0},
        {"release notes and focus change nothing",
         [](Flow& f) {
             f.updater.offer(offered("1.2"), false);
             f.driver.releaseNotesDownloaded("<p>notes</p>");
             f.driver.releaseNotesFailed("no notes");
             f.driver.updateBroughtToFocus();
         },
         C::Available{"1.2", "Faster feeds"},
         {},
         {},
         0},
    };
    // A new Flow for each case keeps stored dismissals, replies and counters from leaking into the
    // next one.
    for (const auto& c : cases) {
        Flow f;
        c.play(f);
        EXPECT_EQ(f.controller().state(), c.state) << c.name;
        EXPECT_EQ(f.updater.updateReplies, c.updateReplies) << c.name;
        EXPECT_EQ(f.updater.readyReplies, c.readyReplies) << c.name;
        EXPECT_EQ(f.updater.acknowledgements, c.acknowledgements) << c.name;
    }
}

// Checks the texts derived from a state, not the state itself: title, help and progress for each
// kind of offer, for an error and for a running download.
TEST(UpdateUserDriver, TheButtonNamesTheVersionItInstallsAndReadsRetryOnAnyError) {
    struct Case {
        std::function<void(Flow&)> play;
        Shown expected;
    };
    // Has no display version, so the help text falls back to the plain version, "2.0.1".
    OfferedUpdate bare;
    bare.version = "2.0.1";
    // Has neither version, so the help text says "the latest version" instead of leaving a gap.
    OfferedUpdate nameless;
    const std::vector<Case> cases = {
        {[](Flow&) {}, {"idle", "", "", ""}},
        {[](Flow& f) { f.updater.offer(offered("1.2"), false); },
         {"available", "Update", "Install Quarry 1.2 and relaunch", ""}},
        {[&](Flow& f) { f.updater.offer(bare, false); },
         {"available", "Update", "Install Quarry 2.0.1 and relaunch", ""}},
        {[&](Flow& f) { f.updater.offer(nameless, false); },
         {"available", "Update", "Install Quarry the latest version and relaunch", ""}},
        {[](Flow& f) { f.updater.error("No update source is configured."); },
         {"error", "Retry update",
          "Updating didn't finish — try again\nNo update source is configured.", ""}},
        {[](Flow& f) {
             // While downloading the title and help are empty, since progress takes the button's
             // place.
             f.updater.offer(offered("1.2"), false);
             f.driver.downloadStarted([] {});
         },
         {"downloading", "", "", "spinner"}},
    };
    for (const auto& c : cases) {
        Flow f;
        c.play(f);
        const auto s = shown(f.controller());
        EXPECT_EQ(s.kind, c.expected.kind);
        EXPECT_EQ(s.title, c.expected.title);
        EXPECT_EQ(s.help, c.expected.help);
        EXPECT_EQ(s.progress, c.expected.progress);
    }
    Flow untitled;
    OfferedUpdate noTitle = offered("1.2");
    // An empty title is replaced by a stock sentence, so an offer does not reach the view without
    // a description.
    noTitle.title = "";
    untitled.updater.offer(noTitle, false);
    EXPECT_EQ(untitled.controller().state(),
              Controller::State(Controller::Available{
                  "1.2", "Your monitors, leads, and voice stay on this computer."}));
}

// The permission request is answered straight away by the driver: automatic checks yes, automatic
// downloads and system profile no. The button stays idle, as the user is not asked.
TEST(UpdateUserDriver, AnswersThePermissionRequestAndKeepsTheCheckState) {
    Flow f;
    f.updater.askPermission();
    ASSERT_EQ(f.updater.permissions.size(), 1u);
    EXPECT_TRUE(f.updater.permissions[0].automaticChecks);
    EXPECT_FALSE(f.updater.permissions[0].automaticDownloading);
    EXPECT_FALSE(f.updater.permissions[0].sendSystemProfile);
    EXPECT_EQ(f.controller().kind(), "idle");

    int cancelled = 0;
    // The flag is set when the user's check starts and has to be cleared when the check ends, here
    // by an error. If it stayed set, a later background result would be treated as an answer to
    // the user.
    f.driver.userInitiatedCheckStarted([&] { ++cancelled; });
    EXPECT_TRUE(f.driver.userInitiatedCheck());
    f.updater.error("boom");
    EXPECT_FALSE(f.driver.userInitiatedCheck());
    // The driver keeps the cancellation callback while a download runs. Dismissing lets go of it
    // without calling it, and the count of both callbacks stays at 0.
    f.driver.downloadStarted([&] { ++cancelled; });
    f.driver.dismissInstallation();
    EXPECT_FALSE(f.driver.hasDownloadCancellation());
    EXPECT_EQ(cancelled, 0); // the app offers no cancel
}

TEST(UpdateUserDriver, WhatsNewOpensTheReleaseNotesElseTheInformationAddress) {
    // The two addresses an update can carry and what the opener should have received.
    struct Case {
        std::optional<std::string> notes, information;
        std::vector<std::string> opened;
    };
    const std::vector<Case> cases = {
        {"https://example.com/notes", "https://example.com/info", {"https://example.com/notes"}},
        {std::nullopt, "https://example.com/info", {"https://example.com/info"}},
        {std::nullopt, std::nullopt, {}},
    };
    // The release notes come first, the information address is the fallback, and with neither the
    // opener is not called. In all three cases the offer stays on the button, because reading
    // about an update does not answer it.
    for (const auto& c : cases) {
        Flow f;
        auto update = offered("1.2");
        update.releaseNotesAddress = c.notes;
        update.informationAddress = c.information;
        f.updater.offer(update, false);
        f.controller().onWhatsNew();
        EXPECT_EQ(f.opener->opened, c.opened);
        EXPECT_EQ(f.controller().kind(), "available");
    }
}

// The window depends on the priority of the update now asked about: 24 hours for normal, 6 hours
// for important, none for critical. The store is given the current time as an argument, so this
// test needs no clock.
TEST(UpdateDismissalStore, SnoozesAPostponedVersionForItsPrioritysWindow) {
    struct Case {
        const char* dismissed;
        double ago; // seconds before now
        const char* asked;
        UpdatePriority priority;
        bool snoozed;
    };
    const auto normal = UpdatePriority::normal;
    const auto important = UpdatePriority::important;
    const auto critical = UpdatePriority::critical;
    // The windows end exactly on the hour. For normal, 86340 seconds still snooze and 86400 do
    // not; for important, 21599 do and 21600 do not. Versions are compared as exact text: a newer
    // one, an older one and one with a trailing space all fail to match.
    const std::vector<Case> cases = {
        {"1.2", 23 * 3600 + 59 * 60, "1.2", normal, true},
        {"1.2", 24 * 3600, "1.2", normal, false},
        {"1.2", 30 * 3600, "1.2", normal, false},
        {"1.2", 6 * 3600 - 1, "1.2", important, true},
        {"1.2", 6 * 3600, "1.2", important, false},
        {"1.2", 0, "1.2", critical, false},
        {"1.2", -3600, "1.2", normal, true}, // a dismissal dated in the future
        {"1.2", 60, "1.3", normal, false},
        {"1.3", 60, "1.2", normal, false},
        {"1.2", 60, "1.2 ", normal, false},
    };
    for (const auto& c : cases) {
        auto defaults = std::make_shared<MemoryUserDefaults>();
        UpdateDismissalStore store(defaults);
        // Subtracting a negative age puts the dismissal after the start time, so -3600 means one
        // hour ahead.
        store.recordDismissal(c.dismissed, start.addingSeconds(-c.ago));
        EXPECT_EQ(store.isSnoozed(c.asked, c.priority, start), c.snoozed)
            << c.dismissed << " " << c.ago << " " << c.asked << " " << rawValue(c.priority);
    }
}

// Both entries must be present and have the right type. Each step below leaves one thing wrong,
// and in each the update is offered, so damaged defaults cannot hide an update.
TEST(UpdateDismissalStore, AMissingOrMistypedEntryNeverSnoozes) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    UpdateDismissalStore store(defaults);
    EXPECT_FALSE(store.isSnoozed("1.2", UpdatePriority::normal, start));
    defaults->set(UpdateDismissalStore::lastDismissedVersionKey, "1.2");
    EXPECT_FALSE(store.isSnoozed("1.2", UpdatePriority::normal, start)); // no date
    // The text would parse as a date, but the store expects a real date value and does not
    // convert.
    defaults->set(UpdateDismissalStore::lastDismissedAtKey, std::string("2025-06-15T00:00:00Z"));
    EXPECT_FALSE(store.isSnoozed("1.2", UpdatePriority::normal, start)); // a string, not a date
    // The date is valid from here on, so the version entry is the one thing left wrong.
    defaults->set(UpdateDismissalStore::lastDismissedAtKey, start);
    // Asked for as "12" below, the number would match if it were turned into text.
    defaults->set(UpdateDismissalStore::lastDismissedVersionKey, std::int64_t(12));
    EXPECT_FALSE(store.isSnoozed("12", UpdatePriority::normal, start)); // a number, not a text
}

// Reads the file behind the defaults to pin down its layout. The keys are spelled out here instead
// of taken from the store's constants, so that renaming a constant, which would orphan the entries
// users already have, fails the test.
TEST(UpdateDismissalStore, KeepsItsKeysInTheUserDefaultsFile) {
    TemporaryHome home;
    // Pointing XDG_CONFIG_HOME into the temporary home keeps the test away from the real user's
    // settings and fixes the path read below.
    auto defaults = std::make_shared<FileUserDefaults>(FileUserDefaults::standard(
        home.environment().with("XDG_CONFIG_HOME", (home.base() / "config").string())));
    UpdateDismissalStore store(defaults);
    const auto file = home.base() / "config" / "Quarry" / "defaults.json";

    store.markShown("1.2");
    store.recordDismissal("1.2", start);
    // The file is read right after the calls, with no flush or close in between, so both writes
    // must already be on disk.
    const auto saved = boost::json::parse(Files::read(file).bytes).as_object();
    EXPECT_EQ(saved.at("com.quarry.appUpdate.lastShownVersion"), "1.2");
    EXPECT_EQ(saved.at("com.quarry.appUpdate.lastDismissedVersion"), "1.2");
    // A date is stored as an object with a "$date" member, which sets it apart from ordinary text.
    EXPECT_EQ(saved.at("com.quarry.appUpdate.lastDismissedAt"),
              boost::json::parse(R"({"$date": "2025-06-15T15:06:40Z"})"));
    // Another process reads what this one wrote.
    EXPECT_TRUE(UpdateDismissalStore(std::make_shared<FileUserDefaults>(file))
                    .isSnoozed("1.2", UpdatePriority::normal, start.addingSeconds(3600)));

    // Clearing names a version and leaves a dismissal of another one alone, so 1.3 does not wipe
    // the postponement of 1.2.
    store.clearDismissal("1.3");
    EXPECT_EQ(defaults->string("com.quarry.appUpdate.lastDismissedVersion"), "1.2");
    store.clearDismissal("1.2");
    EXPECT_FALSE(defaults->value("com.quarry.appUpdate.lastDismissedVersion"));
    EXPECT_FALSE(defaults->value("com.quarry.appUpdate.lastDismissedAt"));
    // The record of what was last shown outlives the dismissal.
    EXPECT_EQ(defaults->string("com.quarry.appUpdate.lastShownVersion"), "1.2");
}

// Follows one version through the store: shown, postponed, snoozed, offered again, and forgotten
// once installed.
TEST(UpdateUserDriver, PostponingRemembersTheVersionAndInstallingItForgetsIt) {
    Flow f;
    f.updater.offer(offered("1.2"), false);
    EXPECT_EQ(f.defaults->string(UpdateDismissalStore::lastShownVersionKey), "1.2");
    f.controller().onLater();
    EXPECT_EQ(f.defaults->string(UpdateDismissalStore::lastDismissedVersionKey), "1.2");
    EXPECT_EQ(f.defaults->date(UpdateDismissalStore::lastDismissedAtKey), start);

    // The next background check a day less a minute later leaves it alone; a day later offers it.
    f.clock->advance(24 * 3600 - 60);
    // 86340 seconds after "Later" the driver dismisses this offer by itself. That must not renew
    // the stored date: if it did, the offer 60 seconds later would count as postponed a minute ago
    // and stay hidden.
    f.updater.offer(offered("1.2"), false);
    EXPECT_EQ(f.controller().kind(), "idle");
    // Now exactly 86400 seconds have passed, the first moment outside the window.
    f.clock->advance(60);
    f.updater.offer(offered("1.2"), false);
    EXPECT_EQ(f.controller().kind(), "available");

    f.controller().update();
    f.updater.readyToInstall();
    f.updater.installed();
    EXPECT_FALSE(f.defaults->value(UpdateDismissalStore::lastDismissedVersionKey));
    EXPECT_FALSE(f.defaults->value(UpdateDismissalStore::lastDismissedAtKey));
}

// The bar's width is 40 times the progress, kept between 2.4 and 40: 0.995 gives 39.8, 0.03 is
// raised to 2.4, and 1.5 stops at 40. The text is rounded but not limited, so 1.5 reads "150%" and
// -0.2 reads "-20%". NaN, the infinities and very large finite numbers count as unknown, with no
// text and no fill.
TEST(ProgressPill, DrawsTheBarAndPercentageOrTheSpinner) {
    struct Case {
        double progress;
        bool known;
        std::string text;
        double fill;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0.03, true, "3%", 2.4},     {0.06, true, "6%", 2.4},   {0.5, true, "50%", 20},
        {0.995, true, "100%", 39.8}, {1.0, true, "100%", 40},   {1.5, true, "150%", 40},
        {0.0, true, "0%", 2.4},      {-0.2, true, "-20%", 2.4}, {std::nan(""), false, "", 0},
        {inf, false, "", 0},         {-inf, false, "", 0},      {1e300, false, "", 0},
        {-1e300, false, "", 0},      {9.3e16, false, "", 0},
    };
    for (const auto& c : cases) {
        Controller controller;
        controller.setState(Controller::Downloading{"1.2", c.progress});
        // True even where the progress is unknown, since the spinner is shown then.
        EXPECT_TRUE(controller.showsProgress()) << c.progress;
        EXPECT_EQ(controller.progressKnown(), c.known) << c.progress;
        EXPECT_EQ(controller.progressText().toStdString(), c.text) << c.progress;
        EXPECT_DOUBLE_EQ(controller.progressFill(), c.fill) << c.progress;
    }
    // A missing progress must look the same as an unusable number.
    Controller spinning;
    spinning.setState(Controller::Downloading{"1.2", std::nullopt});
    EXPECT_FALSE(spinning.progressKnown());
    EXPECT_EQ(spinning.progressText(), "");
}

TEST(UpdateAvailableController, StatesAreEqualByCaseAndPayload) {
    using C = Controller;
    EXPECT_EQ(C::State(C::Downloading{"1", std::nullopt}),
              C::State(C::Downloading{"1", std::nullopt}));
    // A download at zero is not the same as one without a known length: the first draws a bar, the
    // second a spinner.
    EXPECT_NE(C::State(C::Downloading{"1", 0.0}), C::State(C::Downloading{"1", std::nullopt}));
    EXPECT_EQ(C::State(C::Downloading{"1", 0.5}), C::State(C::Downloading{"1", 0.5}));
    EXPECT_NE(C::State(C::Available{"1", "a"}), C::State(C::Available{"1", "b"}));
    EXPECT_NE(C::State(C::Error{""}), C::State(C::Idle{}));

    // Observers hear of a change only.
    C controller;
    // A new controller is already idle, so of the three calls below just the first Error changes
    // the state and emits the signal. That relies on the equality checked above.
    SignalLog log;
    log.watch(&controller, &C::stateChanged, "state");
    controller.setState(C::Idle{});
    controller.setState(C::Error{"x"});
    controller.setState(C::Error{"x"});
    EXPECT_EQ(log.count("state"), 1u);
}

// The manager over a scripted updater that the test keeps a hand on, and its log.
struct ManagedFlow {
    // Borrowed from the manager, which owns the updater; valid as long as the manager lives. This
    // and the log stand before the manager because its constructor already runs the factory, and a
    // later initialiser would reset the pointer. The lambdas hold the address of this object, so
    // it must not be copied or moved.
    ScriptedUpdater* updater = nullptr;
    std::vector<std::string> entries;
    UpdateManager manager{std::make_unique<UpdateUserDriver>(
                              UpdateDismissalStore(std::make_shared<MemoryUserDefaults>()),
                              std::make_shared<FakeClock>(start),
                              std::make_shared<FakeUrlOpener>()),
                          [this](UpdateDriverCalls& driver) {
                              auto made = std::make_unique<ScriptedUpdater>(driver);
                              // The raw pointer is taken before ownership passes to the manager
                              // with the return.
                              updater = made.get();
                              return made;
                          },
                          [this](const std::string& category, const std::string& message) {
                              entries.push_back(category + ": " + message);
                          }};
    std::vector<std::string> log() { return entries; }
};

// Covers a start that works and one that fails. A failed start is logged and leaves the button
// idle; the reason appears there once the user asks for a check.
TEST(UpdateManager, StartsTheUpdaterOverItsOwnDriverAndLogsTheOutcome) {
    ManagedFlow ok;
    ok.manager.start();
    EXPECT_EQ(ok.updater->starts, 1);
    EXPECT_EQ(ok.log(),
              std::vector<std::string>{
                  "UpdateManager: Quarry: the updater started with the app's own user driver"});

    ManagedFlow failing;
    // Can be set before start(), because the updater exists as soon as the manager is built.
    failing.updater->startFailure = "No update source is configured.";
    failing.manager.start();
    EXPECT_EQ(failing.log(),
              std::vector<std::string>{"UpdateManager: Quarry: the updater failed to start "
                                       "— No update source is configured."});
    EXPECT_EQ(failing.manager.userDriver().controller()->kind(), "idle");
    // With no source, the user's check says there is none instead of nothing at all.
    failing.updater->canCheck = false;
    failing.manager.checkForUpdates();
    EXPECT_EQ(failing.manager.userDriver().controller()->kind(), "notice");
    const auto* notice = failing.manager.userDriver().controller();
    // The title is the failure message without its final full stop.
    EXPECT_EQ(notice->buttonTitle(), "No update source is configured");
    // It names the next step, is not drawn as an offer, and says that a tap puts it away.
    EXPECT_EQ(notice->buttonHelp(),
              "Update Quarry the way you installed it, or name an update feed in "
              "QUARRY_UPDATE_FEED with its key in QUARRY_UPDATE_KEY.\nClick to dismiss.");
    EXPECT_TRUE(notice->dismissible());
    EXPECT_NE(notice->buttonTone(), "accent");
    EXPECT_EQ(notice->buttonTextTone(), "textPrimary");
    // update() is what a tap calls. On a notice it installs nothing and just returns to idle.
    failing.manager.userDriver().controller()->update();
    EXPECT_EQ(notice->kind(), "idle");
    EXPECT_FALSE(notice->showsButton());
}

TEST(UpdateManager, ChecksOnlyWhenTheUpdaterCan) {
    ManagedFlow flow;
    // Acts as an updater that finds 1.2 whenever the manager asks it to check.
    flow.updater->onCheck = [](ScriptedUpdater& u) {
        u.driver().userInitiatedCheckStarted([] {});
        u.offer(offered("1.2"), true);
    };
    // With canCheck off the manager must not call the updater at all; it logs the refusal and puts
    // a notice on the button.
    flow.updater->canCheck = false;
    flow.manager.checkForUpdates();
    EXPECT_EQ(flow.updater->checks, 0);
    EXPECT_EQ(flow.log(), std::vector<std::string>{"UpdateManager: Quarry: a check for updates was "
                                                   "requested, but the updater cannot check yet"});
    // A check that cannot run says why on the update button.
    EXPECT_EQ(flow.manager.userDriver().controller()->buttonTitle(),
              "A check for updates is under way");
    // The same manager can check as soon as the updater allows it, and the offer then takes the
    // place of the notice.
    flow.updater->canCheck = true;
    flow.manager.checkForUpdates();
    EXPECT_EQ(flow.updater->checks, 1);
    EXPECT_EQ(flow.manager.userDriver().controller()->kind(), "available");
}

TEST(UpdateManager, APackageManagedInstallOffersNothingAndSaysWhoUpdatesIt) {
    std::vector<std::string> entries;
    auto driver = std::make_unique<UpdateUserDriver>(
        UpdateDismissalStore(std::make_shared<MemoryUserDefaults>()),
        std::make_shared<FakeClock>(start), std::make_shared<FakeUrlOpener>());
    // Taken before the driver is moved into the manager. Moving a unique_ptr leaves the object
    // where it is, so the reference stays good while the manager owns the driver.
    UpdateUserDriver& shown = *driver;
    UpdateManager manager(
        std::move(driver),
        [&shown](UpdateDriverCalls&) -> std::unique_ptr<Updater> {
            // Built over the concrete driver, so the interface reference passed to the factory
            // goes unused.
            return std::make_unique<PackageManagedUpdater>(shown);
        },
        [&entries](const std::string&, const std::string& message) { entries.push_back(message); });
    manager.start();
    EXPECT_EQ(entries, std::vector<std::string>{"Quarry: updates come from the package manager — "
                                                "Quarry is updated by your package manager"});
    auto* controller = manager.userDriver().controller();
    EXPECT_EQ(controller->kind(), "idle");
    EXPECT_FALSE(controller->showsButton());

    // "Check for Updates…" shows the message on the button, with no offer behind it; a tap
    // only dismisses it, and a later check shows it again.
    manager.checkForUpdates();
    EXPECT_EQ(controller->kind(), "notice");
    EXPECT_EQ(controller->buttonTitle(), "Quarry is updated by your package manager");
    EXPECT_FALSE(controller->showsProgress());
    // There is no offer behind the notice, so the tap starts no download and the controller goes
    // to idle, not to downloading.
    controller->update();
    EXPECT_EQ(controller->kind(), "idle");
    manager.checkForUpdates();
    EXPECT_EQ(controller->kind(), "notice");
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry
