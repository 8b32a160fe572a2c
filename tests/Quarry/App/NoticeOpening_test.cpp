#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>

#include <QtCore/QStandardPaths>

#include "Quarry/App/AppShellModel.h"
#include "Quarry/App/LeadNoticeOpener.h"
#include "Quarry/Background/LeadNotifier.h"
#include "Quarry/Inbox/LeadInboxViewModel.h"
#include "Quarry/Monitors/MonitorsViewModel.h"
#include "Quarry/Platform/AsyncBridge.h"
#include "Quarry/Platform/MemoryUserDefaults.h"
#include "Quarry/Platform/NotificationBus.h"
#include "Quarry/Platform/SystemNotificationCenter.h"
#include "QuarryEngine/Platform/CommandLineNotificationCenter.h"
#include "tests/Quarry/AppTestSupport.h"
#include "tests/Quarry/support/FakeNotificationServer.h"
#include "tests/Quarry/support/PrivateSessionBus.h"
#include "tests/QuarryEngine/BackendLeads/LeadsFixture.h"

namespace quarry::testing {
namespace {
namespace QUARRY_UNIT {

// The window's screens over a fresh home with one lead ("1001", of monitor "m1") and the
// notifier over the desktop's centre, on a session bus of the test's own where a fake server
// answers; the notifier's centre is handed the bus's address as the app hands it its
// environment. The bus lives as long as the suite: the process keeps its connection to it.
class NoticeOpening : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
        bus_ = new PrivateSessionBus;
    }
    static void TearDownTestSuite() {
        delete bus_;
        bus_ = nullptr;
    }

    void SetUp() override {
        if (!bus_) GTEST_SKIP() << "no dbus-daemon on this machine";
        ASSERT_FALSE(bus_->address.isEmpty()) << "the private bus did not start";
        const QuarryEnvironment environment(
            {{"DBUS_SESSION_BUS_ADDRESS", bus_->address.toStdString()}});
        server = std::make_unique<FakeNotificationServer>(bus_->address);
        ASSERT_TRUE(server->registered);
        const auto bus = NotificationBus::connection(environment);
        ASSERT_TRUE(bus && bus->isConnected());

        savedMonitor(*fixture.leadStore, "m1", "Design");
        savedMonitor(*fixture.leadStore, "m2", "Hiring");
        seedLead(*fixture.leadStore, "m1", {"1001", "ana", "who makes widgets?", 5000}, 6000);
        defaults->set(SystemNotificationCenter::authorizationKey, std::string("authorized"));
        notifier = std::make_unique<LeadNotifier>(
            std::make_shared<SystemNotificationCenter>(defaults, environment));
        notifier->refreshStatus();
        ASSERT_TRUE(waitUntil([&] { return notifier->statusName() == "authorized"; }));

        inbox = std::make_unique<LeadInboxViewModel>(fixture.backend(), clock);
        monitors =
            std::make_unique<MonitorsViewModel>(MonitorsViewModel::Live{}, fixture.backend());
        opener = std::make_unique<LeadNoticeOpener>(
            LeadNoticeOpener::Screens{&shell, inbox.get(), monitors.get(), [this] { ++raised; }});
        opener->follow(*notifier);
        QObject::connect(notifier.get(), &LeadNotifier::openRequested, [this] { ++opened; });
    }

    // The server's notices once there are `count` and the notifier has heard the server's
    // numbers: a press on a notice whose number it does not know yet is another program's.
    std::vector<FakeNotificationServer::Notice> noticesOnceThere(std::size_t count) {
        EXPECT_TRUE(
            waitUntil([&] { return server->notices().size() >= count; }, std::chrono::seconds(10)));
        EXPECT_TRUE(AsyncBridge::pool().waitForIdle(std::chrono::seconds(10)));
        return server->notices();
    }

    static inline PrivateSessionBus* bus_ = nullptr;
    BackendFixture fixture;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(sinceEpoch(10'000));
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<FakeNotificationServer> server;
    std::unique_ptr<LeadNotifier> notifier;
    AppShellModel shell;
    std::unique_ptr<LeadInboxViewModel> inbox;
    std::unique_ptr<MonitorsViewModel> monitors;
    std::unique_ptr<LeadNoticeOpener> opener;
    int raised = 0;
    int opened = 0;
};

TEST_F(NoticeOpening, OpenShowsTheOneLeadAndANoticeOfSeveralReplacesItAndShowsTheMonitor) {
    // The user left the inbox on another monitor's leads and is on another tab.
    inbox->setSourceMonitorIdText("m2");
    inbox->reload();
    ASSERT_TRUE(waitUntil([&] { return !inbox->isLoading(); }));
    ASSERT_TRUE(inbox->leadIds().empty());
    shell.selectTab(AppTab::usage);

    notifier->notifyNewLeads(1, "Design", "m1", "1001");
    auto notices = noticesOnceThere(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].appName, "Quarry");
    EXPECT_EQ(notices[0].replacesId, 0u);
    EXPECT_EQ(notices[0].summary, "1 new lead on X");
    EXPECT_EQ(notices[0].actions, (QStringList{"default", "Open", "open", "Open"}));
    EXPECT_EQ(notices[0].hints.value("desktop-entry").toString(), "com.quarry.Quarry");

    // Another program's notice is not ours to open.
    server->invoke(notices[0].id + 100, "open");
    server->invoke(notices[0].id, "open");
    ASSERT_TRUE(
        waitUntil([&] { return shell.tab() == AppTab::leadInbox; }, std::chrono::seconds(10)));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(raised, 1);
    // The inbox lists on a worker before it selects the lead.
    ASSERT_TRUE(waitUntil([&] { return inbox->selectedLeadIdText() == "1001"; }));
    ASSERT_TRUE(waitUntil([&] { return !inbox->detailView().isEmpty(); }));
    EXPECT_EQ(inbox->sourceMonitorIdText(), "");
    EXPECT_FALSE(inbox->detailView().isEmpty());

    // Three more of the same monitor: the notice on screen is replaced, and now opens the feed.
    notifier->notifyNewLeads(3, "Design", "m1", "1002");
    notices = noticesOnceThere(2);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].replacesId, notices[0].id);
    EXPECT_EQ(notices[1].summary, "3 new leads on X");
    server->invoke(notices[1].id, "default");
    ASSERT_TRUE(
        waitUntil([&] { return shell.tab() == AppTab::monitors; }, std::chrono::seconds(10)));
    EXPECT_EQ(monitors->selectedMonitorIdText(), "m1");
    EXPECT_EQ(opened, 2);

    // Another monitor's notice stands beside it.
    notifier->notifyNewLeads(2, "Hiring", "m2");
    notices = noticesOnceThere(3);
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[2].replacesId, 0u);
    // A dismissed notice is not replaced. Signals of one sender arrive in order, so once the
    // second monitor's notice has opened, the dismissal has been heard.
    server->dismiss(notices[1].id);
    server->invoke(notices[2].id, "open");
    ASSERT_TRUE(waitUntil([&] { return opened == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(monitors->selectedMonitorIdText(), "m2");
    notifier->notifyNewLeads(1, "Design", "m1", "1001");
    notices = noticesOnceThere(4);
    ASSERT_EQ(notices.size(), 4u);
    EXPECT_EQ(notices[3].replacesId, 0u);
}

TEST_F(NoticeOpening, AServerThatRendersMarkupGetsEscapedTextAndEveryNoticeNamesItsIcon) {
    server->advertise({"actions", "body", "body-markup"});
    notifier->notifyNewLeads(1, "R&D <Design> hires", "m1", "1001");
    auto notices = noticesOnceThere(1);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body,
              "R&amp;D &lt;Design&gt; hires just caught someone worth replying to.");
    EXPECT_EQ(notices[0].appIcon, "quarry");
    EXPECT_EQ(notices[0].hints.value("desktop-entry").toString(), "com.quarry.Quarry");
    EXPECT_EQ(notices[0].hints.value("urgency").toInt(), 1);
    EXPECT_EQ(notices[0].hints.value("category").toString(), "im.received");

    // A server that shows plain text gets the text as written.
    server->advertise({"actions", "body"});
    const QuarryEnvironment environment(
        {{"DBUS_SESSION_BUS_ADDRESS", bus_->address.toStdString()}});
    SystemNotificationCenter plain(defaults, environment);
    // Posted off the main thread, whose event loop the server answers on.
    std::optional<std::string> refused;
    std::jthread post([&] {
        refused = plain.add({"n2", "R&D <Design>", "\"Tom's\" <b>post</b>"});
    });
    notices = noticesOnceThere(2);
    post.join();
    ASSERT_FALSE(refused) << *refused;
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].summary, "R&D <Design>");
    EXPECT_EQ(notices[1].body, "\"Tom's\" <b>post</b>");
    EXPECT_EQ(notices[1].appIcon, "quarry");
}

// The command line's pass has no Qt: its notices reach the same server through sd-bus, with no
// helper program, escaped for one that renders markup, with the same icon and hints.
TEST_F(NoticeOpening, TheCommandLinesNoticesReachTheServerEscapedWithTheirIcon) {
    const QuarryEnvironment environment(
        {{"DBUS_SESSION_BUS_ADDRESS", bus_->address.toStdString()}, {"PATH", "/nowhere"}});
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup);
        server->advertise(markup ? QStringList{"actions", "body", "body-markup"}
                                 : QStringList{"actions", "body"});
        CommandLineNotificationCenter center(*defaults, environment);
        EXPECT_EQ(center.authorizationStatus(), NotificationAuthorization::authorized);
        std::optional<std::string> refused;
        std::jthread post([&] {
            refused = center.add({"n", "R&D <Design> \"hires\"", "it's\nhere"});
        });
        const auto notices = noticesOnceThere(markup ? 1 : 2);
        post.join();
        ASSERT_FALSE(refused) << *refused;
        const auto& notice = notices.back();
        EXPECT_EQ(notice.appName, "Quarry");
        EXPECT_EQ(notice.appIcon, "quarry");
        EXPECT_EQ(notice.summary,
                  markup ? "R&amp;D &lt;Design&gt; &quot;hires&quot;" : "R&D <Design> \"hires\"");
        EXPECT_EQ(notice.body, markup ? "it&#39;s\nhere" : "it's\nhere");
        EXPECT_EQ(notice.hints.value("desktop-entry").toString(), "com.quarry.Quarry");
        EXPECT_EQ(notice.hints.value("urgency").toInt(), 1);
        EXPECT_EQ(notice.hints.value("category").toString(), "im.received");
    }
}

} // namespace QUARRY_UNIT
} // namespace
} // namespace quarry::testing
